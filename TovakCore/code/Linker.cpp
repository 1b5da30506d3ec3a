/*
 * Resolves the names used in a set of file outlines to the definitions they reach and turns the
 * result into a call graph. The constructor numbers symbols and indexes names per file; link then
 * walks the uses, where resolveIn finds the first name of a chain through localIn or bindingIn and
 * follows the rest through member, which leads on to method and exportedIn. Answers are remembered
 * with the files read for them, so a later link can take over edges of unaffected files. Linking
 * moves the symbols and outlines into the graph, so a linker yields one graph.
 */
#include "TovakCore/code/Linker.h"

#include "TovakCore/base/FileIO.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/code/SourceLanguage.h"

#include <algorithm>
#include <limits>

namespace tovak {

namespace {

// Lookups nest at most this deep through aliases, imports and re-exports.
constexpr int maxBindingDepth = 11;
// A method is looked for in its class and at most this many generations of bases.
constexpr int maxMethodDepth = 5;

// Names that stand for the object or class a method runs on. resolveIn answers them from the
// enclosing class instead of the name tables, and basesOf skips a base that starts with one.
bool isReceiverName(std::string_view name) { return name == "this" || name == "self" || name == "cls"; }

// Among the definitions that hold `position` (and pass `accept`), the innermost: the greatest
// body lower bound, the later definition among equal ones.
template <class Accept>
std::optional<size_t> innermostHolding(const FileOutline& outline, int position, Accept accept) {
    std::optional<size_t> best;
    const auto& defs = outline.definitions;
    for (size_t k = 0; k < defs.size(); ++k) {
        if (!defs[k].body.contains(position) || !accept(k)) continue;
        if (!best || defs[k].body.lower >= defs[*best].body.lower) best = k;
    }
    return best;
}

// For every definition of a file, in one sweep over the definitions ordered by body start:
// the innermost other definition that holds its start, the innermost class that holds it, and
// whether a definition that is not a class starts before it and still holds it (it is nested).
struct Enclosures {
    std::vector<std::optional<size_t>> holder;
    std::vector<std::optional<size_t>> holderClass;
    std::vector<char> nested;
};

// Definitions with the same start are handled as one group, because they hold one another. The
// outer answers are looked up before the group goes on the stacks and the whole group is pushed
// afterwards, so a member is not mistaken for something that started earlier.
Enclosures enclosures(const std::vector<FileOutline::Definition>& defs) {
    const size_t n = defs.size();
    Enclosures out{std::vector<std::optional<size_t>>(n), std::vector<std::optional<size_t>>(n), std::vector<char>(n, 0)};
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // The sort has to be stable: definitions with equal starts keep their index order, and the
    // choice of the last one in a group below depends on that.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return defs[a].body.lower < defs[b].body.lower; });
    auto isClass = [&](size_t k) { return defs[k].symbol.kind == CodeSymbol::Kind::class_; };
    // Open definitions in (start, index) order: the first one from the top that still holds a
    // position is the innermost, the later among equal starts.
    auto innermost = [&](std::vector<size_t>& stack, int position) -> std::optional<size_t> {
        while (!stack.empty() && defs[stack.back()].body.upper < position) stack.pop_back();
        // Starts grow from group to group, so an entry dropped above for ending before this
        // position could not hold a later one either. What remains on top is the latest start that
        // still reaches the position.
        for (size_t k = stack.size(); k-- > 0;)
            if (defs[stack[k]].body.upper >= position) return stack[k];
        return std::nullopt;
    };
    std::vector<size_t> open, openClasses;
    long long reach = std::numeric_limits<long long>::min();  // furthest end of the non-class definitions started so far
    for (size_t g = 0; g < n;) {
        size_t e = g;
        const int lower = defs[order[g]].body.lower;
        while (e < n && defs[order[e]].body.lower == lower) ++e;
        // Both lookups happen once per group, since its members share the start and so share the
        // outer answer.
        std::optional<size_t> outer = innermost(open, lower);
        std::optional<size_t> outerClass = innermost(openClasses, lower);
        // The last two classes of the group are kept, so that the last class, which cannot hold
        // itself, can still be given the one before it.
        std::optional<size_t> lastClass, secondLastClass;
        for (size_t k = g; k < e; ++k)
            if (isClass(order[k])) {
                secondLastClass = lastClass;
                lastClass = order[k];
            }
        for (size_t k = g; k < e; ++k) {
            const size_t d = order[k];
            // In a group the holder is the last other member. For indices 3, 5 and 7 with one
            // start, 3 and 5 get 7, and 7 gets 5. A definition alone at its start gets the outer
            // one found on the stack.
            if (e - g >= 2) out.holder[d] = d != order[e - 1] ? order[e - 1] : order[e - 2];
            else out.holder[d] = outer;
            // The same choice among classes: with classes 3 and 7 in a group, 7 gets 3 and the
            // other members get 7. With no other class in the group, the class found around it is
            // used.
            if (lastClass && *lastClass != d) out.holderClass[d] = lastClass;
            else if (lastClass && secondLastClass) out.holderClass[d] = secondLastClass;
            else out.holderClass[d] = outerClass;
            // The reach covers earlier groups alone at this point, so a definition with the same
            // start does not make this one nested. A class around it does not either: a class
            // inside a class counts as file level.
            out.nested[d] = reach >= lower;
        }
        for (size_t k = g; k < e; ++k) {
            const size_t d = order[k];
            open.push_back(d);
            if (isClass(d)) openClasses.push_back(d);
            else reach = std::max<long long>(reach, defs[d].body.upper);
        }
        g = e;
    }
    return out;
}

// Gives "a/b" for "a/b/c.py" and an empty string for a path without a slash.
std::string folderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Duplicate edges of one file, told apart by the edge's own fields: the owner, the target, the
// outside name, the line and the kind. The set holds positions in the edge list.
struct EdgeRefHash {
    // Points at the vector object rather than its elements, so the set keeps working when the edge
    // list grows and moves its storage. The list must outlive the set.
    const std::vector<CallGraph::Edge>* edges;
    size_t operator()(int i) const noexcept {
        const CallGraph::Edge& e = (*edges)[i];
        size_t h = std::hash<int>()(e.from);
        // Folds a value into the hash so far, so the order of the fields matters: an edge from 3
        // to 5 and one from 5 to 3 are mixed differently.
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<int>()(e.to));
        mix(std::hash<int>()(e.line));
        mix(static_cast<size_t>(e.kind));
        if (e.external) mix(std::hash<std::string>()(*e.external));
        return h;
    }
};
struct EdgeRefEqual {
    const std::vector<CallGraph::Edge>* edges;
    bool operator()(int a, int b) const noexcept {
        const CallGraph::Edge& x = (*edges)[a];
        const CallGraph::Edge& y = (*edges)[b];
        // Certainty and arguments are left out of the comparison, so of two edges that differ in
        // nothing else the first one added stays, with its own values. It also lets link fill in
        // the arguments after the edge is in the set.
        return x.from == y.from && x.to == y.to && x.line == y.line && x.kind == y.kind && x.external == y.external;
    }
};

CallLink::Kind linkKind(FileOutline::UseKind kind) {
    switch (kind) {
    case FileOutline::UseKind::call: return CallLink::Kind::call;
    case FileOutline::UseKind::render: return CallLink::Kind::render;
    case FileOutline::UseKind::reference: return CallLink::Kind::reference;
    }
    return CallLink::Kind::reference;
}

} // namespace

