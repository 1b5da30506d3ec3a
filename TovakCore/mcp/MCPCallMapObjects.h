#pragma once
// The answer objects the call-map and change-impact tools share.
#include "TovakCore/base/Json.h"
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/code/EndpointMap.h"

#include <string>
#include <vector>

namespace tovak::mcp {

Json intList(const std::vector<int>& values);
// The raw texts of the kinds, in their order.
Json howList(const std::vector<CallLink::Kind>& kinds);
// A module symbol is its file's top-level code: its name and " (top level)"; others their
// qualified name.
std::string displayName(const CodeSymbol& symbol);
// One request that reaches an endpoint (or none): "request", "function", "file", "line", "certain".
Json requestObject(const EndpointUse& use);
// The first `limit` requests matched to the endpoint.
Json endpointRequests(const EndpointMap& map, const Endpoint& endpoint, size_t limit);

} // namespace tovak::mcp
