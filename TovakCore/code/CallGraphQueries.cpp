/*
 * Answers lookups on a built graph without changing it. A symbol is first turned into its position
 * in the symbol table; that position selects its incoming or outgoing edge list, and the edges
 * lead back to symbols or to outside names. Callers and callees share one routine that differs
 * only in which end of the edge it reads. Results are copies ordered for display, with stable
 * sorts so that ties keep the graph's own order, and an unknown symbol or path gives an empty
 * result, not an error.
 */
#include "TovakCore/code/CallGraph.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"

#include <algorithm>
#include <unordered_map>

namespace tovak {

std::string_view rawValue(CallLink::Kind kind) {
    switch (kind) {
    case CallLink::Kind::call: return "call";
    case CallLink::Kind::render: return "render";
    case CallLink::Kind::reference: return "reference";
    }
    // Reached only by a value outside the enumeration; it keeps the function returning a valid
    // word.
    return "call";
}

std::optional<CallLink::Kind> callLinkKind(std::string_view raw) {
    if (raw == "call") return CallLink::Kind::call;
    if (raw == "render") return CallLink::Kind::render;
    if (raw == "reference") return CallLink::Kind::reference;
    return std::nullopt;
}

std::string CallLink::id() const {
    std::string head = symbol ? symbol->id() : "ext:" + external.value_or("");
    return head + "|" + sitePath;
}

std::string CallLink::title() const {
    if (symbol) return symbol->qualifiedName();
    return external.value_or("");
}

// Mixes in each field that operator== compares, in sequence. The order of siteLines and kinds
// therefore affects the hash just as it affects equality; a field added to CallLink should be
// considered here as well.
size_t CallLinkHash::operator()(const CallLink& link) const noexcept {
    size_t h = link.symbol ? CodeSymbolHash()(*link.symbol) : 0x5bd1e995;
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(link.external ? std::hash<std::string>()(*link.external) : 0x27d4eb2f);
    mix(std::hash<std::string>()(link.sitePath));
    for (int line : link.siteLines) mix(std::hash<int>()(line));
    mix(link.certain ? 1 : 2);
    for (CallLink::Kind k : link.kinds) mix(static_cast<size_t>(k) + 7);
    return h;
}

// Looks only among the symbols of the same path and compares with ==, not by id. A symbol kept
// from an earlier graph is found only if it still equals the stored one.
std::optional<int> CallGraph::index(const CodeSymbol& symbol) const {
    auto it = symbolsByPath.find(symbol.path);
    if (it == symbolsByPath.end()) return std::nullopt;
    for (int i : it->second)
        if (symbols[i] == symbol) return i;
    return std::nullopt;
}

std::vector<CallLink> CallGraph::links(const CodeSymbol& symbol, bool callersSide) const {
    std::optional<int> at = index(symbol);
    if (!at) return {};
    const std::vector<int>& list = callersSide ? incoming[*at] : outgoing[*at];

    struct Group {
        std::vector<int> edges;
    };
    std::vector<Group> groups;
    std::unordered_map<int, size_t> bySymbol;
    std::unordered_map<std::string, size_t> byName;
    for (int e : list) {
        const Edge& edge = edges[e];
        const int other = callersSide ? edge.from : edge.to;
        size_t g;
        if (other >= 0) {
            // The would-be position is offered first and kept only for a new key, so the map and
            // groups stay in step and groups keep the order in which their first edge appeared.
            auto [it, fresh] = bySymbol.try_emplace(other, groups.size());
            if (fresh) groups.emplace_back();
            g = it->second;
        } else {
            auto [it, fresh] = byName.try_emplace(edge.external.value_or(""), groups.size());
            if (fresh) groups.emplace_back();
            g = it->second;
        }
        groups[g].edges.push_back(e);
    }

    std::vector<CallLink> out;
    out.reserve(groups.size());
    for (const Group& group : groups) {
        const Edge& first = edges[group.edges.front()];
        const int other = callersSide ? first.from : first.to;
        CallLink link;
        if (other >= 0) link.symbol = symbols[other];
        else link.external = first.external;
        // One path stands for the whole group: the sites lie in the file of the calling symbol,
        // and all edges of a group have the same caller.
        link.sitePath = first.path;
        for (int e : group.edges) {
            const Edge& edge = edges[e];
            link.siteLines.push_back(edge.line);
            // One certain edge makes the whole link certain, even if the other sites are guesses.
            link.certain = link.certain || edge.certain;
            if (std::find(link.kinds.begin(), link.kinds.end(), edge.kind) == link.kinds.end()) link.kinds.push_back(edge.kind);
        }
        std::sort(link.siteLines.begin(), link.siteLines.end());
        link.siteLines.erase(std::unique(link.siteLines.begin(), link.siteLines.end()), link.siteLines.end());
        out.push_back(std::move(link));
    }

    // Titles are built once up front instead of in every comparison. The sort then moves
    // positions, not links, so titles[i] keeps belonging to out[i]; the links are moved out only
    // after sorting is done.
    std::vector<std::string> titles;
    titles.reserve(out.size());
    for (const CallLink& l : out) titles.push_back(l.title());
    std::vector<size_t> order(out.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Certain links come first, then resolved symbols before outside names, then titles in
        // localized order.
        if (out[a].certain != out[b].certain) return out[a].certain;
        const bool sa = out[a].symbol.has_value(), sb = out[b].symbol.has_value();
        if (sa != sb) return sa;
        return localizedStandardCompare(titles[a], titles[b]) < 0;
    });
    std::vector<CallLink> sorted;
    sorted.reserve(out.size());
    for (size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::vector<CallLink> CallGraph::callers(const CodeSymbol& symbol) const { return links(symbol, true); }

std::vector<CallLink> CallGraph::callees(const CodeSymbol& symbol) const { return links(symbol, false); }

// Ranks by the number of distinct calling symbols, not by sites: edges from symbols 5, 5 and 8
// count as 2. Renders and references count like calls, and equal counts keep symbol table order.
std::vector<CallGraph::MostCalled> CallGraph::mostCalled(size_t limit) const {
    if (limit == 0) return {};
    std::vector<MostCalled> out;
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (symbols[i].kind == CodeSymbol::Kind::module || incoming[i].empty()) continue;
        std::vector<int> from;
        from.reserve(incoming[i].size());
        for (int e : incoming[i]) from.push_back(edges[e].from);
        // Sorting comes first because unique drops only neighbouring duplicates.
        std::sort(from.begin(), from.end());
        const int count = static_cast<int>(std::unique(from.begin(), from.end()) - from.begin());
        out.push_back(MostCalled{symbols[i], count});
    }
    std::stable_sort(out.begin(), out.end(), [](const MostCalled& a, const MostCalled& b) { return a.count > b.count; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Case-insensitive substring search over names, and over "container.name" when the bare name does
// not match. For "get", "getAll" comes before the longer "getAllUsers", and both before "forget",
// which only contains the text. A blank query gives nothing.
std::vector<CodeSymbol> CallGraph::search(std::string_view query, size_t limit) const {
    const std::string needle = lowercased(trimWhitespace(query));
    if (needle.empty() || limit == 0) return {};
    struct Match {
        size_t index;
        bool prefix;
        size_t length;
    };
    std::vector<Match> matches;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const CodeSymbol& s = symbols[i];
        if (s.kind == CodeSymbol::Kind::module) continue;
        const std::string name = lowercased(s.name);
        bool hit = name.find(needle) != std::string::npos;
        if (!hit && s.container) hit = lowercased(*s.container + "." + s.name).find(needle) != std::string::npos;
        if (!hit) continue;
        // A match found only through the container can never count as a prefix match, since the
        // prefix is tested on the bare name.
        matches.push_back(Match{i, startsWith(name, needle), graphemeCount(s.name)});
    }
    std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
        if (a.prefix != b.prefix) return a.prefix;
        if (a.length != b.length) return a.length < b.length;
        return symbols[a.index].path < symbols[b.index].path;
    });
    std::vector<CodeSymbol> out;
    for (size_t k = 0; k < matches.size() && out.size() < limit; ++k) out.push_back(symbols[matches[k].index]);
    return out;
}

// Tries the most exact answer first: a definition of the word on that line, a resolved use there
// whose chain contains the word, then a definition of that name anywhere in the file. If none
// fits, or no word is given, the innermost definition around the line is returned.
std::optional<CodeSymbol> CallGraph::symbol(std::string_view path, int line, const std::optional<std::string>& word) const {
    // A named empty list lets defs bind by reference in both cases, without copying the file's
    // list.
    static const std::vector<int> none;
    auto byPath = symbolsByPath.find(std::string(path));
    const std::vector<int>& defs = byPath == symbolsByPath.end() ? none : byPath->second;
    if (word && !word->empty()) {
        for (int i : defs)
            if (symbols[i].name == *word && symbols[i].line == line) return symbols[i];
        if (auto uses = resolvedUses.find(std::string(path)); uses != resolvedUses.end()) {
            for (const ResolvedUse& use : uses->second) {
                if (use.line != line) continue;
                if (std::find(use.chain.begin(), use.chain.end(), *word) != use.chain.end()) return symbols[use.target];
            }
        }
        for (int i : defs)
            if (symbols[i].name == *word && symbols[i].kind != CodeSymbol::Kind::module) return symbols[i];
    }
    std::optional<int> best;
    for (int i : defs) {
        const CodeSymbol& s = symbols[i];
        if (s.kind == CodeSymbol::Kind::module || s.line > line || s.endLine < line) continue;
        if (!best || s.line > symbols[*best].line) best = i;
    }
    if (!best) return std::nullopt;
    return symbols[*best];
}

std::optional<CodeSymbol> CallGraph::moduleSymbol(std::string_view path) const {
    auto byPath = symbolsByPath.find(std::string(path));
    if (byPath == symbolsByPath.end()) return std::nullopt;
    for (int i : byPath->second)
        if (symbols[i].kind == CodeSymbol::Kind::module) return symbols[i];
    return std::nullopt;
}

} // namespace tovak
