#pragma once
// The HTTP routes that back-end code declares, tied to the requests front-end code sends, over
// one or more built call graphs (the open repository and linked ones).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TovakCore/code/CallGraph.h"

namespace tovak {

struct Endpoint {
    std::optional<std::string> project;  // absent for the open repository
    std::vector<std::string> methods;    // upper-case; empty: any method
    std::string path;                    // as the route declares it
    std::string file;
    int line = 0;
    std::optional<CodeSymbol> handler;
    bool prefixUnknown = false;

    // project + "|" + file + ":" + line + "|" + methods joined by "," + "|" + path
    std::string id() const;
    // The methods joined by "/", or "ANY".
    std::string methodLabel() const;
    // methodLabel + " " + path
    std::string title() const;

    bool operator==(const Endpoint&) const = default;
};

struct EndpointUse {
    std::optional<std::string> project;
    std::optional<std::string> method;
    std::string path;  // the request path with every "*" shown as "…"
    std::string file;
    int line = 0;
    std::string caller;  // the function the request is sent from, or "<file> 顶层"
    bool certain = true; // the only, exact match (always true when unmatched)

    // project + "|" + file + ":" + line + "|" + method + "|" + path
    std::string id() const;

    bool operator==(const EndpointUse&) const = default;
};

struct EndpointHash {
    size_t operator()(const Endpoint& e) const noexcept;
};
struct EndpointUseHash {
    size_t operator()(const EndpointUse& u) const noexcept;
};

class EndpointMap {
public:
    // One graph to map, with the name of its project (nothing for the open repository).
    struct Source {
        std::optional<std::string> project;
        const CallGraph* graph = nullptr;
    };

    // A path split into comparable segments ("*" for parameters), or nothing when it has none
    // that could tell two paths apart.
    struct Segments {
        std::vector<std::string> segments;
        bool startsWithStar = false;
        bool operator==(const Segments&) const = default;
    };

    std::vector<Endpoint> endpoints;
    std::map<std::string, std::vector<EndpointUse>> uses;  // by endpoint id
    std::vector<EndpointUse> unmatched;

    static EndpointMap build(const std::vector<Source>& sources);
    static const EndpointMap& empty();
    bool isEmpty() const { return endpoints.empty() && unmatched.empty(); }

    // The requests matched to the endpoint, in build order.
    std::vector<EndpointUse> usesOf(const Endpoint& endpoint) const;
    // The open repository's endpoints in `path` whose handler (or route line) the change touches.
    std::vector<Endpoint> endpointsChangedIn(const std::string& path, const std::vector<int>& lines,
                                             const std::vector<int>& gaps) const;

    static std::optional<Segments> normalizedSegments(std::string_view path);
};

} // namespace tovak