// Notes in the innermost open frame that the current answer depends on this file. With no frame
// open, as in a lookup made outside link, nothing is recorded.
void Linker::read(const FileIndex& f) {
    if (!reading_.empty()) reading_.back().push_back(f.ordinal);
}

void Linker::readAll(const std::vector<int>& files) {
    if (!reading_.empty()) reading_.back().insert(reading_.back().end(), files.begin(), files.end());
}

// Closes the innermost frame and returns its files sorted and without repeats. They are also added
// to the frame around it, since an outer answer depends on what its inner lookups read: with {0}
// outside and {2, 1, 2} inside, this returns {1, 2} and leaves {0, 1, 2} outside. A frame must be
// open.
std::vector<int> Linker::endReading() {
    std::vector<int> files = std::move(reading_.back());
    reading_.pop_back();
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    readAll(files);
    return files;
}

// Method names so widespread that a match by name alone says little about the target. targetsIn
// makes no guess for them; a call that resolves properly is not affected by this list.
const std::unordered_set<std::string>& Linker::commonMethodNames() {
    static const std::unordered_set<std::string> names = {
        "get", "set", "map", "filter", "forEach", "push", "pop", "shift", "then", "catch", "finally", "call",
        "apply", "bind", "toString", "valueOf", "includes", "indexOf", "slice", "splice", "join", "split",
        "replace", "find", "some", "every", "reduce", "keys", "values", "entries", "has", "add", "delete",
        "clear", "send", "emit", "on", "off", "once", "log", "info", "warn", "error", "debug", "append",
        "extend", "update", "items", "copy", "format", "strip", "lower", "upper", "startswith", "endswith",
        "read", "write", "close", "open", "next", "json", "text", "trim", "concat", "sort", "test", "exec",
        "match", "length", "default", "remove", "insert", "pipe", "subscribe", "resolve", "reject", "all",
        "use", "run", "start", "stop", "init", "render", "setState", "dispatch", "fetch", "now", "parse",
        "stringify", "assign", "create", "save", "query", "execute", "first", "filter_by", "order_by",
        "commit", "flush", "refresh", "encode", "decode", "lstrip", "rstrip", "sleep", "wait"};
    return names;
}

// Symbols are numbered in path order: the module symbol of a file first, then its definitions in
// outline order. If the module is 9, definition 2 is symbol 12. basesOf and the renumbering in
// link rely on this layout.
Linker::Linker(std::map<std::string, SharedOutline> outlines, std::shared_ptr<const ModuleResolver> resolver)
    : outlines_(std::move(outlines)), resolver_(resolver ? std::move(resolver) : std::make_shared<ModuleResolver>()) {
    files_.reserve(outlines_.size());
    ordered_.reserve(outlines_.size());
    for (const auto& [path, shared] : outlines_) {
        // An entry without an outline gets no ordinal and no symbols, so ordered_ can be shorter
        // than outlines_.
        if (!shared) continue;
        const FileOutline& outline = *shared;
        FileIndex& f = files_[path];
        f.path = path;
        // The ordinal is the position in ordered_. The read lists hold ordinals, and they stay
        // meaningful for a later linker only while the files and their order are the same.
        f.ordinal = static_cast<int>(ordered_.size());
        f.outline = &outline;
        f.python = outline.language == SourceLanguage::python;
        f.moduleSymbol = static_cast<int>(symbols_.size());
        symbols_.push_back(CodeSymbol{path, std::string(lastPathComponent(path)), std::nullopt, CodeSymbol::Kind::module, 1,
                                      std::max(outline.lineCount, 1)});
        f.definitionSymbols.reserve(outline.definitions.size());
        for (const auto& d : outline.definitions) {
            f.definitionSymbols.push_back(static_cast<int>(symbols_.size()));
            symbols_.push_back(d.symbol);
        }
        ordered_.push_back(&f);
    }

    for (FileIndex* fp : ordered_) {
        FileIndex& f = *fp;
        const auto& defs = f.outline->definitions;
        const Enclosures around = enclosures(defs);

        std::unordered_map<std::string, int> nestedNames;
        std::unordered_map<std::string, int> fileLevel;
        for (size_t i = 0; i < defs.size(); ++i) {
            const FileOutline::Definition& d = defs[i];
            const int s = f.definitionSymbols[i];
            const std::string& n = d.symbol.name;
            if (d.symbol.kind == CodeSymbol::Kind::method) {
                if (const std::optional<size_t>& cls = around.holderClass[i]) {
                    // The first definition of a name in a class wins here, while methodsByName_
                    // collects all of them for guessing. A method with a class around it does not
                    // enter the name table, so a bare name does not reach it.
                    methods_[f.definitionSymbols[*cls]].try_emplace(n, s);
                    methodsByName_[n].push_back(s);
                    continue;
                }
            }
            if (d.symbol.container) {
                // Members of a named object are reached through the object. A repeated member name
                // keeps its last definition, unlike methods, which keep the first.
                f.objectMembers[*d.symbol.container][n] = s;
                f.names[*d.symbol.container].object = true;
                continue;
            }
            // A method with neither a class around it nor a container is left out of the name
            // tables.
            if (d.symbol.kind == CodeSymbol::Kind::method) continue;

            if (around.nested[i]) {
                nestedNames.try_emplace(n, s);
                // Remembers the body in which the name is visible, so localIn can pick this
                // definition for uses inside that body before it looks at file level.
                if (const std::optional<size_t>& scope = around.holder[i]) f.names[n].nested.push_back(Nested{i, defs[*scope].body});
            } else {
                fileLevel.try_emplace(n, s);
            }
        }
        // A file-level definition wins over a nested one of the same name.
        for (auto& [name, index] : nestedNames) f.names[name].topLevel = index;
        for (auto& [name, index] : fileLevel) f.names[name].topLevel = index;

        const auto& aliases = f.outline->aliases;
        for (size_t k = 0; k < aliases.size(); ++k) {
            // A name can be an alias, an import and a definition at once. The entry keeps all of
            // these, and bindingIn decides between them. For repeated aliases and imports it uses
            // the last one.
            Name& entry = f.names[aliases[k].local];
            entry.aliases.push_back(k);
            entry.repeatedAlias = entry.aliases.size() > 1;
            entry.lastAlias = k;
        }
        f.aliasScopes.resize(aliases.size());
        const auto& imports = f.outline->imports;
        for (size_t k = 0; k < imports.size(); ++k) f.names[imports[k].local].lastImport = k;
    }
}

