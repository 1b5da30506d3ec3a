/*
 * Answers which functions call a given one, which functions it calls, and which requests reach
 * which endpoints of a JavaScript, TypeScript or Python project. Answers from the built-in graph
 * start at projectGraph, which keeps one repository's graph between calls and rebuilds it when the
 * files no longer match. callMap finds the function in that graph with findSymbol and turns its
 * links into JSON; if that fails and the project has a CodeGraph index, codeGraphCalls asks the
 * external command instead. The helpers in the mcp namespace shape JSON that changeImpact uses
 * too.
 */
#include "TovakCore/mcp/MCPServer.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/code/EndpointMap.h"
#include "TovakCore/code/SourceLanguage.h"
#include "TovakCore/mcp/MCPCallMapObjects.h"
#include "TovakCore/mcp/MCPSupport.h"

#include <exception>

namespace tovak {

namespace {

// Compared with the number of files in a known source language, not with all files; 20000 still
// pass and 20001 are refused.
constexpr size_t mostSourceFiles = 20000;
constexpr size_t similarNames = 5;
constexpr size_t endpointsShown = 200;
constexpr size_t unmatchedShown = 100;

// A missing, empty or blank argument ends in the same failure, so the returned name is never
// empty.
std::string functionArgument(const MCPServer::Arguments& arguments) {
    std::string function = mcp::trimSpaces(mcp::stringArgument(arguments, "function").value_or(""));
    if (function.empty()) throw MCPServer::Failure("`function` is required.");
    return function;
}

std::string located(const CodeSymbol& symbol) {
    return symbol.qualifiedName() + " (" + symbol.path + ":" + std::to_string(symbol.line) + ")";
}

// Modules are taken out of the hits because findSymbol does not accept them either; the result can
// therefore hold fewer than similarNames entries.
std::vector<CodeSymbol> similar(const CallGraph& graph, std::string_view query) {
    std::vector<CodeSymbol> out;
    for (auto& symbol : graph.search(query, similarNames)) {
        if (symbol.kind != CodeSymbol::Kind::module) out.push_back(std::move(symbol));
    }
    return out;
}

// Used for the target as well as for each of its neighbours, so both carry the same keys; a node
// without relationships gets an empty "how".
Json nodeObject(const CodeGraphTool::Node& node) {
    Json::Array how;
    for (const auto& r : node.relationships) how.emplace_back(r);
    return Json::object({{"function", node.name},
                         {"kind", node.kind},
                         {"file", node.path},
                         {"line", node.line},
                         {"how", Json(std::move(how))}});
}

} // namespace

namespace mcp {

Json intList(const std::vector<int>& values) {
    Json::Array out;
    for (int v : values) out.emplace_back(v);
    return Json(std::move(out));
}

Json howList(const std::vector<CallLink::Kind>& kinds) {
    Json::Array out;
    for (auto k : kinds) out.emplace_back(std::string(rawValue(k)));
    return Json(std::move(out));
}

std::string displayName(const CodeSymbol& symbol) {
    if (symbol.kind == CodeSymbol::Kind::module) return symbol.name + " (top level)";
    return symbol.qualifiedName();
}

// A request without a known method is shown as "? /users", one with a method as "GET /users".
Json requestObject(const EndpointUse& use) {
    return Json::object({{"request", use.method.value_or("?") + " " + use.path},
                         {"function", use.caller},
                         {"file", use.file},
                         {"line", use.line},
                         {"certain", use.certain}});
}

// The size is tested before each push, so a limit of 0 gives an empty array. endpoints passes 30,
// changeImpact its listCap.
Json endpointRequests(const EndpointMap& map, const Endpoint& endpoint, size_t limit) {
    Json::Array out;
    for (const auto& use : map.usesOf(endpoint)) {
        if (out.size() == limit) break;
        out.push_back(requestObject(use));
    }
    return Json(std::move(out));
}

} // namespace mcp

// Callers hold the returned pointer for as long as they use references into the graph: it keeps
// that graph alive even when callCache is replaced.
std::shared_ptr<const CallGraph> MCPServer::projectGraph(const AIEventStore::Location& repo) {
    std::vector<std::string> files = CallGraph::projectFiles(repo.root);
    size_t sources = 0;
    for (const auto& file : files) {
        if (sourceLanguageOf(file)) ++sources;
    }
    // Both refusals come before the cache is touched, so a refused repository leaves the graph of
    // the previous one in place.
    if (sources == 0) throw Failure("No JavaScript, TypeScript or Python files: the call map reads only those.");
    if (sources > mostSourceFiles) {
        throw Failure(std::to_string(sources) + " source files: too many to read for one call (the limit is " +
                      std::to_string(mostSourceFiles) + ").");
    }
    // The cache serves one root at a time. Another root starts from an empty one, so nothing read
    // from the first project is reused for a file with the same relative path in the second.
    if (!callCacheRoot || *callCacheRoot != repo.root) {
        callCache = CallGraphCache();
        callCacheRoot = repo.root;
    }
    // An agent asks again and again between edits: an unchanged project keeps its graph, with
    // neither a build nor a copy of it.
    if (!CallGraph::isCurrent(repo.root, files, callCache)) {
        // The old cache goes into the build, and the second half of the returned pair replaces it
        // together with its graph.
        callCache = CallGraph::build(repo.root, files, callCache).second;
    }
    return callCache.graph;
}

// Resolves `function` and `file` to one symbol or throws. A name matches in its qualified or its
// bare form, so a bare name that two classes share gives two candidates. No candidate is picked by
// guess: the failure lists them with their places, and `file` has to decide.
CodeSymbol MCPServer::findSymbol(const Arguments& arguments, const CallGraph& graph) {
    std::string function = functionArgument(arguments);
    std::optional<std::string> file = mcp::stringArgument(arguments, "file");
    // An empty `file` counts as not given; kept, it would be compared with the path of each
    // symbol.
    if (file && file->empty()) file.reset();

    std::vector<const CodeSymbol*> candidates;
    for (const CodeSymbol& symbol : graph.symbols) {
        if (symbol.kind == CodeSymbol::Kind::module) continue;
        if (symbol.qualifiedName() != function && symbol.name != function) continue;
        if (file && symbol.path != *file) continue;
        candidates.push_back(&symbol);
    }
    if (candidates.size() == 1) return *candidates.front();
    if (candidates.size() > 1) {
        std::vector<std::string> listed;
        for (const CodeSymbol* c : candidates) listed.push_back(located(*c));
        throw Failure("Several functions are named " + function + "; pass `file`: " + join(listed, ", "));
    }
    // The search covers the whole graph and ignores `file`, so a function asked for in the wrong
    // file can still be pointed out.
    std::vector<CodeSymbol> found = similar(graph, function);
    if (found.empty()) {
        size_t characters = graphemeCount(function);
        // The second try uses just the start of the name, which helps when the ending is wrong.
        // Below 5 characters it keeps 3, otherwise two thirds rounded down: 9 characters leave 6,
        // and 5 leave 3.
        size_t n = characters < 5 ? 3 : characters * 2 / 3;
        found = similar(graph, graphemePrefix(function, n));
    }
    std::string message = "No function named " + function + (file ? " in " + *file : "") + ".";
    if (!found.empty()) {
        std::vector<std::string> listed;
        for (const auto& s : found) listed.push_back(located(s));
        message += " Similar: " + join(listed, ", ");
    }
    throw Failure(message);
}

// The built-in graph is tried first. Without an index its failure goes straight to the caller.
// With one, CodeGraph gets a turn, and if that fails as well the first failure is the one
// reported, as it may list candidates or similar names.
std::string MCPServer::callMap(CodeGraphTool::Direction direction, const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    std::optional<std::string> file = mcp::stringArgument(arguments, "file");
    if (file && file->empty()) file.reset();
    bool indexed = CodeGraphTool::isIndexed(repo.root);
    // The built-in graph does not read such a file, so building it would bring nothing; here
    // CodeGraph's own failure reaches the caller.
    if (indexed && file && !sourceLanguageOf(*file)) return codeGraphCalls(direction, arguments, repo.root);

    std::exception_ptr failure;
    try {
        std::shared_ptr<const CallGraph> held = projectGraph(repo);
        const CallGraph& graph = *held;
        CodeSymbol symbol = findSymbol(arguments, graph);
        Json::Object answer{{"function", Json(symbol.qualifiedName())},
                            {"file", Json(symbol.path)},
                            {"line", Json(symbol.line)},
                            {"kind", Json(std::string(rawValue(symbol.kind)))}};
        Json::Array links;
        if (direction == CodeGraphTool::Direction::callers) {
            for (const CallLink& link : graph.callers(symbol)) {
                // The file and lines are where the calls stand, not where the caller is defined.
                links.push_back(Json::object({{"function", link.symbol ? mcp::displayName(*link.symbol) : link.title()},
                                              {"file", link.sitePath},
                                              {"lines", mcp::intList(link.siteLines)},
                                              {"certain", link.certain},
                                              {"how", mcp::howList(link.kinds)}}));
            }
            // This test has to stay ahead of the move below, after which links no longer holds the
            // list.
            if (links.empty()) answer["note"] = "No callers found. That does not prove nobody uses it: dynamic calls are not seen.";
            answer["callers"] = Json(std::move(links));
        } else {
            for (const CallLink& link : graph.callees(symbol)) {
                Json entry = Json::object({{"function", link.title()},
                                           {"lines", mcp::intList(link.siteLines)},
                                           {"certain", link.certain},
                                           {"how", mcp::howList(link.kinds)}});
                // An entry has either "definedIn" or "external", depending on whether the link
                // leads to a symbol in the graph.
                if (link.symbol) entry.set("definedIn", link.symbol->path + ":" + std::to_string(link.symbol->line));
                else entry.set("external", true);
                links.push_back(std::move(entry));
            }
            answer["calls"] = Json(std::move(links));
        }
        return resultText(answer);
    } catch (...) {
        if (!indexed) throw;
        // Stored so that the failure outlives this handler and can still be thrown after the
        // second attempt.
        failure = std::current_exception();
    }
    try {
        return codeGraphCalls(direction, arguments, repo.root);
    } catch (...) {
        std::rethrow_exception(failure);
    }
}

// Reads the arguments again itself, because callMap can come here without having gone through
// findSymbol. An unset locateCodeGraph has the same effect as a command that is not found.
std::string MCPServer::codeGraphCalls(CodeGraphTool::Direction direction, const Arguments& arguments,
                                      const std::string& root) {
    std::string function = functionArgument(arguments);
    std::optional<std::string> executable = locateCodeGraph ? locateCodeGraph() : std::nullopt;
    if (!executable) throw Failure("The project has a CodeGraph index, but no `codegraph` command was found.");
    std::optional<std::string> file = mcp::stringArgument(arguments, "file");
    // The command would take such a name for one of its options; the refusal is the agent's to
    // read, so it is said here rather than by the command's runner.
    for (const std::string* value : {&function, file ? &*file : nullptr}) {
        // The null entry stands for an absent `file`.
        if (value && startsWith(*value, "-")) {
            throw Failure("CodeGraph is not asked about a name that starts with \"-\": " + *value);
        }
    }
    auto calls = CodeGraphTool::calls(direction, function, file, root, *executable);
    if (!calls) throw Failure("No function named " + function + " in Tovak's call map or in CodeGraph.");
    Json answer = nodeObject(calls->target);
    answer.set("source", "CodeGraph (its own index; lines are where each function is defined)");
    Json::Array nodes;
    // If neither list is set, the answer still gets its key, with an empty array.
    const auto& list = calls->callers ? calls->callers : calls->callees;
    if (list) {
        for (const auto& node : *list) nodes.push_back(nodeObject(node));
    }
    // Outgoing calls are under "callees" here, but under "calls" when callMap answers from the
    // built-in graph.
    answer.set(direction == CodeGraphTool::Direction::callers ? "callers" : "callees", Json(std::move(nodes)));
    if (calls->ambiguous) {
        answer.set("note", "Several definitions share the name; the list is all of them together. Pass `file` to pick one.");
    }
    if (calls->truncated) answer.set("truncated", true);
    return resultText(*answer.objectPtr());
}

// The endpoint map is built anew at each call from the cached graph. Filter and title are both
// lowercased, so "USERS" finds a title that contains "/users".
std::string MCPServer::endpoints(const Arguments& arguments) {
    AIEventStore::Location repo = repository(arguments);
    std::shared_ptr<const CallGraph> held = projectGraph(repo);
    const CallGraph& graph = *held;
    EndpointMap map = EndpointMap::build({EndpointMap::Source{std::nullopt, &graph}});
    std::string filter = lowercased(mcp::stringArgument(arguments, "filter").value_or(""));
    Json::Array shown;
    for (const Endpoint& endpoint : map.endpoints) {
        if (!filter.empty() && !contains(lowercased(endpoint.title()), filter)) continue;
        // The cap comes after the filter: it counts matching endpoints, so a match far down the
        // list is still found.
        if (shown.size() == endpointsShown) break;
        Json entry = Json::object({{"endpoint", endpoint.title()},
                                   {"file", endpoint.file},
                                   {"line", endpoint.line},
                                   {"calledFrom", mcp::endpointRequests(map, endpoint, 30)}});
        if (endpoint.handler) entry.set("handler", endpoint.handler->qualifiedName());
        if (endpoint.prefixUnknown) entry.set("mountedUnderUnknownPrefix", true);
        shown.push_back(std::move(entry));
    }
    Json::Array unmatched;
    // Requests without a route are not searched by the filter. With one, "requestsWithNoRoute" is
    // an empty array and does not mean that there are none.
    if (filter.empty()) {
        for (const auto& use : map.unmatched) {
            if (unmatched.size() == unmatchedShown) break;
            unmatched.push_back(mcp::requestObject(use));
        }
    }
    return resultText(Json::Object{{"endpoints", Json(std::move(shown))}, {"requestsWithNoRoute", Json(std::move(unmatched))}});
}

} // namespace tovak
