#pragma once
// Name resolution of one call-graph build: numbers every definition of the outlined files and
// decides, for each use, what its name stands for. Static and outline-driven: definitions,
// nested functions, aliases, imports, re-exports, Python star imports, class bases and member
// types. One thread at a time; lives only for one build.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TovakCore/code/CallGraph.h"

namespace tovak {

// What one link read across files, kept with the graph it made, so that the next build after a
// few edits relinks only the files whose lookups could reach an edited one. Files are numbered in
// ascending path order.
struct LinkDependencies {
    std::vector<std::vector<int>> reads;            // per file: every file its uses' lookups read
    std::vector<std::vector<std::string>> guesses;  // per file: method names it guessed targets for
    std::vector<size_t> edgeStarts;                 // per file: its first edge; one more at the end
};

class Linker {
public:
    // What a name stands for.
    struct Resolved {
        enum class Kind { symbol, instance, module, object, external };
        Kind kind = Kind::symbol;
        int index = -1;    // symbol, instance: the symbol index
        std::string path;  // module: the file; object: the file holding the object
        std::string name;  // object: the object's name; external: the outside name

        static Resolved symbol(int i) { return {Kind::symbol, i, {}, {}}; }
        static Resolved instance(int i) { return {Kind::instance, i, {}, {}}; }
        static Resolved module(std::string path) { return {Kind::module, -1, std::move(path), {}}; }
        static Resolved object(std::string path, std::string name) {
            return {Kind::object, -1, std::move(path), std::move(name)};
        }
        static Resolved external(std::string name) { return {Kind::external, -1, {}, std::move(name)}; }

        bool operator==(const Resolved&) const = default;
    };

    // One target of a use: a symbol index, or -1 with the outside name.
    struct Target {
        int to = -1;
        std::optional<std::string> external;
        bool certain = true;
        bool operator==(const Target&) const = default;
    };

    // Method names too common to guess a target from (exact, case-sensitive): 106 names.
    static const std::unordered_set<std::string>& commonMethodNames();

    // Numbers the symbols and builds the per-file name indexes.
    Linker(std::map<std::string, SharedOutline> outlines, std::shared_ptr<const ModuleResolver> resolver);
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    // Works out the class bases, then resolves every use into the graph's edges. Throws
    // CancelledError when `cancelled` answers true (asked once per file). Hands the symbol table
    // and outlines over to the graph: the last call on a Linker.
    CallGraph graph(int fileCount, int skippedFiles, const std::function<bool()>& cancelled = {});

    // The graph and what it read, from an earlier link of the same paths (and the same module
    // resolver) in which only `changed` had other outlines.
    struct Previous {
        const CallGraph* graph = nullptr;
        const LinkDependencies* dependencies = nullptr;
        std::unordered_set<std::string> changed;
    };
    // The same graph as graph() gives, with the edges of every file that cannot reach a changed
    // one taken over from `previous` instead of being resolved again.
    CallGraph graph(int fileCount, int skippedFiles, const Previous& previous,
                    const std::function<bool()>& cancelled = {});
    // After graph(): what this link read, and how many files it resolved.
    std::shared_ptr<const LinkDependencies> dependencies() const { return dependencies_; }
    int linkedFiles() const { return linkedFiles_; }

    std::vector<Target> targets(const FileOutline::Use& use, const std::string& path, std::optional<size_t> owner);
    std::optional<Resolved> resolve(const TypeChain& chain, const std::string& path, std::optional<size_t> owner,
                                    int token);
    std::optional<Resolved> local(const std::string& name, const std::string& path, int token);
    std::optional<Resolved> binding(const std::string& name, const std::string& path, int depth);
    std::optional<Resolved> exported(const std::string& name, const std::string& from, int depth);
    std::optional<Resolved> member(const std::string& name, const Resolved& of, int depth);
    std::optional<Resolved> method(const std::string& name, int inClass, int depth);
    std::optional<size_t> ownerClass(const std::string& path, std::optional<size_t> owner);

