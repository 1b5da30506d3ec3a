#pragma once
// The project call graph of one repository's JavaScript, TypeScript and Python files: built from
// the file outlines, linked by name resolution (Linker.h), and asked who calls, renders or
// references what. A built graph never changes; a new build makes a new value.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TovakCore/code/ChangeImpact.h"
#include "TovakCore/code/ModuleResolver.h"
#include "TovakCore/code/Outline.h"

namespace tovak {

class GitRepository;
struct LinkDependencies;

// Outlines are shared between the cache and the graphs built from it, never changed once made.
using SharedOutline = std::shared_ptr<const FileOutline>;

// One definition (or one unresolved name) linked to an asked definition, with the sites through
// which it is linked.
struct CallLink {
    enum class Kind { call, render, reference };

    std::optional<CodeSymbol> symbol;     // absent for a name the graph did not resolve
    std::optional<std::string> external;  // that name; present exactly when symbol is absent
    std::string sitePath;                 // file that holds the sites
    std::vector<int> siteLines;           // distinct, ascending
    bool certain = false;                 // at least one site is certain
    std::vector<Kind> kinds;              // distinct, in order of first appearance

    // symbol id (or "ext:" + external) + "|" + sitePath.
    std::string id() const;
    // The qualified name of the symbol, else the external name, else "".
    std::string title() const;

    bool operator==(const CallLink&) const = default;
};

struct CallLinkHash {
    size_t operator()(const CallLink& link) const noexcept;
};

// "call", "render", "reference".
std::string_view rawValue(CallLink::Kind kind);
// Exactly the three raw words; nothing for any other text.
std::optional<CallLink::Kind> callLinkKind(std::string_view raw);

// How one call-graph build runs. The defaults are what every caller wants; tests and the turn
// check narrow them.
struct CallGraphBuildOptions {
    size_t threads = 0;  // outlining threads; 0: one per hardware thread
    // Polled before each file is read and while linking; once it answers true the build stops
    // and throws CancelledError, so a caller with a deadline is never held past it.
    std::function<bool()> cancelled;
    // Counts what the build had to read from disk (only when given).
    struct Statistics {
        std::atomic<int> sourcesRead{0};
        std::atomic<int> configsRead{0};
        std::atomic<int> filesLinked{0};  // files whose uses were resolved (not taken over)
    };
    Statistics* statistics = nullptr;
};

class CallGraphCache;

class CallGraph {
public:
    struct Edge {
        int from = 0;                         // the innermost definition around the use, or the module symbol
        int to = -1;                          // -1: an outside name
        std::optional<std::string> external;  // present exactly when to is -1
        int line = 0;
        bool certain = true;                  // false only for targets guessed from a method name
        CallLink::Kind kind = CallLink::Kind::call;
        std::string path;                     // file of the use
        std::optional<CallArguments> arguments;  // call edges only, when the use carried them

        bool operator==(const Edge&) const = default;
    };

    struct ResolvedUse {
        int line = 0;
        TypeChain chain;
        int target = 0;
        bool operator==(const ResolvedUse&) const = default;
    };

    struct MostCalled {
        CodeSymbol symbol;
        int count = 0;
        bool operator==(const MostCalled&) const = default;
    };

    using BuildOptions = CallGraphBuildOptions;

    // Symbol table: per file in ascending path order its module symbol, then its definitions.
    std::vector<CodeSymbol> symbols;
    int fileCount = 0;     // listed files of a supported language
    int skippedFiles = 0;  // of those, stamped files without an outline
    std::vector<Edge> edges;
    std::vector<std::vector<int>> outgoing;  // per symbol: positions in edges, ascending
    std::vector<std::vector<int>> incoming;  // per symbol: positions in edges, ascending
    std::unordered_map<std::string, std::vector<ResolvedUse>> resolvedUses;
    std::unordered_map<std::string, std::vector<int>> symbolsByPath;
    std::map<std::string, SharedOutline> outlines;
    std::shared_ptr<const ModuleResolver> resolver;  // null only in the empty graph

    // Builds the graph of `files` (paths relative to `root`, as git lists them). Unchanged files
    // (equal stamp) come from `cache` without being read; the returned cache replaces it. Never
    // fails for a file: unusable files are dropped or counted as skipped. Throws CancelledError
    // only when options.cancelled says so.
    static std::pair<CallGraph, CallGraphCache> build(const std::string& root, const std::vector<std::string>& files,
                                                      const CallGraphCache& cache, const BuildOptions& options = {});

    // Whether build() would hand back `cache.graph` itself for these files: a graph is cached and
    // every source (in listing order) and every config file is there with the cached stamp. Costs
    // one stat per file and no allocation per file, so a caller that keeps the cache answers an
    // unchanged project without building anything.
    static bool isCurrent(const std::string& root, const std::vector<std::string>& files, const CallGraphCache& cache);

