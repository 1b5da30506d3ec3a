/*
 * Links the HTTP routes found in source outlines to the request calls that seem to reach them.
 * build() first collects endpoints and requests from all sources and only then matches them, so a
 * request can reach an endpoint of another project whatever the order of sources. Both sides pass
 * through normalizedSegments(), which makes their paths comparable piece by piece. Matches are
 * stored in `uses` under Endpoint::id(), where usesOf() looks them up again; requests without a
 * match go to `unmatched`. endpointsChangedIn() works on the finished endpoints alone.
 */
#include "TovakCore/code/EndpointMap.h"

#include "TovakCore/base/FileIO.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/code/SourceLanguage.h"

#include <algorithm>

namespace tovak {

namespace {

std::string displayPath(std::string_view path) { return replaceAll(path, "*", "…"); }

size_t mixHash(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

std::optional<CodeSymbol> resolveHandler(const RouteDecl& route, const std::string& file, const CallGraph& graph) {
    std::vector<const CodeSymbol*> candidates;
    if (auto it = graph.symbolsByPath.find(file); it != graph.symbolsByPath.end()) {
        for (int i : it->second)
            if (graph.symbols[i].kind != CodeSymbol::Kind::module) candidates.push_back(&graph.symbols[i]);
    }
    if (route.handler) {
        const std::string& name = *route.handler;
        if (auto s = graph.symbol(file, route.line, name); s && s->name == name) return s;
        const CodeSymbol* after = nullptr;
        const CodeSymbol* any = nullptr;
        for (const CodeSymbol* c : candidates) {
            if (c->name != name) continue;
            if (!any) any = c;
            if (c->line >= route.line && (!after || c->line < after->line)) after = c;
        }
        if (after) return *after;
        if (any) return *any;
        return std::nullopt;
    }
    // A route without a handler name can only be tied to a symbol that starts on the route's own
    // line and has "(" in its name.
    for (const CodeSymbol* c : candidates)
        if (c->line == route.line && c->name.find('(') != std::string::npos) return *c;
    return std::nullopt;
}

std::string requestCaller(const std::string& file, int line, const CallGraph& graph) {
    // Asks the graph which symbols a change to this one line would touch and takes the last of
    // them. When there are none, the label is the file name followed by a top-level marker.
    std::vector<CodeSymbol> around = graph.changedSymbols(file, {line}, {});
    if (around.empty()) return std::string(lastPathComponent(file)) + " 顶层";
    return around.back().qualifiedName();
}

bool agree(const std::string& a, const std::string& b) { return a == b || a == "*" || b == "*"; }

struct Request {
    EndpointUse use;
    std::vector<std::string> segments;
    bool startsWithStar = false;
    bool based = false;
};

} // namespace

// This is the key of `uses`, written by build() and read by usesOf(), so both must see the same
// field values. Example without a project: "|api.py:12|GET,POST|/users/:id".
std::string Endpoint::id() const {
    return project.value_or("") + "|" + file + ":" + std::to_string(line) + "|" + join(methods, ",") + "|" + path;
}

// An empty method list means the route accepts any method, and build() treats it the same way.
std::string Endpoint::methodLabel() const { return methods.empty() ? std::string("ANY") : join(methods, "/"); }

std::string Endpoint::title() const { return methodLabel() + " " + path; }

std::string EndpointUse::id() const {
    return project.value_or("") + "|" + file + ":" + std::to_string(line) + "|" + method.value_or("") + "|" + path;
}

size_t EndpointHash::operator()(const Endpoint& e) const noexcept {
    std::hash<std::string> hs;
    size_t h = e.project ? hs(*e.project) : 0x1234;
    for (const auto& m : e.methods) h = mixHash(h, hs(m));
    h = mixHash(h, hs(e.path));
    h = mixHash(h, hs(e.file));
    h = mixHash(h, std::hash<int>()(e.line));
    h = mixHash(h, e.handler ? CodeSymbolHash()(*e.handler) : 0x4321);
    return mixHash(h, e.prefixUnknown ? 1 : 2);
}

size_t EndpointUseHash::operator()(const EndpointUse& u) const noexcept {
    std::hash<std::string> hs;
    size_t h = u.project ? hs(*u.project) : 0x1234;
    h = mixHash(h, u.method ? hs(*u.method) : 0x4321);
    h = mixHash(h, hs(u.path));
    h = mixHash(h, hs(u.file));
    h = mixHash(h, std::hash<int>()(u.line));
    h = mixHash(h, hs(u.caller));
    return mixHash(h, u.certain ? 1 : 2);
}

std::optional<EndpointMap::Segments> EndpointMap::normalizedSegments(std::string_view path) {
    std::string p(path);
    if (size_t scheme = p.find("://"); scheme != std::string::npos) {
        size_t slash = p.find('/', scheme + 3);
        p = slash == std::string::npos ? std::string("/") : p.substr(slash);
    }
    if (size_t cut = p.find_first_of("?#"); cut != std::string::npos) p.resize(cut);
    Segments out;
    out.startsWithStar = !p.empty() && p.front() == '*';
    std::vector<std::string> pieces = splitNonEmpty(p, '/');
    if (out.startsWithStar && !pieces.empty() && pieces.front() == "*") pieces.erase(pieces.begin());
    bool anyConcrete = false;
    for (std::string& piece : pieces) {
        const bool wildcard = startsWith(piece, ":") || contains(piece, "{") || contains(piece, "<") ||
                              contains(piece, "*") || (startsWith(piece, "[") && endsWith(piece, "]"));
        if (wildcard) piece = "*";
        else anyConcrete = true;
        out.segments.push_back(std::move(piece));
    }
    if (!anyConcrete) return std::nullopt;
    return out;
}

// One shared instance, built on first use and valid until the program ends, so the reference may
// be kept.
const EndpointMap& EndpointMap::empty() {
    static const EndpointMap map;
    return map;
}

EndpointMap EndpointMap::build(const std::vector<Source>& sources) {
    EndpointMap map;
    std::vector<Request> requests;
    for (const Source& source : sources) {
        if (!source.graph) continue;
        const CallGraph& graph = *source.graph;
        for (const auto& [file, shared] : graph.outlines) {
            if (!shared) continue;
            for (const RouteDecl& route : shared->routes)
                map.endpoints.push_back(Endpoint{source.project, route.methods, route.path, file, route.line,
                                                 resolveHandler(route, file, graph), route.prefixUnknown});
            for (const RequestCall& call : shared->requests) {
                std::optional<Segments> segments = normalizedSegments(call.path);
                // Such a request is dropped entirely and does not appear in `unmatched` either.
                if (!segments) continue;
                Request r;
                // The final true is provisional: for matched requests it is overwritten once the
                // number of matches is known.
                r.use = EndpointUse{source.project, call.method, displayPath(call.path), file, call.line,
                                    requestCaller(file, call.line, graph), true};
                r.segments = std::move(segments->segments);
                r.startsWithStar = segments->startsWithStar;
                r.based = call.based;
                requests.push_back(std::move(r));
            }
        }
    }

    // Runs parallel to map.endpoints by index, so neither may be reordered before matching ends.
    // An empty entry marks an endpoint without concrete segments, which the loop below skips.
    std::vector<std::vector<std::string>> endpointSegments;
    endpointSegments.reserve(map.endpoints.size());
    for (const Endpoint& e : map.endpoints) {
        std::optional<Segments> s = normalizedSegments(e.path);
        endpointSegments.push_back(s ? std::move(s->segments) : std::vector<std::string>{});
    }

    for (Request& r : requests) {
        std::vector<size_t> exact;
        std::vector<std::pair<size_t, int>> scored;
        for (size_t k = 0; k < map.endpoints.size(); ++k) {
            const Endpoint& e = map.endpoints[k];
            const std::vector<std::string>& es = endpointSegments[k];
            // Methods rule a pair out only when both sides state them.
            if (r.use.method && !e.methods.empty() &&
                std::find(e.methods.begin(), e.methods.end(), *r.use.method) == e.methods.end())
                continue;
            if (es.empty()) continue;
            const std::vector<std::string>& rs = r.segments;
            // An exact match needs both beginnings known, equal length and agreement at every
            // position, where "*" on either side agrees with anything.
            if (!r.startsWithStar && !e.prefixUnknown && rs.size() == es.size()) {
                bool all = true;
                for (size_t i = 0; i < rs.size() && all; ++i) all = agree(rs[i], es[i]);
                if (all) {
                    exact.push_back(k);
                    continue;
                }
            }
            const size_t n = std::min(rs.size(), es.size());
            const size_t ro = rs.size() - n, eo = es.size() - n;
            bool fits = true;
            int score = 0;
            for (size_t i = 0; i < n && fits; ++i) {
                const std::string& a = rs[ro + i];
                const std::string& b = es[eo + i];
                fits = agree(a, b);
                if (a == b && a != "*") ++score;
            }
            // Wildcards alone are no evidence, so at least one concrete piece must be shared.
            if (!fits || score == 0) continue;
            // A length difference needs an explanation on the shorter side: a leading star or a
            // base for the request, an unknown prefix for the endpoint.
            if (rs.size() < es.size() && !r.startsWithStar && !r.based) continue;
            if (rs.size() > es.size() && !e.prefixUnknown) continue;
            if (rs.size() == es.size() && !r.startsWithStar && !e.prefixUnknown) continue;
            scored.emplace_back(k, score);
        }

        // Exact matches are all kept and make scored ones irrelevant. Otherwise the best score
        // wins, with at most three in endpoint order: scores 2, 1, 2, 2, 2 take the first, third
        // and fourth.
        std::vector<size_t> taken = exact;
        if (taken.empty() && !scored.empty()) {
            int best = 0;
            for (const auto& [k, s] : scored) best = std::max(best, s);
            for (const auto& [k, s] : scored)
                if (s == best && taken.size() < 3) taken.push_back(k);
        }
        if (taken.empty()) {
            map.unmatched.push_back(std::move(r.use));
            continue;
        }
        // Two exact matches are both recorded, but neither is certain.
        const bool certain = !exact.empty() && taken.size() == 1;
        for (size_t k : taken) {
            EndpointUse use = r.use;
            use.certain = certain;
            map.uses[map.endpoints[k].id()].push_back(std::move(use));
        }
    }
    return map;
}

std::vector<EndpointUse> EndpointMap::usesOf(const Endpoint& endpoint) const {
    auto it = uses.find(endpoint.id());
    return it == uses.end() ? std::vector<EndpointUse>{} : it->second;
}

std::vector<Endpoint> EndpointMap::endpointsChangedIn(const std::string& path, const std::vector<int>& lines,
                                                      const std::vector<int>& gaps) const {
    std::vector<Endpoint> out;
    for (const Endpoint& e : endpoints) {
        // Only endpoints without a project are considered.
        if (e.project || e.file != path) continue;
        int first = e.line, last = e.line;
        // A handler in the same file sets the span to its own lines; otherwise the span is just
        // the route line.
        if (e.handler && e.handler->path == e.file) {
            first = e.handler->line;
            last = std::max(e.handler->endLine, e.handler->line);
        }
        auto inside = [&](int l) { return first <= l && l <= last; };
        bool touched = std::any_of(lines.begin(), lines.end(), inside);
        if (!touched) touched = std::any_of(gaps.begin(), gaps.end(), [&](int g) { return inside(g) && inside(g - 1); });
        if (touched) out.push_back(e);
    }
    return out;
}

} // namespace tovak