    const std::vector<CodeSymbol>& symbols() const { return symbols_; }
    // Symbol index of a file's module symbol, and of each of its definitions.
    std::optional<int> moduleSymbol(const std::string& path) const;
    const std::vector<int>* definitionSymbols(const std::string& path) const;
    // The resolvable bases of the classes worked out so far (as graph() needs them), or of every
    // class after computeBases().
    const std::unordered_map<int, std::vector<int>>& bases() const { return bases_; }
    const std::unordered_map<std::string, std::vector<int>>& methodsByName() const { return methodsByName_; }
    void computeBases();

private:
    struct Nested {
        size_t offset = 0;  // the definition's index in its file
        TokenRange scope;   // body of the definition that encloses it
    };
    // Everything a file knows under one name, so a lookup hashes the name once.
    struct Name {
        int topLevel = -1;                // symbol of the file's definition by that name
        bool object = false;              // an object with members (objectMembers)
        bool repeatedAlias = false;       // assigned by more than one alias
        std::vector<size_t> aliases;      // indices of the aliases of that name, in file order
        std::optional<size_t> lastAlias;  // index of the last alias of that name
        std::optional<size_t> lastImport; // index of the last import of that name
        std::vector<Nested> nested;       // nested definitions of that name
        bool memoized = false;            // binding() has an answer (also "nothing")
        std::optional<Resolved> memo;
        std::vector<int> reads;           // the files working out that answer read
    };
    struct FileIndex {
        std::string path;
        int ordinal = 0;  // position in ascending path order
        const FileOutline* outline = nullptr;
        bool python = false;
        int moduleSymbol = 0;
        std::vector<int> definitionSymbols;
        std::unordered_map<std::string, Name> names;
        std::unordered_map<std::string, std::unordered_map<std::string, int>> objectMembers;
        // Innermost definition around each alias's token, worked out on first need.
        std::vector<std::optional<std::optional<size_t>>> aliasScopes;
        std::unordered_map<size_t, std::optional<size_t>> owners;
    };

    // A resolved import specifier and, for a project file with an outline, its index.
    struct ModuleTarget {
        ModuleResolution resolution;
        FileIndex* file = nullptr;
    };

    FileIndex* file(const std::string& path);
    std::optional<size_t> aliasScope(FileIndex& f, size_t alias);
    // The lookups above, for a file already found.
    std::vector<Target> targetsIn(FileIndex& f, const FileOutline::Use& use, std::optional<size_t> owner);
    std::optional<Resolved> resolveIn(FileIndex& f, const TypeChain& chain, std::optional<size_t> owner, int token);
    std::optional<Resolved> localIn(FileIndex& f, const std::string& name, int token);
    std::optional<Resolved> bindingIn(FileIndex& f, const std::string& name, int depth);
    std::optional<Resolved> exportedIn(FileIndex* f, const std::string& from, const std::string& name, int depth);
    std::optional<Resolved> followChain(const TypeChain& chain, FileIndex& f, int depth);
    static std::optional<Resolved> constructedResult(std::optional<Resolved> r, bool constructed,
                                                     const std::vector<CodeSymbol>& symbols);
    const ModuleTarget& resolveModule(const FileIndex& f, const std::string& specifier);
    bool isClass(int index) const;
    // The resolvable bases of a class symbol, worked out on first need.
    const std::vector<int>& basesOf(int cls);

    // What the running lookups read: read() notes a file, readAll() the files an earlier answer
    // read; endReading() closes the innermost record, hands its files on to the one around it and
    // returns them. Every remembered answer keeps its record, so a file's record holds every file
    // its uses depend on, however the answers were shared.
    void read(const FileIndex& f);
    void readAll(const std::vector<int>& files);
    std::vector<int> endReading();
    CallGraph link(int fileCount, int skippedFiles, const Previous* previous, const std::function<bool()>& cancelled);
    std::vector<char> filesToRelink(const Previous& previous) const;
    bool takeOver(const CallGraph& old, const LinkDependencies& before, const std::vector<int>& oldToNew, size_t file,
                  CallGraph& g);

    std::map<std::string, SharedOutline> outlines_;
    std::shared_ptr<const ModuleResolver> resolver_;
    std::vector<CodeSymbol> symbols_;
    std::unordered_map<std::string, FileIndex> files_;
    std::vector<FileIndex*> ordered_;  // ascending path
    std::unordered_map<int, std::unordered_map<std::string, int>> methods_;
    std::unordered_map<int, std::vector<int>> bases_;
    std::unordered_map<std::string, std::vector<int>> methodsByName_;
    std::unordered_map<std::string, ModuleTarget> moduleMemo_;
    std::unordered_set<std::string> exportsInProgress_;

    std::vector<std::vector<int>> reading_;  // open records of what the running lookups read
    std::unordered_map<int, std::vector<int>> baseReads_;  // per class: what finding its bases read
    std::vector<std::string>* guesses_ = nullptr;  // of the file being linked
    std::shared_ptr<LinkDependencies> dependencies_;
    int linkedFiles_ = 0;
};

} // namespace tovak