    // `git ls-files -co --exclude-standard -z` in `root`: the files of the call map, git's order.
    // Throws TovakError when git fails, prints more than 64 MiB or runs longer than 30 seconds.
    static std::vector<std::string> projectFiles(const std::string& root);
    // The listing's output split at NUL, empty pieces dropped.
    static std::vector<std::string> splitListing(std::string_view text);

    // The one shared empty graph (no symbols, no resolver).
    static const CallGraph& empty();
    bool isEmpty() const { return symbols.empty(); }

    // ---- queries ----
    std::optional<int> index(const CodeSymbol& symbol) const;
    std::vector<CallLink> callers(const CodeSymbol& symbol) const;
    std::vector<CallLink> callees(const CodeSymbol& symbol) const;
    std::vector<MostCalled> mostCalled(size_t limit) const;
    std::vector<CodeSymbol> search(std::string_view query, size_t limit) const;
    std::optional<CodeSymbol> symbol(std::string_view path, int line, const std::optional<std::string>& word = {}) const;
    std::optional<CodeSymbol> moduleSymbol(std::string_view path) const;

    // ---- change impact ----
    // The definitions that own the given new-side lines and deletion gaps, each once, by start line.
    std::vector<CodeSymbol> changedSymbols(std::string_view path, const std::vector<int>& lines,
                                           const std::vector<int>& gaps) const;
    // Symbol keys of the definitions that changed against `before` (path -> old bytes; nothing:
    // the file did not exist before), comparing with the files under `root` now.
    std::set<std::string> changedSymbols(const std::map<std::string, std::optional<std::string>>& before,
                                         const std::string& root) const;
    CallImpact impact(const CodeSymbol& symbol) const;

    // Definitions of `oldData` (the file as it was under `oldPath`) that the file at `path` (nothing:
    // deleted) no longer has, with the calls in other files that still reach them.
    std::vector<RemovedCallImpact> removedImpacts(const std::optional<std::string>& path, const std::string& oldPath,
                                                  std::string_view oldData) const;
    // The same, stopping with CancelledError once `cancelled` answers true while it re-links.
    std::vector<RemovedCallImpact> removedImpacts(const std::optional<std::string>& path, const std::string& oldPath,
                                                  std::string_view oldData, const std::function<bool()>& cancelled) const;
    // Definitions of the file at `path` whose parameter list differs from the one in `oldData`,
    // with every call site checked against the new list.
    std::vector<SignatureImpact> signatureImpacts(const std::string& path, std::string_view oldData,
                                                  const std::optional<std::string>& oldPath = {}) const;

private:
    std::vector<CallLink> links(const CodeSymbol& symbol, bool callersSide) const;
    std::optional<CodeSymbol> innermostChanged(const std::vector<int>& candidates, int line) const;
};

// Per-root memory of the last build: file stamps with their outlines, and config file contents.
// Kept by whoever builds graphs, in memory only.
class CallGraphCache {
public:
    struct Entry {
        std::string stamp;
        SharedOutline outline;  // null: the file was skipped
    };
    struct Config {
        std::string stamp;
        std::string data;
    };

    CallGraphCache() = default;

    std::unordered_map<std::string, Entry> entries;
    std::unordered_map<std::string, Config> configs;
    // The module resolver of the last build, reused while the source paths and the config
    // files' stamps are the same.
    std::shared_ptr<const ModuleResolver> resolver;
    std::vector<std::string> resolverSources;
    std::map<std::string, std::string> resolverConfigs;  // path -> stamp
    // The graph of the last build: when every file and config came back from the cache
    // unchanged, linking would give this very graph again, so it is handed back instead.
    std::shared_ptr<const CallGraph> graph;
    // What linking that graph read across files, so that a build after a few edits relinks only
    // the files that can reach them.
    std::shared_ptr<const LinkDependencies> dependencies;

    // The stamp of a regular file under root (links are not followed): size, modification time,
    // change time, inode and device, so an edit that keeps the size and the modification time is
    // still seen. Nothing for anything else or when the attributes cannot be read.
    static std::optional<std::string> stamp(const std::string& root, const std::string& path);
};

// Whether file contents are outlined at all: at most 1,000,000 bytes, and either at most 500
// bytes or fewer than 300 bytes per line on average (minified code is not).
bool isOutlinable(std::string_view data);

// Whether a listed file is one of the build and path configuration files the resolver reads.
bool isCallGraphConfigFile(std::string_view path);

// The call-map listing of an open repository, run as one of its operations through its runner.
std::vector<std::string> callMapFiles(GitRepository& repository);

} // namespace tovak