Linker::FileIndex* Linker::file(const std::string& path) {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
}

std::optional<int> Linker::moduleSymbol(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second.moduleSymbol;
}

const std::vector<int>* Linker::definitionSymbols(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second.definitionSymbols;
}

// Accepts -1 and other numbers out of range and answers false for them, so callers need not check
// an index first.
bool Linker::isClass(int index) const {
    return index >= 0 && static_cast<size_t>(index) < symbols_.size() && symbols_[index].kind == CodeSymbol::Kind::class_;
}

// Worked out on first request. An empty slot means not asked yet, while a filled slot that holds
// nothing means that no definition surrounds the alias, so that answer is remembered too.
std::optional<size_t> Linker::aliasScope(FileIndex& f, size_t alias) {
    auto& slot = f.aliasScopes[alias];
    if (!slot) slot = innermostHolding(*f.outline, f.outline->aliases[alias].token, [](size_t) { return true; });
    return *slot;
}

// The answer is remembered per importing file and specifier, because a relative specifier means
// different things in different folders.
const Linker::ModuleTarget& Linker::resolveModule(const FileIndex& f, const std::string& specifier) {
    std::string key;
    key.reserve(f.path.size() + specifier.size() + 2);
    key += f.python ? 'p' : 'j';
    key += f.path;
    // The zero byte keeps the two parts apart: without it, path "a" with specifier "bc" and path
    // "ab" with specifier "c" would share a key.
    key += '\0';
    key += specifier;
    auto it = moduleMemo_.find(key);
    if (it != moduleMemo_.end()) return it->second;
    ModuleTarget target;
    target.resolution = f.python ? resolvePython(specifier, f.path, resolver_->files, resolver_->pythonFolders)
                                 : resolver_->resolve(specifier, f.path);
    // The file stays null for a module outside the repository and also for one that resolves to a
    // path without an outline here. Callers must handle both.
    if (!target.resolution.outside) target.file = file(target.resolution.text);
    return moduleMemo_.emplace(std::move(key), std::move(target)).first->second;
}

// With the constructed flag set, a class turns into an instance of itself and an instance stays as
// it is. Other results, such as a function or an external name, give nothing, because the type of
// what they produce is not known. Without the flag the result passes through unchanged.
std::optional<Linker::Resolved> Linker::constructedResult(std::optional<Resolved> r, bool constructed,
                                                          const std::vector<CodeSymbol>& symbols) {
    if (!constructed || !r) return r;
    if (r->kind == Resolved::Kind::instance) return r;
    if (r->kind == Resolved::Kind::symbol && r->index >= 0 && static_cast<size_t>(r->index) < symbols.size() &&
        symbols[r->index].kind == CodeSymbol::Kind::class_)
        return Resolved::instance(r->index);
    return std::nullopt;
}

// Looks up the first name in the file and each further one as a member of the result so far,
// stopping at the first that gives nothing. For a.b.c that is the binding of a, its member b, then
// member c of that. Receiver names get no special treatment here; resolveIn handles them.
std::optional<Linker::Resolved> Linker::followChain(const TypeChain& chain, FileIndex& f, int depth) {
    if (chain.empty()) return std::nullopt;
    std::optional<Resolved> r = bindingIn(f, chain[0], depth);
    for (size_t k = 1; k < chain.size() && r; ++k) r = member(chain[k], *r, depth);
    return r;
}

// Works out the bases of every class up front. link does not need this call, since basesOf fills
// in what is missing on demand.
void Linker::computeBases() {
    for (FileIndex* fp : ordered_) {
        const auto& defs = fp->outline->definitions;
        for (size_t i = 0; i < defs.size(); ++i)
            if (defs[i].symbol.kind == CodeSymbol::Kind::class_) basesOf(fp->definitionSymbols[i]);
    }
}

