/*
 * Holds the fixed table of tools and turns it into the JSON list that a client reads to learn what
 * it can call. Each table row gives a tool's name, its description, its arguments and whether it
 * only reads; toolList walks the rows and builds an input schema and annotations for each. The
 * table is built on first use and does not change afterwards, while the JSON is made anew on every
 * call. The repository argument is added to every schema in one place and so does not appear in
 * the rows.
 */
#include "TovakCore/mcp/MCPServer.h"

namespace tovak {

namespace {

// One argument of a tool. The type is a JSON Schema type name and is copied into the schema as it
// stands, so it has to be a valid one, such as "string" or "integer".
struct Argument {
    const char* name;
    const char* type;
    const char* description;
};

// One row of the table. Each name in required has to match the name of an entry in arguments,
// since the two lists are written to the schema separately and nothing here compares them.
struct Tool {
    const char* name;
    const char* description;
    std::vector<Argument> arguments;
    std::vector<const char*> required;
    bool readOnly;
};

// Added to every tool by toolList and never listed as required, so a row must not declare its own
// "repo": toolList would overwrite it.
const Argument repoArgument{"repo", "string",
                            "Repository path. Optional: defaults to the current directory, else the project open in Tovak."};
// Shared by the callers and callees rows, so that both describe the function and file arguments in
// the same words.
const Argument functionArgument{"function", "string", "Function name, or Class.method."};
const Argument fileArgument{"file", "string",
                            "File that defines it, relative to the repository root. Needed only when several functions "
                            "share the name."};

const std::vector<Tool>& tools() {
    // A function-local static is initialised once, on the first call, even when threads race for
    // it; later calls return the same rows. The fields of a row are given by position: name,
    // description, arguments, required names, read-only flag.
    static const std::vector<Tool> list = {
        {"list_review_comments",
         "The user's review comments on the current changes: file, lines, the diff lines they refer to, and what to "
         "change. Fix them, then call mark_comment_addressed for each.",
         {{"include_outdated", "boolean", "Also list notes whose lines changed since (default false)."}},
         {},
         true},
        {"mark_comment_addressed",
         "Tell the user you dealt with a review comment. It shows as \"AI 说已处理\" with your note; the user "
         "confirms it.",
         {{"id", "string", "The comment id from list_review_comments."},
          {"note", "string", "One short sentence: what you changed."}},
         {"id", "note"},
         false},
        {"review_status",
         "What is waiting for the user's review: changed files (staged / not staged), hunks not looked at yet, and the "
         "latest AI turn.",
         {},
         {},
         true},
        {"recent_decisions",
         "The user's latest review decisions: which changes they accepted or rejected, with the reason when they gave "
         "one. Use it to learn what they do not want.",
         {{"limit", "integer", "How many, newest last (default 20, at most 200)."}},
         {},
         true},
        {"show_in_tovak",
         "Open a file's change in Tovak at a line, so the user can look at it.",
         {{"path", "string", "File path relative to the repository root."},
          {"line", "integer", "Line number (optional)."}},
         {"path"},
         false},
        {"callers",
         "Who calls a function in this repository: each calling function with file and lines. JavaScript, TypeScript "
         "and Python are read by Tovak (names followed through imports, re-exports, aliases and `this` / `self` "
         "members; `certain: false` means matched by method name only); other languages come from CodeGraph when the "
         "project has a CodeGraph index.",
         {functionArgument, fileArgument},
         {"function"},
         true},
        {"callees",
         "What a function calls: functions in this repository (with where they are defined) and outside packages. "
         "Other languages than JavaScript, TypeScript and Python come from CodeGraph when the project has a CodeGraph "
         "index.",
         {functionArgument, fileArgument},
         {"function"},
         true},
        {"endpoints",
         "The back end's routes (Express, Koa, NestJS, Next.js, FastAPI, Flask, Django) with the front-end requests "
         "(fetch, axios, wrappers like api.get) that reach each, and requests no route matched. `certain: false` means "
         "only the end of the path matched (a base URL or a mount prefix in between).",
         {{"filter", "string", "Only endpoints whose method and path contain this text (optional)."}},
         {},
         true},
        {"change_impact",
         "What the uncommitted changes (staged and not, against HEAD) do to calls in JavaScript, TypeScript and "
         "Python: removed or renamed functions still called by the old name, functions whose new parameters some "
         "calls do not fit, who calls each changed function, and for a changed route handler (Express, NestJS, "
         "Next.js, FastAPI, Flask, Django) which front-end requests reach it. Run it before you finish.",
         {{"paths", "array", "Only these files (relative to the repository root). Optional: all changed files."}},
         {},
         true},
    };
    return list;
}

Json property(const Argument& argument) {
    Json out = Json::object({{"type", argument.type}, {"description", argument.description}});
    // An array also needs the type of its elements, and this code supports arrays of strings only.
    // An array of anything else would need a further field in Argument.
    if (std::string_view(argument.type) == "array") out.set("items", Json::object({{"type", "string"}}));
    return out;
}

} // namespace

Json MCPServer::toolList() {
    Json::Array list;
    for (const Tool& tool : tools()) {
        // For the callers row this yields the properties "function", "file" and "repo" with
        // "function" required. A row without arguments, such as review_status, still gets "repo"
        // and an empty required array.
        Json::Object properties;
        for (const Argument& argument : tool.arguments) properties[argument.name] = property(argument);
        properties[repoArgument.name] = property(repoArgument);
        Json::Array required;
        for (const char* name : tool.required) required.emplace_back(name);
        list.push_back(Json::object({
            {"name", tool.name},
            {"description", tool.description},
            {"inputSchema",
             Json::object({{"type", "object"}, {"properties", Json(std::move(properties))}, {"required", Json(std::move(required))}})},
            {"annotations",
             Json::object({{"readOnlyHint", tool.readOnly}, {"destructiveHint", false}, {"openWorldHint", false}})},
        }));
    }
    return Json(std::move(list));
}

} // namespace tovak
