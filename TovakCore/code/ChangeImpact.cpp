/*
 * Works out which definitions an edit touches and which call sites it may affect. Diff hunks, or a
 * comparison of old bytes with the file on disk, give new-side lines and deletion gaps, which are
 * mapped to the innermost definitions around them. Removed definitions and changed parameter lists
 * are found by outlining the old bytes and comparing qualified names. Removals need a second
 * graph, linked with the old file put back, because the present one no longer has those targets;
 * signature checks use the present edges. Line lookups hold only while the graph's line numbers
 * match the edited text.
 */
#include "TovakCore/code/ChangeImpact.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/code/CallGraphFiles.h"
#include "TovakCore/code/Linker.h"
#include "TovakCore/code/SourceOutline.h"
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/LineDiff.h"

#include <climits>
#include <set>
#include <unordered_set>

namespace tovak {

namespace {

// A current file larger than this is taken as unreadable: all its definitions count as changed.
constexpr size_t maxComparedBytes = 64ull * 1024 * 1024;
constexpr std::int64_t maxLineEdits = 5000;

// Module symbols are left out because they stand for a file's top level, not for a definition that
// can be removed or given new parameters.
bool reportable(const CodeSymbol& s) {
    return s.kind != CodeSymbol::Kind::module && s.name.find('(') == std::string::npos;
}

// The pieces are views into text, which must outlive them. A final newline adds an empty last
// piece: "a\nb\n" gives "a", "b" and "", and empty text gives one empty piece.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A call outside any definition belongs to the module symbol, so its title gets a suffix meaning
// "top level".
std::string callerTitle(const CodeSymbol& s) {
    if (s.kind == CodeSymbol::Kind::module) return s.name + " 顶层";
    return s.qualifiedName();
}

} // namespace

ChangedLines changedNewLines(const DiffHunk& hunk) {
    static const Regex start("\\+(\\d+)");
    std::optional<Regex::Match> match;
    try {
        match = start.search(hunk.header);
    } catch (const RegexError&) {
        return {};
    }
    if (!match) return {};
    std::optional<long long> first = parseInt(match->group(1, hunk.header));
    if (!first || *first < 0 || *first > INT_MAX) return {};
    ChangedLines out;
    // Wider than int, so counting past INT_MAX cannot overflow; the checks below then end the walk
    // and return what was collected so far.
    long long counter = *first;
    bool inRemoval = false;
    for (const DiffLine& line : hunk.lines) {
        switch (line.kind) {
        // Leaves inRemoval alone, so a meta line between two deletions does not split their run
        // into two gaps.
        case DiffLineKind::meta: break;
        case DiffLineKind::context:
            ++counter;
            inRemoval = false;
            break;
        case DiffLineKind::addition:
            if (counter > INT_MAX) return out;
            out.lines.push_back(static_cast<int>(counter));
            ++counter;
            inRemoval = false;
            break;
        case DiffLineKind::deletion:
            // Only the first deletion of a run records a gap. A context or added line ends the
            // run, so deletions after it record another one.
            if (!inRemoval) {
                if (counter > INT_MAX) return out;
                out.gaps.push_back(static_cast<int>(counter));
                inRemoval = true;
            }
            break;
        }
    }
    return out;
}

std::vector<SignatureImpact::Site> SignatureImpact::broken() const {
    std::vector<Site> out;
    for (const Site& s : sites)
        if (s.problem) out.push_back(s);
    return out;
}

std::optional<CodeSymbol> CallGraph::innermostChanged(const std::vector<int>& candidates, int line) const {
    const CodeSymbol* best = nullptr;
    for (int i : candidates) {
        const CodeSymbol& s = symbols[i];
        if (s.line > line || line > s.endLine) continue;
        if (!best || s.line > best->line || (s.line == best->line && s.endLine < best->endLine)) best = &s;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<CodeSymbol> CallGraph::changedSymbols(std::string_view path, const std::vector<int>& lines,
                                                  const std::vector<int>& gaps) const {
    std::vector<int> candidates;
    if (auto it = symbolsByPath.find(std::string(path)); it != symbolsByPath.end()) {
        for (int i : it->second)
            if (reportable(symbols[i])) candidates.push_back(i);
    }
    if (candidates.empty()) return {};
    std::vector<CodeSymbol> out;
    // The same definition usually owns several changed lines, so each is added only once.
    auto add = [&out](const CodeSymbol& s) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    };
    for (int line : lines)
        if (auto s = innermostChanged(candidates, line)) add(*s);
    for (int gap : gaps) {
        auto at = innermostChanged(candidates, gap);
        if (!at) continue;
        // A gap counts only if the lines on both sides of it have the same innermost owner. For a
        // function at 10 to 20, gap 15 changes it, while gap 10 (text deleted just above) and gap
        // 21 (just below) do not.
        auto before = innermostChanged(candidates, gap - 1);
        if (before && *before == *at) add(*at);
    }
    std::stable_sort(out.begin(), out.end(), [](const CodeSymbol& a, const CodeSymbol& b) { return a.line < b.line; });
    return out;
}

// Visits only paths that the graph has symbols for, so a file deleted since `before` adds no keys.
std::set<std::string> CallGraph::changedSymbols(const std::map<std::string, std::optional<std::string>>& before,
                                                const std::string& root) const {
    std::set<std::string> keys;
    for (const auto& [path, old] : before) {
        auto byPath = symbolsByPath.find(path);
        if (byPath == symbolsByPath.end()) continue;
        std::optional<std::string> current;
        if (old) {
            graphfiles::Read read = graphfiles::readRegular(graphfiles::join(root, path), maxComparedBytes);
            if (read.status == graphfiles::Read::Status::ok) current = std::move(read.data);
        }
        // Without two texts to compare, every definition in the file counts as changed. This
        // covers new files as well as files that are now unreadable or too large, so the answer
        // errs towards too many.
        if (!old || !current) {
            for (int i : byPath->second)
                if (symbols[i].kind != CodeSymbol::Kind::module) keys.insert(symbols[i].id());
            continue;
        }
        // These strings own the text that the line views below point into, so they must stay alive
        // until the comparison is done.
        const std::string oldText = decodeUtf8Lossy(*old);
        const std::string newText = decodeUtf8Lossy(*current);
        const std::vector<std::string_view> oldLines = splitLines(oldText);
        const std::vector<std::string_view> newLines = splitLines(newText);
        std::vector<int> lines, gaps;
        for (const LineDiff::Change& change : LineDiff::changes(oldLines, newLines, maxLineEdits)) {
            for (auto k = change.new_.lowerBound; k < change.new_.upperBound; ++k) lines.push_back(static_cast<int>(k + 1));
            if (change.new_.isEmpty()) gaps.push_back(static_cast<int>(change.new_.lowerBound + 1));
        }
        for (const CodeSymbol& s : changedSymbols(path, lines, gaps)) keys.insert(s.id());
    }
    return keys;
}

// Sums up the callers of a symbol, renders and references included. Sites are distinct lines, so
// two calls on one line count once. A link adds to uncertainSites only when none of its sites is
// certain: one certain site among three adds 3 to sites and 0 to uncertainSites.
CallImpact CallGraph::impact(const CodeSymbol& symbol) const {
    CallImpact out;
    out.symbol = symbol;
    for (const CallLink& link : callers(symbol)) {
        const int sites = static_cast<int>(link.siteLines.size());
        out.sites += sites;
        out.callers.push_back(link.title());
        if (!link.certain) out.uncertainSites += sites;
    }
    return out;
}

std::vector<RemovedCallImpact> CallGraph::removedImpacts(const std::optional<std::string>& path,
                                                         const std::string& oldPath, std::string_view oldData) const {
    return removedImpacts(path, oldPath, oldData, {});
}

std::vector<RemovedCallImpact> CallGraph::removedImpacts(const std::optional<std::string>& path,
                                                         const std::string& oldPath, std::string_view oldData,
                                                         const std::function<bool()>& cancelled) const {
    // The empty graph has no resolver, and without one the old project cannot be linked again.
    if (!resolver) return {};
    std::optional<FileOutline> oldOutline = outline(oldPath, oldData);
    if (!oldOutline) return {};
    const FileOutline* newOutline = nullptr;
    if (path) {
        if (auto it = outlines.find(*path); it != outlines.end() && it->second) newOutline = it->second.get();
    }

    // Both sets hold all definitions, not only reportable ones, so a name that still exists in any
    // form is not taken as removed or added.
    std::unordered_set<std::string> newNames, oldNames;
    if (newOutline)
        for (const auto& d : newOutline->definitions) newNames.insert(d.symbol.qualifiedName());
    for (const auto& d : oldOutline->definitions) oldNames.insert(d.symbol.qualifiedName());

    std::vector<const FileOutline::Definition*> removed, added;
    for (const auto& d : oldOutline->definitions)
        if (reportable(d.symbol) && !newNames.count(d.symbol.qualifiedName())) removed.push_back(&d);
    // Leaves before the costly part: with nothing removed there is no need to link the project a
    // second time.
    if (removed.empty()) return {};
    if (newOutline)
        for (const auto& d : newOutline->definitions)
            if (reportable(d.symbol) && !oldNames.count(d.symbol.qualifiedName())) added.push_back(&d);

    // Renames: per container, equal numbers of removed and added definitions pair by position.
    std::map<std::optional<std::string>, std::pair<std::vector<const FileOutline::Definition*>,
                                                   std::vector<const FileOutline::Definition*>>>
        groups;
    for (const auto* d : removed) groups[d->symbol.container].first.push_back(d);
    for (const auto* d : added) groups[d->symbol.container].second.push_back(d);
    std::unordered_map<std::string, std::string> renames;
    for (const auto& [container, pair] : groups) {
        const auto& [gone, fresh] = pair;
        // Pairing by position makes sense only for equal counts. If load and save are gone and
        // fetch and store are new in the same container, load maps to fetch and save to store;
        // with three gone and two new, no rename is claimed. A pair of different kinds is skipped
        // as well.
        if (gone.empty() || gone.size() != fresh.size()) continue;
        for (size_t k = 0; k < gone.size(); ++k)
            if (gone[k]->symbol.kind == fresh[k]->symbol.kind) renames[gone[k]->symbol.qualifiedName()] = fresh[k]->symbol.name;
    }

    // The project as it was: the other files resolve against the old definitions.
    std::map<std::string, SharedOutline> beforeOutlines = outlines;
    // After a file rename the new path did not exist in the old project; keeping it would put the
    // file's remaining definitions there twice.
    if (path && *path != oldPath) beforeOutlines.erase(*path);
    beforeOutlines[oldPath] = std::make_shared<const FileOutline>(std::move(*oldOutline));
    auto beforeResolver = std::make_shared<const ModuleResolver>(resolver->adding(oldPath));
    Linker linker(std::move(beforeOutlines), std::move(beforeResolver));
    const CallGraph beforeGraph = linker.graph(fileCount, skippedFiles, cancelled);

    std::vector<RemovedCallImpact> out;
    // A removed definition without callers elsewhere still gets an entry, with an empty list of
    // sites, so callers must not take an entry as proof of a broken call.
    for (const auto* d : removed) {
        if (!beforeGraph.index(d->symbol)) continue;
        RemovedCallImpact impact;
        impact.symbol = d->symbol;
        if (auto r = renames.find(d->symbol.qualifiedName()); r != renames.end()) impact.renamedTo = r->second;
        for (const CallLink& link : beforeGraph.callers(d->symbol)) {
            // Sites in the edited file itself, under its old or new path, are left out; only other
            // files are reported.
            if (link.sitePath == oldPath || (path && link.sitePath == *path)) continue;
            for (int line : link.siteLines)
                impact.sites.push_back(RemovedCallImpact::Site{link.sitePath, line, link.title(), link.certain});
        }
        out.push_back(std::move(impact));
    }
    return out;
}

// Pairs each present definition with the first old one of the same kind and qualified name.
// Renamed or new definitions find no partner and are skipped, as are those without a parameter
// list on either side.
std::vector<SignatureImpact> CallGraph::signatureImpacts(const std::string& path, std::string_view oldData,
                                                         const std::optional<std::string>& oldPath) const {
    auto current = outlines.find(path);
    if (current == outlines.end() || !current->second) return {};
    // The old bytes are outlined under the name the file had then.
    std::optional<FileOutline> oldOutline = outline(oldPath ? *oldPath : path, oldData);
    if (!oldOutline) return {};

    std::vector<SignatureImpact> out;
    for (const FileOutline::Definition& d : current->second->definitions) {
        if (!d.parameters || !reportable(d.symbol)) continue;
        const std::string qualified = d.symbol.qualifiedName();
        const FileOutline::Definition* old = nullptr;
        for (const auto& o : oldOutline->definitions) {
            if (o.symbol.kind == d.symbol.kind && o.symbol.qualifiedName() == qualified) {
                old = &o;
                break;
            }
        }
        if (!old || !old->parameters) continue;
        const CodeParameters& was = *old->parameters;
        const CodeParameters& now = *d.parameters;
        // Compares only the parts that go into the key, so an edit to the body or elsewhere in the
        // file gives no entry.
        if (signatureKey(was.positional, was.rest, was.keywordOnly, was.keywords) ==
            signatureKey(now.positional, now.rest, now.keywordOnly, now.keywords))
            continue;
        std::optional<int> at = index(d.symbol);
        if (!at) continue;

        // Code that creates an object names the class, not its constructor, so calls linked to the
        // class symbol are checked against the constructor's parameters too.
        std::vector<int> targets{*at};
        if ((d.symbol.name == "constructor" || d.symbol.name == "__init__") && d.symbol.container) {
            for (int i : symbolsByPath.at(path)) {
                if (symbols[i].kind == CodeSymbol::Kind::class_ && symbols[i].name == *d.symbol.container) {
                    targets.push_back(i);
                    break;
                }
            }
        }

        SignatureImpact impact;
        impact.symbol = d.symbol;
        impact.before = was.text();
        impact.after = now.text();
        std::unordered_set<std::string> seen;
        for (int target : targets) {
            for (int e : incoming[target]) {
                const Edge& edge = edges[e];
                if (edge.kind != CallLink::Kind::call || !edge.arguments) continue;
                // Each file and line is handled once across all targets, so a line linked to both
                // the constructor and its class is not reported twice. The first call edge with
                // arguments decides for that line.
                if (!seen.insert(edge.path + ":" + std::to_string(edge.line)).second) continue;
                // A spread argument hides how many values are passed, so the site is only counted
                // as unknown and not judged.
                if (edge.arguments->spread) {
                    ++impact.unknown;
                    continue;
                }
                impact.sites.push_back(SignatureImpact::Site{edge.path, edge.line, callerTitle(symbols[edge.from]),
                                                             callProblem(*edge.arguments, now), edge.certain});
            }
        }
        // Sites with a problem come first, then order is by path and line. Sites that still fit
        // stay in the list, and broken() filters them out.
        std::stable_sort(impact.sites.begin(), impact.sites.end(),
                         [](const SignatureImpact::Site& a, const SignatureImpact::Site& b) {
                             if (a.problem.has_value() != b.problem.has_value()) return a.problem.has_value();
                             if (a.path != b.path) return a.path < b.path;
                             return a.line < b.line;
                         });
        out.push_back(std::move(impact));
    }
    return out;
}

} // namespace tovak