// Returns the base classes in the order they are declared, leaving out those that do not resolve
// to a class in these files. The order matters: method searches them from first to last, and super
// means the first.
const std::vector<int>& Linker::basesOf(int cls) {
    if (auto known = bases_.find(cls); known != bases_.end()) {
        // A remembered answer still counts as read by whoever asks for it now; without this, a
        // change in a base's file would not cause that file to be linked again.
        readAll(baseReads_[cls]);
        return known->second;
    }
    // Entered before it is worked out, so a class that leads back to itself finds no bases.
    std::vector<int>& list = bases_[cls];
    FileIndex* fp = file(symbols_[cls].path);
    if (!fp) return list;
    // Undoes the numbering of the constructor: class 12 in a file whose module symbol is 9 is
    // definition 2. For the module symbol itself the subtraction gives -1, which becomes a huge
    // size_t and fails the range check below.
    const size_t offset = static_cast<size_t>(cls - fp->moduleSymbol - 1);
    const auto& defs = fp->outline->definitions;
    if (offset >= defs.size()) return list;
    // The frame is opened after the early returns, so each one opened here is closed by endReading
    // below and the stack stays balanced.
    reading_.emplace_back();
    read(*fp);
    std::vector<int> found;
    for (const TypeChain& chain : defs[offset].bases) {
        if (chain.empty() || isReceiverName(chain[0]) || chain[0] == "super") continue;
        std::optional<Resolved> r = bindingIn(*fp, chain[0], 0);
        for (size_t k = 1; k < chain.size() && r; ++k) r = member(chain[k], *r, 0);
        if (r && r->kind == Resolved::Kind::symbol && isClass(r->index)) found.push_back(r->index);
    }
    // Stored at the end, so a lookup that comes back to this class in the meantime sees the empty
    // list.
    list = std::move(found);
    baseReads_[cls] = endReading();
    return list;
}

// Remembers the answer per definition, including the answer that no class surrounds it. An owner
// out of range is also answered with nothing.
std::optional<size_t> Linker::ownerClass(const std::string& path, std::optional<size_t> owner) {
    if (!owner) return std::nullopt;
    FileIndex* f = file(path);
    if (!f) return std::nullopt;
    auto it = f->owners.find(*owner);
    if (it != f->owners.end()) return it->second;
    std::optional<size_t> answer = *owner < f->outline->definitions.size() ? f->outline->enclosingClass(owner) : std::nullopt;
    f->owners.emplace(*owner, answer);
    return answer;
}

std::optional<Linker::Resolved> Linker::local(const std::string& name, const std::string& path, int token) {
    FileIndex* f = file(path);
    return f ? localIn(*f, name, token) : std::nullopt;
}

// Finds what a name means at one position, where bindingIn knows just one meaning per file. It
// answers in two cases: a nested definition whose scope holds the token, or a name assigned more
// than once. Otherwise it returns nothing and resolveIn goes on to bindingIn.
std::optional<Linker::Resolved> Linker::localIn(FileIndex& fi, const std::string& name, int token) {
    FileIndex* f = &fi;
    read(fi);
    auto entry = f->names.find(name);
    if (entry == f->names.end()) return std::nullopt;
    const Nested* best = nullptr;
    for (const Nested& n : entry->second.nested) {
        if (!n.scope.contains(token)) continue;
        // The scope that starts last is the innermost. With two definitions in the same scope the
        // earlier one stays, as the comparison is strict.
        if (!best || n.scope.lower > best->scope.lower) best = &n;
    }
    if (best) return Resolved::symbol(f->definitionSymbols[best->offset]);
    // A single alias needs no choice by position, and bindingIn handles it with a remembered
    // answer.
    if (!entry->second.repeatedAlias) return std::nullopt;

    const auto& aliases = f->outline->aliases;
    const auto& defs = f->outline->definitions;
    std::optional<size_t> lastSame, firstVisible, before;
    for (size_t k : entry->second.aliases) {
        lastSame = k;
        std::optional<size_t> scope = aliasScope(*f, k);
        // An alias outside all definitions has no scope and is visible throughout the file. One
        // inside a definition counts just for tokens in that body.
        if (scope && !defs[*scope].body.contains(token)) continue;
        if (!firstVisible) firstVisible = k;
        if (aliases[k].token < token && (!before || aliases[k].token > aliases[*before].token)) before = k;
    }
    // The nearest visible alias before the use wins, then the first visible one, then the last of
    // all. With visible aliases at tokens 10 and 50, a use at 30 takes the one at 10, and so does
    // a use at 5, which has none before it.
    std::optional<size_t> chosen = before ? before : firstVisible ? firstVisible : lastSame;
    if (!chosen) return std::nullopt;
    const FileOutline::Alias& alias = aliases[*chosen];
    if (alias.target.empty()) return std::nullopt;
    return constructedResult(followChain(alias.target, *f, 1), alias.constructed, symbols_);
}

std::optional<Linker::Resolved> Linker::binding(const std::string& name, const std::string& path, int depth) {
    FileIndex* f = file(path);
    return f ? bindingIn(*f, name, depth) : std::nullopt;
}

