/*
 * Finds back-end routes and front-end requests in one file by matching short token patterns,
 * without building a syntax tree. Each scan wraps the token list in Tokens, which pairs the
 * brackets once, then walks forward asking it for argument ranges; pathText decides whether an
 * argument reads as a path. In the JavaScript family the receiver's name and the shape of the
 * arguments decide between a route and a request. Python takes two passes, because router prefixes
 * are gathered before the decorators that use them are read.
 */
#include "TovakCore/code/RouteScanner.h"

#include "TovakCore/base/FileIO.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/code/PythonOutliner.h"
#include "TovakCore/code/SourceLanguage.h"

#include <initializer_list>

namespace tovak {

namespace {

using Kind = SourceToken::Kind;
using Range = std::pair<int, int>; // half-open token indices

// The comparison is exact and case-sensitive, so callers change the case first where it should not
// matter.
bool oneOf(std::string_view w, std::initializer_list<std::string_view> words) {
    for (std::string_view x : words)
        if (w == x) return true;
    return false;
}

// "all" is accepted here, but callers never store it as a method: a route keeps an empty list and
// a request keeps no method.
bool isRouteMethodName(std::string_view w) {
    return oneOf(w, {"get", "post", "put", "patch", "delete", "head", "options", "all"});
}
bool isFetchFunctionName(std::string_view w) {
    return oneOf(w, {"fetch", "$fetch", "ofetch", "useFetch", "useSWR", "useSWRImmutable", "ky"});
}
// "ky" is a fetch name as well. A bare ky("/x") therefore counts as a fetch and is not based,
// while ky.get("/x") is judged by its receiver and is based.
bool isClientObjectName(std::string_view w) {
    return oneOf(w, {"axios", "request", "http", "client", "api", "$http", "$axios", "ky", "instance", "service",
                     "fetcher", "httpClient", "apiClient", "superagent", "got"});
}
bool isRouterObjectName(std::string_view w) {
    return oneOf(w, {"app", "router", "server", "route", "routes", "r", "fastify", "koa", "express", "apiRouter"});
}
bool isRouteHandlerExport(std::string_view w) {
    return oneOf(w, {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"});
}
bool isMemberModifier(std::string_view w) {
    return oneOf(w, {"async", "public", "private", "protected", "static", "readonly"});
}

// The token reading shared by both scanners.
class Tokens {
public:
    // Only a reference to the tokens is kept, so the list must outlive this object and stay
    // unchanged, or partner_ no longer fits it.
    explicit Tokens(const std::vector<SourceToken>& tokens) : t_(tokens), n_(static_cast<int>(tokens.size())) {
        // Brackets pair whatever their kinds: the same answer as counting depth from each opener.
        partner_.assign(tokens.size(), -1);
        std::vector<int> open;
        for (int i = 0; i < n_; ++i) {
            if (isOpening(i)) open.push_back(i);
            else if (isClosing(i) && !open.empty()) {
                // Only the opener records its partner. Closers, stray or matched, and openers that
                // never close stay at -1.
                partner_[open.back()] = i;
                open.pop_back();
            }
        }
    }

    int size() const { return n_; }
    const SourceToken& operator[](int i) const { return t_[i]; }
    bool in(int i) const { return i >= 0 && i < n_; }
    bool isPunct(std::string_view text, int i) const { return in(i) && t_[i].kind == Kind::punct && t_[i].text == text; }
    bool isIdentifier(int i) const { return in(i) && t_[i].kind == Kind::identifier; }
    bool isIdentifier(int i, std::string_view text) const { return isIdentifier(i) && t_[i].text == text; }
    bool isString(int i) const { return in(i) && t_[i].kind == Kind::string; }
    // The kind test matters: a string literal whose text is "(" must not count as a bracket.
    bool isOpening(int i) const {
        return in(i) && t_[i].kind == Kind::punct && (t_[i].text == "(" || t_[i].text == "[" || t_[i].text == "{");
    }
    bool isClosing(int i) const {
        return in(i) && t_[i].kind == Kind::punct && (t_[i].text == ")" || t_[i].text == "]" || t_[i].text == "}");
    }

    // Gives nothing for an index out of range, for a token that is not an opener, and for an
    // opener that is never closed.
    std::optional<int> matchingCloseIndex(int i) const {
        if (!in(i) || partner_[i] < 0) return std::nullopt;
        return partner_[i];
    }

    // Splits at the commas directly inside the bracket at i. For ( a , [ b , c ] ) with the opener
    // at 0, the ranges are {1,2} and {3,8}. Nothing means the bracket has no partner, while an
    // empty list means it holds no arguments.
    std::optional<std::vector<Range>> argumentRanges(int i) const {
        auto close = matchingCloseIndex(i);
        if (!close) return std::nullopt;
        std::vector<Range> ranges;
        if (*close == i + 1) return ranges;
        int start = i + 1;
        for (int k = i + 1; k < *close; ++k) {
            // Jumping to the partner hides the commas of nested brackets; the loop's own increment
            // then steps past the closer.
            if (isOpening(k) && partner_[k] > k) {
                k = partner_[k];
                continue;
            }
            if (isPunct(",", k)) {
                ranges.emplace_back(start, k);
                start = k + 1;
            }
        }
        // A trailing comma leaves start at the closer, so it adds no empty last argument. Two
        // commas in a row do give an empty range, which is why callers compare first with second
        // before reading a token.
        if (*close > start) ranges.emplace_back(start, *close);
        return ranges;
    }

    // Finds the "(" of a call whose callee ends just before j, looking past type arguments, so
    // get<User>("/x") is read like get("/x"). The "<" must close within 40 tokens, itself
    // included, and "(" must follow at once.
    std::optional<int> callOpenIndex(int j) const {
        if (isPunct("(", j)) return j;
        if (!isPunct("<", j)) return std::nullopt;
        int depth = 0;
        for (int k = j; k <= j + 39 && k < n_; ++k) {
            if (isPunct("<", k)) ++depth;
            else if (isPunct(">", k)) {
                if (--depth == 0) {
                    if (isPunct("(", k + 1)) return k + 1;
                    return std::nullopt;
                }
            } else if (k > j && (isPunct(";", k) || isPunct("{", k) || isPunct("=>", k) || isPunct("(", k))) {
                // These tokens suggest that the "<" was a comparison, so the search gives up
                // instead of running on to an unrelated ">".
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Accepts both key: "text" and key="text", so it serves object literals and Python keyword
    // arguments alike. It does not track depth: the first match in the range wins, even inside a
    // nested bracket, and a key whose value does not start with a string is passed over.
    std::optional<std::string> stringProperty(std::string_view key, Range r) const {
        for (int k = r.first; k + 2 < r.second; ++k)
            if (isIdentifier(k, key) && (isPunct(":", k + 1) || isPunct("=", k + 1)) && isString(k + 2))
                return t_[k + 2].text;
        return std::nullopt;
    }

    // Returns the whole value expression rather than a single token. In { url: base + f(a, b),
    // method: "post" } the value of url is base + f(a, b), since the comma inside the call is at
    // depth 1.
    std::optional<Range> propertyValueRange(std::string_view key, Range r) const {
        for (int k = r.first; k + 1 < r.second; ++k) {
            if (!isIdentifier(k, key) || !isPunct(":", k + 1)) continue;
            int start = k + 2;
            int depth = 0;
            int end = start;
            for (; end < r.second; ++end) {
                if (isOpening(end)) ++depth;
                else if (isClosing(end)) {
                    // A closer at depth 0 belongs to the bracket around the property, so the value
                    // ends before it.
                    if (depth == 0) break;
                    --depth;
                } else if (depth == 0 && isPunct(",", end)) {
                    break;
                }
            }
            return Range{start, end};
        }
        return std::nullopt;
    }

private:
    const std::vector<SourceToken>& t_;
    int n_;
    // Index of the matching closer for each closed opener, and -1 everywhere else.
    std::vector<int> partner_;
};

std::optional<std::string> pathText(const Tokens& t, Range r) {
    std::string text;
    bool sawString = false;
    bool starSinceString = false;
    for (int k = r.first; k < r.second; ++k) {
        const SourceToken& tok = t[k];
        if (tok.kind == Kind::punct && oneOf(tok.text, {"+", "(", ")", "`"})) continue;
        if (tok.kind == Kind::string) {
            text += tok.text;
            sawString = true;
            starSinceString = false;
            continue;
        }
        if (!starSinceString) {
            text += "*";
            starSinceString = true;
        }
    }
    // With no literal piece the text would be a bare star, which says nothing about the path.
    if (!sawString) return std::nullopt;
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string trimmed = text.substr(b, e - b);
    // This test keeps lookups such as map.get("id") from passing as routes or requests, because
    // callers treat a missing path as no match.
    if (startsWith(trimmed, "/") || startsWith(trimmed, "*/") || startsWith(trimmed, "http://") ||
        startsWith(trimmed, "https://"))
        return trimmed;
    return std::nullopt;
}

// Tells a route declaration from a request when both look like x.get("/path", ...). A declaration
// needs a handler after the path, so even app.get("/x") with one argument is taken as a request.
bool isRouterReceiver(const Tokens& t, const std::string& name, const std::vector<Range>& args) {
    if (isRouterObjectName(name) || endsWith(name, "Router") || endsWith(name, "router")) return args.size() >= 2;
    if (isClientObjectName(name)) return false;
    std::string lower = lowercased(name);
    // Client-like endings are ruled out before the arguments are looked at, so
    // userService.get("/x", async () => ...) stays a request.
    for (std::string_view ending : {"api", "client", "http", "request", "service"})
        if (endsWith(lower, ending)) return false;
    if (args.size() < 2) return false;
    // An unfamiliar receiver counts as a router only if its second argument opens like an inline
    // function: users.get("/x", async ...) is a route, users.get("/x", { ... }) is a request.
    int first = args[1].first;
    if (first >= args[1].second) return false;
    const SourceToken& tok = t[first];
    if (tok.kind == Kind::identifier) return tok.text == "async" || tok.text == "function";
    if (tok.kind == Kind::punct) return tok.text == "(";
    return false;
}

// Walks from j over further decorators and modifiers to the member's name. From @HttpCode(200)
// async findOne( it returns "findOne". A name not followed by "(" or "<" is no method and gives
// nothing.
std::optional<std::string> decoratedMemberName(const Tokens& t, int j) {
    int k = j;
    while (t.in(k)) {
        if (t.isPunct("@", k)) {
            ++k;
            if (t.isIdentifier(k)) {
                ++k;
                if (t.isPunct("(", k)) {
                    auto close = t.matchingCloseIndex(k);
                    if (!close) return std::nullopt;
                    k = *close + 1;
                }
            }
            continue;
        }
        if (t.isIdentifier(k) && isMemberModifier(t[k].text)) {
            ++k;
            continue;
        }
        if (t.isIdentifier(k)) {
            if (t.isPunct("(", k + 1) || t.isPunct("<", k + 1)) return t[k].text;
            return std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Derives routes from where the file lies. The path src/app/(shop)/users/[id]/route.ts with an
// exported GET gives GET /users/[id], and pages/api/users/index.ts gives /api/users for any
// method.
std::vector<RouteDecl> fileRoutes(std::string_view path, const std::vector<ExportedFunction>& exports) {
    std::vector<RouteDecl> routes;
    std::vector<std::string> parts = splitNonEmpty(path, '/');
    if (parts.empty()) return routes;
    const std::string& file = parts.back();
    size_t dot = file.rfind('.');
    // A name whose only dot is its first character is kept whole, so the stem is never empty.
    std::string stem = (dot == std::string::npos || dot == 0) ? file : file.substr(0, dot);
    const int last = static_cast<int>(parts.size()) - 1;
    int app = -1, pages = -1;
    // Only directories are examined, and the last one of each name wins, so an outer folder called
    // "app" does not lengthen the route.
    for (int k = 0; k < last; ++k) {
        if (parts[k] == "app") app = k;
        if (parts[k] == "pages") pages = k;
    }
    if (stem == "route" && app >= 0) {
        std::vector<std::string> segments;
        for (int k = app + 1; k < last; ++k) {
            const std::string& p = parts[k];
            // Directories in parentheses or starting with "@" organise files without being part of
            // the URL.
            if (startsWith(p, "(") && endsWith(p, ")")) continue;
            if (startsWith(p, "@")) continue;
            segments.push_back(p);
        }
        std::string routePath = "/" + join(segments, "/");
        for (const auto& [name, line] : exports)
            if (isRouteHandlerExport(name)) routes.push_back({{name}, routePath, line, name, false});
        return routes;
    }
    // "api" must be a directory here, not the file itself. Exports are not consulted, so the
    // methods stay open, the handler is unset and the line is 1.
    if (pages >= 0 && pages + 1 < last && parts[pages + 1] == "api") {
        std::vector<std::string> segments(parts.begin() + pages + 1, parts.begin() + last);
        if (stem != "index") segments.push_back(stem);
        routes.push_back({{}, "/" + join(segments, "/"), 1, std::nullopt, false});
    }
    return routes;
}

} // namespace

// The bounds index the whole token list, and end must not exceed its size, because pathText reads
// tokens without a bounds check.
std::optional<std::string> routePathText(const std::vector<SourceToken>& tokens, size_t begin, size_t end) {
    Tokens t(tokens);
    return pathText(t, {static_cast<int>(begin), static_cast<int>(end)});
}

// The result starts with a slash, and one slash is dropped where the parts meet: "api/" and
// "users" give "/api/users". With an empty path the prefix is kept as it is, or "/" if that is
// empty too.
std::string joinRoutePath(std::string_view prefix, std::string_view path) {
    std::string p(prefix);
    if (!p.empty() && p[0] != '/') p.insert(p.begin(), '/');
    if (path.empty()) return p.empty() ? "/" : p;
    std::string q(path);
    if (q[0] != '/') q.insert(q.begin(), '/');
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p + q;
}

JavaScriptEndpoints scanJavaScriptEndpoints(const std::vector<SourceToken>& tokens, std::string_view path,
                                            const std::vector<ExportedFunction>& exports) {
    JavaScriptEndpoints result;
    result.routes = fileRoutes(path, exports);
    Tokens t(tokens);
    const int n = t.size();
    // Prefix of the latest @Controller, applied until the next one. While it is unset, method
    // decorators are ignored.
    std::optional<std::string> controllerPrefix;
    int i = 0;
    while (i < n) {
        if (t.isPunct("@", i) && i + 2 < n && t.isIdentifier(i + 1) && t.isPunct("(", i + 2)) {
            const std::string& name = t[i + 1].text;
            auto ranges = t.argumentRanges(i + 2);
            std::vector<Range> args = ranges ? *ranges : std::vector<Range>{};
            std::optional<std::string> literal;
            // Only an argument that is exactly one string token counts as a literal; a
            // concatenation or an object does not.
            if (!args.empty() && args[0].second - args[0].first == 1 && t.isString(args[0].first))
                literal = t[args[0].first].text;
            // No arguments means an empty prefix. An argument that is not a plain string clears
            // the prefix, so the methods below yield no routes instead of wrong paths.
            if (name == "Controller") {
                if (literal) controllerPrefix = literal;
                else if (args.empty()) controllerPrefix = std::string();
                else controllerPrefix.reset();
            } else if (isRouteMethodName(lowercased(name)) && beginsWithUppercase(name) && controllerPrefix) {
                // The capital is required, so @Get counts and @get does not. @Controller("users")
                // followed by @Get(":id") gives GET /users/:id.
                RouteDecl route;
                if (name != "All") route.methods = {uppercased(name)};
                route.path = joinRoutePath(*controllerPrefix, literal ? *literal : "");
                route.line = t[i].line;
                auto close = t.matchingCloseIndex(i + 2);
                // Starts after this decorator's closer, because other decorators may stand between
                // it and the method.
                route.handler = decoratedMemberName(t, (close ? *close : i) + 1);
                route.prefixUnknown = true;
                result.routes.push_back(std::move(route));
            }
            // Advancing by one token leaves the decorator's arguments to be scanned for calls as
            // well.
            ++i;
            continue;
        }
        if (t.isIdentifier(i) && i + 1 < n) {
            const std::string& word = t[i].text;
            // The receiver is the single identifier before the dot: a.b.get("/x") is judged by b,
            // and make().get("/x") does not match here.
            if (isRouteMethodName(word) && i >= 2 && (t.isPunct(".", i - 1) || t.isPunct("?.", i - 1)) &&
                t.isIdentifier(i - 2))
                if (auto open = t.callOpenIndex(i + 1)) {
                    auto ranges = t.argumentRanges(*open);
                    if (ranges && !ranges->empty())
                        if (auto routePath = pathText(t, (*ranges)[0])) {
                            const std::string& receiver = t[i - 2].text;
                            if (isRouterReceiver(t, receiver, *ranges)) {
                                RouteDecl route;
                                if (word != "all") route.methods = {uppercased(word)};
                                route.path = *routePath;
                                route.line = t[i].line;
                                // The last argument is taken as the handler, after any middleware.
                                // It is named only when it is a plain or dotted name: users.list
                                // gives "list", an inline function gives none.
                                Range lastArg = ranges->back();
                                bool reference = lastArg.second > lastArg.first;
                                for (int k = lastArg.first; k < lastArg.second; ++k)
                                    if (!t.isIdentifier(k) && !t.isPunct(".", k)) reference = false;
                                if (reference) route.handler = t[lastArg.second - 1].text;
                                // These three names are taken as the root application; another
                                // router may be mounted under a prefix.
                                route.prefixUnknown = !(receiver == "app" || receiver == "server" || receiver == "fastify");
                                result.routes.push_back(std::move(route));
                            } else {
                                RequestCall request;
                                if (word != "all") request.method = uppercased(word);
                                request.path = *routePath;
                                request.line = t[i].line;
                                request.based = receiver != "axios";
                                result.requests.push_back(std::move(request));
                            }
                            // Moves on past the method name and the token after it but not past
                            // the arguments, so a fetch inside an inline handler is still found.
                            i += 2;
                            continue;
                        }
                }
            auto open = t.callOpenIndex(i + 1);
            if (!open) {
                ++i;
                continue;
            }
            // After a plain dot the word is a member of something else, so cache.fetch("/x") is
            // not read as the global fetch.
            if (i > 0 && t.isPunct(".", i - 1)) {
                ++i;
                continue;
            }
            auto ranges = t.argumentRanges(*open);
            if (!ranges || ranges->empty()) {
                ++i;
                continue;
            }
            const std::vector<Range>& args = *ranges;
            // A leading brace marks the axios({ url: ..., method: ... }) form, where the path is a
            // property and not the first argument.
            const bool startsWithBrace = args[0].first < args[0].second && t.isPunct("{", args[0].first);
            const bool fetchName = isFetchFunctionName(word);
            const bool clientName = isClientObjectName(word);
            std::optional<std::string> requestPath;
            if ((fetchName || clientName) && !startsWithBrace) requestPath = pathText(t, args[0]);
            if (requestPath) {
                RequestCall request;
                // One argument means GET. With more, a method string in the second decides;
                // failing that, hooks starting with "use" are GET, and fetch("/x", options) keeps
                // its method unset because options may hold one.
                if (args.size() == 1) request.method = "GET";
                else if (auto m = t.stringProperty("method", args[1])) request.method = uppercased(*m);
                else if (startsWith(word, "use")) request.method = "GET";
                request.path = *requestPath;
                request.line = t[i].line;
                request.based = !fetchName;
                result.requests.push_back(std::move(request));
            } else if (clientName && startsWithBrace) {
                if (auto url = t.propertyValueRange("url", args[0]))
                    if (auto urlPath = pathText(t, *url)) {
                        RequestCall request;
                        auto m = t.stringProperty("method", args[0]);
                        // The object form falls back to GET when it shows no string method.
                        request.method = m ? uppercased(*m) : std::string("GET");
                        request.path = *urlPath;
                        request.line = t[i].line;
                        request.based = word != "axios";
                        result.requests.push_back(std::move(request));
                    }
            }
            ++i;
            continue;
        }
        ++i;
    }
    return result;
}

// The first pass covers the whole file, so if a router name is assigned twice, the last recorded
// prefix applies to every decorator using that name.
std::vector<RouteDecl> scanPythonRoutes(const std::vector<SourceToken>& tokens, std::string_view path) {
    Tokens t(tokens);
    const int n = t.size();
    std::map<std::string, std::string> prefixes;
    // Starts at 2 because the pattern name = APIRouter( looks back two tokens from the call.
    for (int i = 2; i < n; ++i) {
        if (!(t.isIdentifier(i, "APIRouter") || t.isIdentifier(i, "Blueprint"))) continue;
        if (!t.isPunct("=", i - 1) || !t.isIdentifier(i - 2) || !t.isPunct("(", i + 1)) continue;
        auto args = t.argumentRanges(i + 1);
        if (!args || args->empty()) continue;
        // One span over all arguments lets the keyword stand in any position.
        Range span{args->front().first, args->back().second};
        auto prefix = t.stringProperty("prefix", span);
        if (!prefix) prefix = t.stringProperty("url_prefix", span);
        prefixes[t[i - 2].text] = prefix ? *prefix : std::string();
    }

    std::vector<RouteDecl> routes;
    const bool djangoFile = lastPathComponent(path) == "urls.py";
    for (int j = 0; j < n; ++j) {
        // Matches @variable.method( only; a longer dotted name before the bracket is not a route
        // here.
        if (t.isPunct("@", j) && j + 4 < n && t.isIdentifier(j + 1) && t.isPunct(".", j + 2) && t.isIdentifier(j + 3) &&
            t.isPunct("(", j + 4)) {
            auto args = t.argumentRanges(j + 4);
            if (!args || args->empty()) continue;
            auto routePath = pathText(t, args->front());
            if (!routePath) continue;
            const std::string& variable = t[j + 1].text;
            std::string name = lowercased(t[j + 3].text);
            RouteDecl route;
            if (isRouteMethodName(name)) {
                if (name != "all") route.methods = {uppercased(t[j + 3].text)};
            } else if (name == "route" || name == "api_route") {
                // Reads methods=["GET", "POST"] from the arguments after the path. Without that
                // keyword, route means GET, while api_route keeps an empty list. A keyword holding
                // no string literal also leaves the list empty.
                bool found = false;
                for (size_t a = 1; a < args->size(); ++a) {
                    auto [begin, end] = (*args)[a];
                    int k = begin;
                    while (k < end && !t.isIdentifier(k, "methods")) ++k;
                    if (k >= end) continue;
                    found = true;
                    for (++k; k < end; ++k)
                        if (t.isString(k)) route.methods.push_back(uppercased(t[k].text));
                }
                if (!found && name == "route") route.methods = {"GET"};
            } else {
                continue;
            }
            auto prefix = prefixes.find(variable);
            // With router = APIRouter(prefix="/users"), @router.get("/{id}") becomes /users/{id}.
            // An unrecorded variable adds no prefix.
            route.path = joinRoutePath(prefix != prefixes.end() ? prefix->second : std::string(), *routePath);
            auto close = t.matchingCloseIndex(j + 4);
            // The next def is the handler, which skips stacked decorators and async. Stopping at
            // class keeps a later class's method from being taken.
            for (int k = (close ? *close : j) + 1; k < n; ++k) {
                if (t.isIdentifier(k, "class")) break;
                if (t.isIdentifier(k, "def") && t.isIdentifier(k + 1)) {
                    route.handler = t[k + 1].text;
                    break;
                }
            }
            route.line = t[j].line;
            route.prefixUnknown = variable != "app";
            routes.push_back(std::move(route));
            continue;
        }
        if (djangoFile && t.isIdentifier(j, "path") && t.isPunct("(", j + 1) && !(j > 0 && t.isPunct(".", j - 1))) {
            auto args = t.argumentRanges(j + 1);
            if (!args || args->size() < 2) continue;
            auto [fb, fe] = (*args)[0];
            // The path must be one string token, so a computed first argument is skipped.
            if (fe - fb != 1 || !t.isString(fb)) continue;
            std::vector<std::string> names;
            for (int k = (*args)[1].first; k < (*args)[1].second; ++k)
                if (t.isIdentifier(k)) names.push_back(t[k].text);
            // include(...) mounts another URL list under this path and is not an endpoint itself.
            if (!names.empty() && names.front() == "include") continue;
            RouteDecl route;
            route.path = "/" + t[fb].text;
            route.line = t[j].line;
            if (!names.empty()) {
                // For UserView.as_view() the names are UserView and as_view, so the class before
                // as_view is the handler; for views.user_list it is user_list.
                if (names.back() != "as_view") route.handler = names.back();
                else if (names.size() >= 2) route.handler = names[names.size() - 2];
            }
            route.prefixUnknown = true;
            routes.push_back(std::move(route));
        }
    }
    return routes;
}

} // namespace tovak
