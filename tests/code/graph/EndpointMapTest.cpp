// Routes tied to the requests that reach them: normalisation, exact and scored matches, handlers,
// callers and the endpoints a change touches.
#include "TovakCore/code/EndpointMap.h"
#include "tests/code/graph/GraphTestSupport.h"

namespace tovak::test {
namespace {

// A graph holding only the given routes and requests, one file each.
CallGraph synthetic(const std::vector<RouteDecl>& routes, const std::vector<RequestCall>& requests) {
    // Fills in the outlines by hand, without parsing any source, so a test controls each route and
    // request exactly. Both files are present even when their lists are empty. No functions are
    // declared, so requests count as made at the file's top level.
    CallGraph g;
    auto server = std::make_shared<FileOutline>();
    server->path = "server.js";
    server->routes = routes;
    auto client = std::make_shared<FileOutline>();
    client->path = "client.js";
    client->requests = requests;
    g.outlines = {{"server.js", server}, {"client.js", client}};
    return g;
}

// The empty field is the handler, which these matching tests do not need. An empty list of methods
// means that the route accepts any method.
RouteDecl route(std::vector<std::string> methods, std::string path, int line, bool prefixUnknown = false) {
    return RouteDecl{std::move(methods), std::move(path), line, std::nullopt, prefixUnknown};
}

// No method means that it is unknown. The flag based marks a request whose path may lack leading
// segments, as the cases below show.
RequestCall request(std::optional<std::string> method, std::string path, int line, bool based = false) {
    return RequestCall{std::move(method), std::move(path), line, based};
}

// Per endpoint in map order: "title <- request lines", "!" after a certain use; then "unmatched: lines".
Lines matches(const EndpointMap& map) {
    // Turns a whole map into lines that can be compared at once, such as "GET /api/a <- 11!" and
    // "unmatched: 10". Requests are named by their line only, so the cases give each one a
    // different line.
    Lines out;
    for (const Endpoint& e : map.endpoints) {
        std::string s = e.title() + " <-";
        for (const EndpointUse& u : map.usesOf(e)) s += " " + std::to_string(u.line) + (u.certain ? "!" : "");
        out.push_back(s);
    }
    std::string unmatched = "unmatched:";
    for (const EndpointUse& u : map.unmatched) unmatched += " " + std::to_string(u.line);
    out.push_back(unmatched);
    return out;
}

// The missing project name marks the graph as the main project and not a linked one.
EndpointMap mapOf(const CallGraph& g) { return EndpointMap::build({{std::nullopt, &g}}); }

TEST(EndpointMap, Normalisation) {
    struct Case {
        const char* path;
        // No value is expected when no fixed segment is left, as for "/", "/:id" or a bare host.
        std::optional<std::vector<std::string>> segments;
        bool star = false;
    };
    const std::vector<Case> cases = {
        {"https://example.com:8080/api/users/42?x=1", {{"api", "users", "42"}}},
        {"/users/{id}/", {{"users", "*"}}},
        {"*/users/*", {{"users", "*"}}, true},
        {"//api//v1/", {{"api", "v1"}}},
        {"/a/[slug]/<int:pk>/:id/x*", {{"a", "*", "*", "*", "*"}}},
        {"/Users#frag", {{"Users"}}},
        {"http://host", std::nullopt},
        {"/", std::nullopt},
        {"/:id", std::nullopt},
        {"*", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = EndpointMap::normalizedSegments(c.path);
        ASSERT_EQ(got.has_value(), c.segments.has_value()) << c.path;
        // Both sides agree that there are no segments, so there is nothing more to compare.
        if (!got) continue;
        EXPECT_EQ(got->segments, *c.segments) << c.path;
        EXPECT_EQ(got->startsWithStar, c.star) << c.path;
    }
}

TEST(EndpointMap, ExactAndScoredMatches) {
    struct Case {
        const char* what;
        std::vector<RouteDecl> routes;
        std::vector<RequestCall> requests;
        Lines expected;
    };
    // An exact match is certain only if it is the sole one. Scored matches are never certain here,
    // even when the segments agree, as in the prefix case. There, the request /api/users/42 fits
    // /users/:id with two trailing segments and /api/users/:id with three, so only the second gets
    // it. Likewise /shop/items beats /items for /api/shop/items, while /v1/items does not fit
    // because v1 is not shop. On a tie the first three routes in map order are taken.
    const std::vector<Case> cases = {
        {"one exact match is certain",
         {route({"GET"}, "/api/users/:id", 1)}, {request("GET", "/api/users/42", 10)},
         {"GET /api/users/:id <- 10!", "unmatched:"}},
        {"two exact matches are both taken, neither certain",
         {route({"GET"}, "/api/users/:id", 1), route({"GET"}, "/api/users/:name", 2)}, {request("GET", "/api/users/42", 10)},
         {"GET /api/users/:id <- 10", "GET /api/users/:name <- 10", "unmatched:"}},
        {"a route that may be mounted under a prefix is a scored match",
         {route({"GET"}, "/users/:id", 1, true), route({}, "/api/users/:id", 2, true)},
         {request("GET", "/api/users/42", 10)},
         {"GET /users/:id <-", "ANY /api/users/:id <- 10", "unmatched:"}},
        {"a based request reaches a route with more leading segments; a plain one does not",
         {route({"GET"}, "/api/shop/users", 1)}, {request("GET", "/users", 10, true), request("GET", "/users", 11)},
         {"GET /api/shop/users <- 10", "unmatched: 11"}},
        {"a request built on a variable base",
         {route({"GET"}, "/api/users", 1)}, {request("GET", "*/users", 10)},
         {"GET /api/users <- 10", "unmatched:"}},
        {"parameter-only and root paths are dropped; a root route receives nothing",
         {route({"GET"}, "/", 1)}, {request("GET", "/:id", 10), request("GET", "/", 11)},
         {"GET / <-", "unmatched:"}},
        {"methods: POST never reaches GET; no method reaches any; a route without methods takes any",
         {route({"GET"}, "/api/a", 1), route({}, "/api/b", 2)},
         {request("POST", "/api/a", 10), request(std::nullopt, "/api/a", 11), request("DELETE", "/api/b", 12)},
         {"GET /api/a <- 11!", "ANY /api/b <- 12!", "unmatched: 10"}},
        {"four equally good scored matches: the first three",
         {route({}, "/x/items", 1, true), route({}, "/y/items", 2, true), route({}, "/z/items", 3, true),
          route({}, "/w/items", 4, true)},
         {request("GET", "*/items", 10)},
         {"ANY /x/items <- 10", "ANY /y/items <- 10", "ANY /z/items <- 10", "ANY /w/items <-", "unmatched:"}},
        {"the best score wins over weaker scored matches",
         {route({}, "/items", 1, true), route({}, "/shop/items", 2, true), route({}, "/v1/items", 3, true)},
         {request("GET", "/api/shop/items", 10)},
         {"ANY /items <-", "ANY /shop/items <- 10", "ANY /v1/items <-", "unmatched:"}},
        {"scheme, host, query and fragment do not matter",
         {route({"POST"}, "/api/x", 1)}, {request("POST", "https://example.com:8080/api/x?y=1#frag", 10)},
         {"POST /api/x <- 10!", "unmatched:"}},
    };
    for (const Case& c : cases) {
        CallGraph g = synthetic(c.routes, c.requests);
        // The whole rendering is compared, so a request that turns up at a wrong route fails the
        // case as well as one that is missing.
        EXPECT_EQ(matches(mapOf(g)), c.expected) << c.what;
    }
}

TEST(EndpointMap, EmptyMaps) {
    EXPECT_TRUE(EndpointMap::empty().isEmpty());
    // The addresses are compared: empty() hands out one shared object, not a new one per call.
    EXPECT_EQ(&EndpointMap::empty(), &EndpointMap::empty());
    CallGraph nothing = synthetic({}, {});
    // Files without routes and requests count as empty, although the graph itself holds two
    // outlines.
    EXPECT_TRUE(mapOf(nothing).isEmpty());
    CallGraph onlyRequests = synthetic({}, {request("GET", "/api/x", 3)});
    EndpointMap map = mapOf(onlyRequests);
    // A request that found no route is still content, so the map is not empty.
    EXPECT_FALSE(map.isEmpty());
    ASSERT_EQ(map.unmatched.size(), 1u);
    // The flag is true here although nothing matched, so it must not be read as "a route was
    // found".
    EXPECT_TRUE(map.unmatched[0].certain);
    // Outside a function, the caller is named by the file name and a label for its top level.
    EXPECT_EQ(map.unmatched[0].caller, "client.js 顶层");
}

// The line numbers at the right are what the test below checks against: routes at 3, 6 and 7, the
// inline callback at 3 to 5 and saveItem at 8 to 11. Adding or removing a line shifts those
// expectations.
const char* serverSource =
    "import { listUsers } from './handlers';\n"  // 1
    "const app = express();\n"                  // 2
    "app.get('/api/users/:id', (req, res) => {\n"  // 3
    "  res.send(1);\n"                          // 4
    "});\n"                                     // 5
    "app.get('/api/users', listUsers);\n"       // 6
    "app.post('/api/items', saveItem);\n"       // 7
    "function saveItem(req, res) {\n"           // 8
    "  check(req);\n"                           // 9
    "  store(req);\n"                           // 10
    "}\n";                                      // 11

TEST(EndpointMap, RealFilesHandlersCallersAndChanges) {
    // The three routes cover three kinds of handler: an inline callback, a function imported from
    // this second file, and a function declared further down in the same file.
    Project backend{{"src/server.js", serverSource}, {"src/handlers.js", "export function listUsers() {}\n"}};
    Project frontend{{"web/client.ts", "fetch('/api/users/42');\nexport async function load() {\n"
                                       "  await fetch('/api/items', { method: 'POST' });\n}\n"}};
    CallGraph server = backend.build();
    CallGraph client = frontend.build();
    // The server graph is the main project and the client graph a linked one called "web", so its
    // requests have to be joined to routes across the two graphs.
    EndpointMap map = EndpointMap::build({{std::nullopt, &server}, {std::string("web"), &client}});

    // The tests below pick endpoints by index, in the order in which the routes stand in the
    // source.
    ASSERT_EQ(map.endpoints.size(), 3u);
    const Endpoint& byId = map.endpoints[0];
    EXPECT_EQ(byId.id(), "|src/server.js:3|GET|/api/users/:id");
    EXPECT_EQ(byId.title(), "GET /api/users/:id");
    ASSERT_TRUE(byId.handler);
    EXPECT_EQ(byId.handler->name, "app.get(\"/api/users/:id\")") << "the inline callback";
    ASSERT_TRUE(map.endpoints[1].handler);
    EXPECT_EQ(map.endpoints[1].handler->path, "src/handlers.js") << "an imported handler";
    ASSERT_TRUE(map.endpoints[2].handler);
    EXPECT_EQ(map.endpoints[2].handler->qualifiedName(), "saveItem");

    std::vector<EndpointUse> uses = map.usesOf(byId);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].project, std::optional<std::string>("web"));
    EXPECT_EQ(uses[0].caller, "client.ts 顶层");
    // The parts are project, file with line, method and path. The plain fetch has no method option
    // and counts as GET.
    EXPECT_EQ(uses[0].id(), "web|web/client.ts:1|GET|/api/users/42");
    std::vector<EndpointUse> items = map.usesOf(map.endpoints[2]);
    ASSERT_EQ(items.size(), 1u);
    // This request sits inside a function, so the caller is that function and not the file's top
    // level.
    EXPECT_EQ(items[0].caller, "load");
    EXPECT_TRUE(map.usesOf(map.endpoints[1]).empty());