// Finds what a name means at file level and remembers it, including that it means nothing. The
// sources are tried in a fixed order: definition, object, alias, import, star import. The first
// kind present decides, even when following it gives no answer.
std::optional<Linker::Resolved> Linker::bindingIn(FileIndex& fi, const std::string& name, int depth) {
    FileIndex* f = &fi;
    read(fi);
    const std::string& path = f->path;
    // Node-based map: the entry stays where it is while the lookups below add names.
    Name& entry = f->names[name];
    if (entry.memoized) {
        // A remembered answer read what working it out read.
        readAll(entry.reads);
        return entry.memo;
    }
    // Checked before the entry is marked as remembered, so a name cut off here can still be worked
    // out by a later lookup that starts less deep.
    if (depth > maxBindingDepth) return std::nullopt;
    // Remembered as nothing while it is worked out, so a name that leads back to itself ends.
    entry.memoized = true;
    entry.memo.reset();
    // A frame of its own collects what this answer depends on. endReading stores that list with
    // the entry and hands it on to the lookup around this one.
    reading_.emplace_back();
    read(fi);

    const FileOutline& outline = *f->outline;
    std::optional<Resolved> answer;
    if (entry.topLevel >= 0) {
        answer = Resolved::symbol(entry.topLevel);
    } else if (entry.object) {
        answer = Resolved::object(path, name);
    } else if (entry.lastAlias) {
        const FileOutline::Alias& a = outline.aliases[*entry.lastAlias];
        // An alias whose target starts with its own name, as in x = x.y, would lead straight back
        // to this entry, so it is not followed.
        if (!a.target.empty() && a.target[0] != name)
            answer = constructedResult(followChain(a.target, *f, depth + 1), a.constructed, symbols_);
    } else if (entry.lastImport) {
        const FileOutline::Import& i = outline.imports[*entry.lastImport];
        const ModuleTarget& target = resolveModule(*f, i.module);
        const ModuleResolution& where = target.resolution;
        // A module outside the files has no symbols to point to, so the link is kept as text: name
        // f from module "pkg" gives "pkg.f", while a default or namespace import gives "pkg".
        if (where.outside) {
            if (i.imported.kind == FileOutline::Imported::Kind::named)
                answer = Resolved::external(where.text + "." + i.imported.name);
            else
                answer = Resolved::external(where.text);
        } else {
            switch (i.imported.kind) {
            case FileOutline::Imported::Kind::named:
                answer = exportedIn(target.file, where.text, i.imported.name, depth + 1);
                break;
            case FileOutline::Imported::Kind::namespace_: answer = Resolved::module(where.text); break;
            case FileOutline::Imported::Kind::default_:
                answer = exportedIn(target.file, where.text, "default", depth + 1);
                // Without a default export the name stands for the module as a whole, so that its
                // members can still be looked up.
                if (!answer) answer = Resolved::module(where.text);
                break;
            }
        }
    } else {
        // Star imports are Python's: resolveModule reads them as Python module names.
        for (const std::string& module : outline.starImports) {
            const ModuleTarget& target = resolveModule(*f, module);
            if (target.resolution.outside) continue;
            answer = exportedIn(target.file, target.resolution.text, name, depth + 1);
            if (answer) break;
        }
    }
    entry.memo = answer;
    entry.reads = endReading();
    return answer;
}

std::optional<Linker::Resolved> Linker::exported(const std::string& name, const std::string& from, int depth) {
    return exportedIn(file(from), from, name, depth);
}

// Finds what a module offers under a name. Explicit exports come first, then the special cases for
// "default", then star re-exports; a file with no recorded exports offers its file-level names.
// The file may be null, in which case just the Python package rule at the end can answer.
std::optional<Linker::Resolved> Linker::exportedIn(FileIndex* f, const std::string& from, const std::string& name,
                                                   int depth) {
    if (depth > maxBindingDepth) return std::nullopt;
    // A re-export cycle met again while it is being followed adds nothing new: the outer lookup
    // goes on with the remaining exports itself.
    std::string key = from;
    key += '\0';
    key += name;
    if (!exportsInProgress_.insert(key).second) return std::nullopt;
    // Takes the key out again on each way out of the function, so the same export can be asked for
    // later. It refers to the local key, which is declared earlier and therefore outlives it.
    struct Done {
        std::unordered_set<std::string>& set;
        const std::string& key;
        ~Done() { set.erase(key); }
    } done{exportsInProgress_, key};
    if (f) read(*f);

    if (f && !f->python) {
        const auto& exports = f->outline->exports;
        for (const FileOutline::Export& e : exports) {
            if (e.exported != name) continue;
            if (e.from) {
                const ModuleTarget& target = resolveModule(*f, *e.from);
                if (target.resolution.outside)
                    return Resolved::external(e.star ? *e.from : *e.from + "." + (e.local ? *e.local : name));
                // A star export with a name of its own offers the whole module under that name, so
                // the result is the module and not one of its symbols.
                if (e.star) return Resolved::module(target.resolution.text);
                // A renamed re-export continues under the name it has in the source module: with
                // local a exported as b, a request for b looks for a there.
                return exportedIn(target.file, target.resolution.text, e.local ? *e.local : name, depth + 1);
            }
            if (e.local) {
                // When the local name leads nowhere the loop goes on, as another export may carry
                // the same name.
                if (auto r = bindingIn(*f, *e.local, depth + 1)) return r;
            }
        }
        if (name == "default") {
            if (f->objectMembers.count("default")) return Resolved::object(from, "default");
            if (auto it = f->names.find("default"); it != f->names.end() && it->second.topLevel >= 0)
                return Resolved::symbol(it->second.topLevel);
        }
        if (exports.empty()) return bindingIn(*f, name, depth + 1);
        // Star re-exports are searched last, so a name the file exports itself takes precedence.
        // They are followed in order until one gives an answer.
        for (const FileOutline::Export& e : exports) {
            if (!e.star || e.exported != "*" || !e.from) continue;
            const ModuleTarget& target = resolveModule(*f, *e.from);
            if (target.resolution.outside) continue;
            if (auto r = exportedIn(target.file, target.resolution.text, name, depth + 1)) return r;
        }
        return std::nullopt;
    }
    if (f && f->python) {
        if (auto r = bindingIn(*f, name, depth + 1)) return r;
    }
    // A package also offers its submodules: for "pkg/__init__.py" and the name util, the file of
    // "pkg/util" is looked for. This comes after the names bound in the package file and works
    // without an outline for it.
    if (endsWith(from, "__init__.py")) {
        if (auto sub = pythonFile(joinRepositoryPath(folderOf(from), name), resolver_->files, resolver_->pythonFolders))
            return Resolved::module(*sub);
    }
    return std::nullopt;
}

// A class and an instance of it are treated alike: both look the name up as a method. An external
// result just grows by the name, so "pkg.f" and g give "pkg.f.g". The depth is passed on for
// modules alone, where exports can lead from file to file.
std::optional<Linker::Resolved> Linker::member(const std::string& name, const Resolved& of, int depth) {
    switch (of.kind) {
    case Resolved::Kind::symbol:
    case Resolved::Kind::instance:
        if (isClass(of.index)) return method(name, of.index, 0);
        return std::nullopt;
    case Resolved::Kind::module: return exported(name, of.path, depth + 1);
    case Resolved::Kind::external: return Resolved::external(of.name + "." + name);
    case Resolved::Kind::object: {
        FileIndex* f = file(of.path);
        if (!f) return std::nullopt;
        read(*f);
        auto object = f->objectMembers.find(of.name);
        if (object == f->objectMembers.end()) return std::nullopt;
        auto m = object->second.find(name);
        if (m == object->second.end()) return std::nullopt;
        return Resolved::symbol(m->second);
    }
    }
    return std::nullopt;
}

