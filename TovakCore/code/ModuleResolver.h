#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TovakCore/base/Json.h"

namespace tovak {

// A set of repository paths in which canonically equivalent texts are the same path; lookups answer
// with the path as it was inserted.
class PathSet {
public:
    PathSet() = default;
    PathSet(std::initializer_list<std::string> paths);
    template <class Range>
    explicit PathSet(const Range& paths) {
        for (const auto& p : paths) insert(std::string(p));
    }

    void insert(std::string path);
    bool contains(std::string_view path) const { return find(path) != nullptr; }
    // The stored path canonically equivalent to `path`, or nullptr.
    const std::string* find(std::string_view path) const;
    size_t size() const { return byKey_.size(); }
    std::vector<std::string> sorted() const;

private:
    std::unordered_map<std::string, std::string> byKey_; // NFC form -> path as given
};

// The result of resolving an import: a project path (outside false) or the name of a module outside
// the project (outside true).
struct ModuleResolution {
    std::string text;
    bool outside = false;
    bool operator==(const ModuleResolution&) const = default;
};

// Resolves import specifiers to project files from the project's path list and configuration texts
// (package.json, tsconfig/jsconfig, bundler configurations) alone: it never reads the disk.
// Immutable after construction; safe to read from several threads.
class ModuleResolver {
public:
    struct PathAlias {
        std::string scope;  // folder of the declaring configuration; empty: the whole project
        std::string prefix; // the pattern before its "*" (the whole pattern without one)
        std::string suffix; // the pattern after the "*"
        bool wildcard = false;
        std::vector<std::string> targets; // project-relative, "*" where the matched middle goes
        bool operator==(const PathAlias&) const = default;
    };
    struct BaseURL {
        std::string scope;
        std::string directory;
        bool operator==(const BaseURL&) const = default;
    };
    struct Package {
        std::string directory; // folder of the package.json
        std::optional<std::string> entry;
        bool operator==(const Package&) const = default;
    };

    ModuleResolver() = default;
    // `configs` maps each configuration path to its bytes; unreadable ones are passed over.
    ModuleResolver(const PathSet& files, const std::map<std::string, std::string>& configs);

    ModuleResolution resolve(std::string_view specifier, std::string_view from) const;
    // A copy that also knows `path` (for a ".py" path, its folders as Python folders too).
    ModuleResolver adding(std::string_view path) const;

    PathSet files;
    std::vector<PathAlias> aliases;   // lookup order: longer scope, then longer prefix
    std::vector<BaseURL> baseURLs;    // longer scope first
    std::map<std::string, Package> packages;
    std::vector<std::string> packageRoots; // longest first
    std::set<std::string> pythonFolders;

private:
    void readCompilerConfig(const std::string& path, const std::string& scope, int depth,
                            const std::map<std::string, std::string>& configs);
    void readBundlerConfig(std::string_view text, const std::string& folder);
    std::optional<std::string> scriptFile(const std::string& candidate) const;
    std::string packageRoot(std::string_view importer) const;
};

// A folder and a relative path joined, "." and ".." applied; never climbs above the project root.
std::string joinRepositoryPath(std::string_view folder, std::string_view relative);

// The file of a Python module base path (base.py, base.pyi, base/__init__.py), or nothing.
std::optional<std::string> pythonFile(std::string_view base, const PathSet& files, const std::set<std::string>& folders);

// A dotted Python module name (leading dots: relative) imported from `from`, resolved to a project
// file, or to an outside name.
ModuleResolution resolvePython(std::string_view module, std::string_view from, const PathSet& files,
                               const std::set<std::string>& folders);

// JSON with comments, trailing commas and either line end, rewritten to strict JSON and read; an
// object or nothing.
std::optional<Json> parseLenientJsonObject(std::string_view bytes);

} // namespace tovak