    // Takes changed lines and gaps separately and returns the titles of the affected endpoints.
    auto touched = [&](std::vector<int> lines, std::vector<int> gaps) {
        Lines out;
        for (const Endpoint& e : map.endpointsChangedIn("src/server.js", lines, gaps)) out.push_back(e.title());
        return out;
    };
    EXPECT_EQ(touched({4}, {}), (Lines{"GET /api/users/:id"})) << "a line inside the handler's body";
    EXPECT_EQ(touched({6}, {}), (Lines{"GET /api/users"})) << "a handler in another file: the route line";
    EXPECT_EQ(touched({7}, {}), Lines{}) << "the route line of a handler defined elsewhere in the file";
    EXPECT_EQ(touched({9}, {}), (Lines{"POST /api/items"}));
    // A gap at 8 counts as outside saveItem and one at 9 as inside, whereas a changed line is
    // compared with the body directly.
    EXPECT_EQ(touched({}, {8}), Lines{}) << "a gap at the handler's first line";
    EXPECT_EQ(touched({}, {9}), (Lines{"POST /api/items"}));
    // This file only sends requests. Changing a caller does not change an endpoint.
    EXPECT_TRUE(map.endpointsChangedIn("web/client.ts", {1, 2, 3}, {}).empty());

    // The linked project's routes are never reported as changed.
    EndpointMap linked = EndpointMap::build({{std::string("api"), &server}});
    EXPECT_TRUE(linked.endpointsChangedIn("src/server.js", {4, 9}, {}).empty());
}

TEST(EndpointMap, RequestDisplayAndLabels) {
    Endpoint e;
    e.path = "/x";
    e.file = "a.js";
    e.line = 2;
    EXPECT_EQ(e.methodLabel(), "ANY");
    e.methods = {"GET", "POST"};
    EXPECT_EQ(e.methodLabel(), "GET/POST");
    // The id joins the methods with a comma, while the label uses a slash. The leading "|" follows
    // an empty project part.
    EXPECT_EQ(e.id(), "|a.js:2|GET,POST|/x");

    CallGraph g = synthetic({}, {request(std::nullopt, "*/users/*", 5)});
    EndpointMap map = mapOf(g);
    ASSERT_EQ(map.unmatched.size(), 1u);
    // For display, each star becomes an ellipsis, including the one that stands for an unknown
    // base.
    EXPECT_EQ(map.unmatched[0].path, "…/users/…");
    // An unknown method leaves its part of the id empty, hence the two bars in a row.
    EXPECT_EQ(map.unmatched[0].id(), "|client.js:5||…/users/…");
}

} // namespace
} // namespace tovak::test