// Searches the class itself, then its typed members, then its bases depth first, with the first
// base that answers winning. The depth counts generations, so the class is 0. The limit also ends
// the search when two classes name each other as base, which basesOf does not rule out.
std::optional<Linker::Resolved> Linker::method(const std::string& name, int inClass, int depth) {
    if (depth > maxMethodDepth) return std::nullopt;
    const CodeSymbol& s = symbols_[inClass];
    FileIndex* f = file(s.path);
    if (f) read(*f);
    if (auto cls = methods_.find(inClass); cls != methods_.end()) {
        if (auto m = cls->second.find(name); m != cls->second.end()) return Resolved::symbol(m->second);
    }
    if (f) {
        const auto& types = f->outline->memberTypes;
        if (auto byClass = types.find(s.name); byClass != types.end()) {
            if (auto chain = byClass->second.find(name); chain != byClass->second.end()) {
                // A member the class declares itself decides the matter: if its type is unknown or
                // does not resolve, the bases are not asked, since the member hides theirs.
                if (chain->second.empty()) return std::nullopt;
                std::optional<Resolved> r = followChain(chain->second, *f, 1);
                // The chain names the type of the member, so a class found here means that the
                // member holds an instance of it.
                if (r && r->kind == Resolved::Kind::symbol && isClass(r->index)) r = Resolved::instance(r->index);
                return r;
            }
        }
    }
    if (isClass(inClass)) {
        // A copy, so the loop does not depend on the stored list while the nested lookups work out
        // further bases.
        const std::vector<int> bases = basesOf(inClass);
        for (int base : bases)
            if (auto r = method(name, base, depth + 1)) return r;
    }
    return std::nullopt;
}

std::optional<Linker::Resolved> Linker::resolve(const TypeChain& chain, const std::string& path,
                                                std::optional<size_t> owner, int token) {
    FileIndex* f = file(path);
    return f ? resolveIn(*f, chain, owner, token) : std::nullopt;
}

// Resolves a whole chain as seen from one use. The owner is the definition around the use and
// tells which class a receiver name means; the token is its position and decides between local
// meanings. Without a class around it, a receiver name or super gives nothing.
std::optional<Linker::Resolved> Linker::resolveIn(FileIndex& fi, const TypeChain& chain, std::optional<size_t> owner,
                                                  int token) {
    if (chain.empty()) return std::nullopt;
    FileIndex* f = &fi;
    read(fi);
    const std::string& path = f->path;
    const std::string& first = chain[0];
    std::optional<Resolved> r;
    if (isReceiverName(first)) {
        std::optional<size_t> c = ownerClass(path, owner);
        if (!c) return std::nullopt;
        r = Resolved::instance(f->definitionSymbols[*c]);
    } else if (first == "super") {
        std::optional<size_t> c = ownerClass(path, owner);
        if (!c) return std::nullopt;
        const std::vector<int>& bases = basesOf(f->definitionSymbols[*c]);
        if (bases.empty()) return std::nullopt;
        // Just the first base is used for super. It is taken as an instance, so the next name in
        // the chain is looked up as a method there and in its own bases.
        r = Resolved::instance(bases.front());
    } else {
        // The meaning at this position goes first; the remembered one for the whole file is the
        // fallback.
        r = localIn(*f, first, token);
        if (!r) r = bindingIn(*f, first, 0);
    }
    for (size_t k = 1; k < chain.size() && r; ++k) r = member(chain[k], *r, 0);
    return r;
}

std::vector<Linker::Target> Linker::targets(const FileOutline::Use& use, const std::string& path,
                                            std::optional<size_t> owner) {
    FileIndex* f = file(path);
    if (!f) return {};
    return targetsIn(*f, use, owner);
}

// Turns a resolved use into edge targets. The kind of use matters: calling or rendering an
// instance leads to its class and calling or rendering a module to its default export, while a
// mere reference to either gives no target. An external name is kept for calls alone, with -1 as
// its symbol.
std::vector<Linker::Target> Linker::targetsIn(FileIndex& f, const FileOutline::Use& use, std::optional<size_t> owner) {
    std::optional<Resolved> r = resolveIn(f, use.chain, owner, use.token);
    const bool callOrRender = use.kind != FileOutline::UseKind::reference;
    if (r) {
        switch (r->kind) {
        case Resolved::Kind::symbol: return {Target{r->index, std::nullopt, true}};
        case Resolved::Kind::instance:
            if (callOrRender) return {Target{r->index, std::nullopt, true}};
            return {};
        case Resolved::Kind::module: {
            if (!callOrRender) return {};
            std::optional<Resolved> d = exported("default", r->path, 0);
            if (d && d->kind == Resolved::Kind::symbol) return {Target{d->index, std::nullopt, true}};
            return {};
        }
        case Resolved::Kind::external:
            if (use.kind == FileOutline::UseKind::call) return {Target{-1, r->name, true}};
            return {};
        case Resolved::Kind::object: break;
        }
    }
    // The last resort: a method guessed by its name alone, only when the name is rare enough.
    if (use.kind != FileOutline::UseKind::call || use.chain.size() < 2) return {};
    const std::string& m = use.chain.back();
    if (commonMethodNames().count(m)) return {};
    // Noted before the candidates are counted, because a guess that fails now can succeed later: a
    // name with four methods gives no target, but removing one would give three. filesToRelink
    // compares these names with the methods of changed files.
    if (guesses_) guesses_->push_back(m);
    auto candidates = methodsByName_.find(m);
    // Up to three methods of the name are accepted, and each becomes a target marked as not
    // certain. Two classes that both define reindex give two such targets.
    if (candidates == methodsByName_.end() || candidates->second.empty() || candidates->second.size() > 3) return {};
    std::vector<Target> out;
    for (int index : candidates->second) out.push_back(Target{index, std::nullopt, false});
    return out;
}

CallGraph Linker::graph(int fileCount, int skippedFiles, const std::function<bool()>& cancelled) {
    return link(fileCount, skippedFiles, nullptr, cancelled);
}

