#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovakCore/code/Tokenizer.h"

namespace tovak {

// One back-end route declared in a file.
struct RouteDecl {
    std::vector<std::string> methods; // upper-case; empty means any method
    std::string path;                 // parameters in their source form (:id, {id}, <int:id>, [id])
    int line = 0;
    std::optional<std::string> handler;
    bool prefixUnknown = false; // the route may be mounted under a prefix this file does not show
    bool operator==(const RouteDecl&) const = default;
};

// One front-end request sent from a file.
struct RequestCall {
    std::optional<std::string> method; // upper-case, absent when it cannot be told
    std::string path;                  // literal pieces joined, each run of other tokens as "*"
    int line = 0;
    bool based = false; // sent through a client object that may put a base URL in front
    bool operator==(const RequestCall&) const = default;
};

struct JavaScriptEndpoints {
    std::vector<RouteDecl> routes;
    std::vector<RequestCall> requests;
};

// A file's exported top-level function: its name and line.
using ExportedFunction = std::pair<std::string, int>;

// Routes (router calls, decorated controllers, file-location routes) and requests of one file of the
// JavaScript family. `exports` are the file's exported top-level functions in definition order.
JavaScriptEndpoints scanJavaScriptEndpoints(const std::vector<SourceToken>& tokens, std::string_view path,
                                            const std::vector<ExportedFunction>& exports);

// Route decorators and, in files named urls.py, path(...) entries of one Python file.
std::vector<RouteDecl> scanPythonRoutes(const std::vector<SourceToken>& tokens, std::string_view path);

// The path text of an argument: literal pieces joined, each run of other tokens one "*"; nothing
// unless it starts with "/", "*/", "http://" or "https://".
std::optional<std::string> routePathText(const std::vector<SourceToken>& tokens, size_t begin, size_t end);

// A prefix and a path joined into one path ("users" + ":id" gives "/users/:id").
std::string joinRoutePath(std::string_view prefix, std::string_view path);

} // namespace tovak