// Links again with the help of an earlier graph. If that graph does not fit these files, it is
// ignored and everything is linked from scratch, so the caller need not check it.
CallGraph Linker::graph(int fileCount, int skippedFiles, const Previous& previous,
                        const std::function<bool()>& cancelled) {
    // Usable only when it numbers the same files in the same order.
    bool usable = previous.graph && previous.dependencies && previous.graph->outlines.size() == ordered_.size() &&
                  previous.dependencies->reads.size() == ordered_.size() &&
                  previous.dependencies->guesses.size() == ordered_.size() &&
                  previous.dependencies->edgeStarts.size() == ordered_.size() + 1 &&
                  previous.dependencies->edgeStarts.back() == previous.graph->edges.size();
    if (usable) {
        size_t k = 0;
        for (const auto& entry : previous.graph->outlines) {
            if (!entry.second || entry.first != ordered_[k]->path) {
                usable = false;
                break;
            }
            ++k;
        }
    }
    return link(fileCount, skippedFiles, usable ? &previous : nullptr, cancelled);
}

// Marks the files whose edges may differ from the earlier graph: the changed ones, those that read
// a changed file, and those that guessed at a method name defined in a changed file.
std::vector<char> Linker::filesToRelink(const Previous& previous) const {
    const size_t n = ordered_.size();
    std::vector<char> changed(n, 0);
    // A method added or removed anywhere can change what a call guessed by its name alone reaches.
    std::unordered_set<std::string> methodNames;
    auto addMethods = [&methodNames](const FileOutline& outline) {
        for (const auto& d : outline.definitions)
            if (d.symbol.kind == CodeSymbol::Kind::method) methodNames.insert(d.symbol.name);
    };
    for (size_t k = 0; k < n; ++k) {
        if (!previous.changed.count(ordered_[k]->path)) continue;
        changed[k] = 1;
        addMethods(*ordered_[k]->outline);
        // The old outline is needed as well as the new one, since a removed method appears just in
        // the old.
        if (auto old = previous.graph->outlines.find(ordered_[k]->path); old != previous.graph->outlines.end())
            addMethods(*old->second);
    }
    std::vector<char> relink(changed);
    for (size_t k = 0; k < n; ++k) {
        if (relink[k]) continue;
        // Compared with the changed files and not with those marked so far. The read lists already
        // include what nested lookups read, so marks need not spread from file to file.
        for (int r : previous.dependencies->reads[k])
            if (r >= 0 && static_cast<size_t>(r) < n && changed[r]) {
                relink[k] = 1;
                break;
            }
        if (relink[k] || methodNames.empty()) continue;
        for (const std::string& name : previous.dependencies->guesses[k])
            if (methodNames.count(name)) {
                relink[k] = 1;
                break;
            }
    }
    return relink;
}

// Copies the edges and resolved uses of file k from the earlier graph, with their symbols
// renumbered. Everything is checked before anything is written, so on false the new graph is
// untouched and link can work the file out in the ordinary way.
bool Linker::takeOver(const CallGraph& old, const LinkDependencies& before, const std::vector<int>& oldToNew, size_t k,
                      CallGraph& g) {
    auto mapped = [&oldToNew](int s) {
        return s >= 0 && static_cast<size_t>(s) < oldToNew.size() ? oldToNew[s] : -1;
    };
    const size_t first = before.edgeStarts[k], end = before.edgeStarts[k + 1];
    if (first > end || end > old.edges.size()) return false;
    // A target of -1 is an external name and needs no mapping. Any other symbol without a new
    // number, such as one in a changed file, means the old edges cannot be used.
    for (size_t e = first; e < end; ++e)
        if (mapped(old.edges[e].from) < 0 || (old.edges[e].to != -1 && mapped(old.edges[e].to) < 0)) return false;
    const std::string& path = ordered_[k]->path;
    auto uses = old.resolvedUses.find(path);
    if (uses != old.resolvedUses.end())
        for (const CallGraph::ResolvedUse& u : uses->second)
            if (mapped(u.target) < 0) return false;
    for (size_t e = first; e < end; ++e) {
        CallGraph::Edge edge = old.edges[e];
        edge.from = mapped(edge.from);
        if (edge.to != -1) edge.to = mapped(edge.to);
        g.edges.push_back(std::move(edge));
    }
    if (uses != old.resolvedUses.end()) {
        std::vector<CallGraph::ResolvedUse>& out = g.resolvedUses[path];
        out = uses->second;
        for (CallGraph::ResolvedUse& u : out) u.target = mapped(u.target);
    }
    return true;
}

// Goes through the files in order and either takes over their old edges or resolves their uses
// again. The lists of incoming and outgoing edges are built at the end from the finished edge
// list, so they do not depend on which way a file went.
CallGraph Linker::link(int fileCount, int skippedFiles, const Previous* previous, const std::function<bool()>& cancelled) {
    // Bases are worked out as lookups need them, so a relink reads those of the classes its
    // files reach and no others.
    const size_t n = ordered_.size();
    auto dependencies = std::make_shared<LinkDependencies>();
    dependencies->guesses.resize(n);
    dependencies->reads.resize(n);
    dependencies->edgeStarts.reserve(n + 1);
    std::vector<char> relink;
    std::vector<char> takenOver(n, 0);
    // An unchanged file keeps its definitions: its symbols only move by what the changed files
    // before it gained or lost.
    std::vector<int> oldToNew;
    if (previous) {
        relink = filesToRelink(*previous);
        oldToNew.assign(previous->graph->symbols.size(), -1);
        size_t k = 0;
        size_t start = 0;
        for (const auto& [path, outline] : previous->graph->outlines) {
            // One more than the definitions, for the module symbol that comes first. If an earlier
            // file gained two definitions, a file whose module symbol was 5 now starts at 7, so
            // old symbol 6 maps to 8. Symbols of changed files keep -1.
            const size_t count = outline->definitions.size() + 1;
            if (!previous->changed.count(path))
                for (size_t j = 0; j < count && start + j < oldToNew.size(); ++j)
                    oldToNew[start + j] = ordered_[k]->moduleSymbol + static_cast<int>(j);
            start += count;
            ++k;
        }
    }
    CallGraph g;
    // The key holds the owner, and an owner belongs to one file: duplicates never cross files.
    std::unordered_set<int, EdgeRefHash, EdgeRefEqual> seen(64, EdgeRefHash{&g.edges}, EdgeRefEqual{&g.edges});
    g.symbolsByPath.reserve(ordered_.size());
    for (size_t k = 0; k < n; ++k) {
        // Asked once per file. The exception leaves with the unfinished graph discarded.
        if (cancelled && cancelled()) throw CancelledError();
        FileIndex& f = *ordered_[k];
        const FileOutline& outline = *f.outline;
        seen.clear();
        std::vector<int>& own = g.symbolsByPath[f.path];
        own.reserve(f.definitionSymbols.size() + 1);
        own.push_back(f.moduleSymbol);
        own.insert(own.end(), f.definitionSymbols.begin(), f.definitionSymbols.end());
        // Written for each file, whether taken over or linked, so the edges of file k run from
        // edgeStarts[k] up to edgeStarts[k + 1]. Files with 4, 0 and 2 edges give 0, 4, 4, 6, the
        // last being added after the loop.
        dependencies->edgeStarts.push_back(g.edges.size());
        if (previous && !relink[k] && takeOver(*previous->graph, *previous->dependencies, oldToNew, k, g)) {
            takenOver[k] = 1;
            continue;
        }
        ++linkedFiles_;
        // Guesses made from here on belong to this file. The list was given its full size
        // beforehand, so the pointer stays valid.
        guesses_ = &dependencies->guesses[k];
        // Opens the frame that collects what this file depends on. The file counts itself as read
        // even if it has no uses.
        reading_.emplace_back();
        read(f);

        const std::vector<std::optional<size_t>> owners = outline.enclosingDefinitions();
        std::vector<CallGraph::ResolvedUse>* resolved = nullptr;
        for (size_t u = 0; u < outline.uses.size(); ++u) {
            const FileOutline::Use& use = outline.uses[u];
            const std::optional<size_t> ownerDefinition = owners[u];
            const int owner = ownerDefinition ? f.definitionSymbols[*ownerDefinition] : f.moduleSymbol;
            const CallLink::Kind kind = linkKind(use.kind);
            for (Target& t : targetsIn(f, use, ownerDefinition)) {
                // A definition that uses itself, as in recursion, gets no edge.
                if (t.to == owner) continue;
                if (use.kind == FileOutline::UseKind::reference && t.to != -1 &&
                    symbols_[t.to].kind == CodeSymbol::Kind::module)
                    continue;
                g.edges.push_back(CallGraph::Edge{owner, t.to, std::move(t.external), use.line, t.certain, kind, f.path,
                                                  std::nullopt});
                // The edge has to be in the list first, because the set holds positions and
                // compares through them. A duplicate is taken off again; its position was not
                // stored, so the set keeps no position past the end.
                if (!seen.insert(static_cast<int>(g.edges.size() - 1)).second) {
                    g.edges.pop_back();
                    continue;
                }
                CallGraph::Edge& edge = g.edges.back();
                if (use.kind == FileOutline::UseKind::call) edge.arguments = use.arguments;
                if (f.python && t.to != -1 && symbols_[t.to].kind == CodeSymbol::Kind::method && edge.arguments &&
                    use.chain.size() >= 2) {
                    // The chain without the method name is resolved once more to see whether the
                    // call goes through the class itself or through an instance. For
                    // Base.method(self, x), two positional arguments become one; for
                    // self.method(x) the receiver is an instance and the count stays.
                    TypeChain receiver(use.chain.begin(), use.chain.end() - 1);
                    std::optional<Resolved> r = resolveIn(f, receiver, ownerDefinition, use.token);
                    if (r && r->kind == Resolved::Kind::symbol && isClass(r->index)) {
                        // Base.method(self, x): the receiver is passed as an ordinary argument.
                        edge.arguments->positional = std::max(0, edge.arguments->positional - 1);
                        edge.arguments->unbound = true;
                    }
                }
                if (t.to != -1) {
                    // The entry is created with the first resolved use, so a file without one has
                    // none. takeOver keeps to this as well, copying an entry just where the old
                    // graph has it.
                    if (!resolved) resolved = &g.resolvedUses[f.path];
                    resolved->push_back(CallGraph::ResolvedUse{use.line, use.chain, t.to});
                }
            }
        }
        dependencies->reads[k] = endReading();
    }

    guesses_ = nullptr;
    dependencies->edgeStarts.push_back(g.edges.size());
    for (size_t k = 0; k < n; ++k) {
        if (takenOver[k]) {
            // The old lists can be copied as they are: the files and their order are the same as
            // before, so the ordinals still name the same files.
            dependencies->reads[k] = previous->dependencies->reads[k];
            dependencies->guesses[k] = previous->dependencies->guesses[k];
            continue;
        }
        std::vector<std::string>& guesses = dependencies->guesses[k];
        std::sort(guesses.begin(), guesses.end());
        guesses.erase(std::unique(guesses.begin(), guesses.end()), guesses.end());
    }
    dependencies_ = std::move(dependencies);

    // Sized by the symbols, so this has to come before they are moved into the graph below. An
    // external edge appears just in the outgoing list, having no symbol at its other end.
    g.outgoing.assign(symbols_.size(), {});
    g.incoming.assign(symbols_.size(), {});
    for (size_t e = 0; e < g.edges.size(); ++e) {
        const CallGraph::Edge& edge = g.edges[e];
        g.outgoing[edge.from].push_back(static_cast<int>(e));
        if (edge.to != -1) g.incoming[edge.to].push_back(static_cast<int>(e));
    }
    g.symbols = std::move(symbols_);
    g.fileCount = fileCount;
    g.skippedFiles = skippedFiles;
    // The graph takes the outlines along, which is what a later link compares with when this graph
    // is given as the previous one.
    g.outlines = std::move(outlines_);
    g.resolver = resolver_;
    return g;
}

} // namespace tovak
