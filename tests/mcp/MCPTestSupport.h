#pragma once
// An MCP server in the test process with a clock and an opener of the test's own, and the calls a
// client would send it.
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/mcp/MCPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tovak {
inline void PrintTo(const Json& value, std::ostream* out) { *out << value.data(); }
} // namespace tovak

namespace tovak::test {

struct OpenedLink {
    std::string url;
    std::optional<SharedAppState> app;
};

struct ToolAnswer {
    std::string text;
    bool isError = false;
    // The text read back as JSON (nothing when it is a sentence).
    std::optional<Json> json() const { return Json::parse(text); }
};

// A server whose opener records what it was asked to open instead of opening anything.
class TestServer {
public:
    explicit TestServer(std::string workingDirectory, std::optional<std::string> settings = std::nullopt)
        : server(std::move(settings), std::move(workingDirectory), [this] { return tick ? tick() : clock; },
                 [this](const std::string& url, const std::optional<SharedAppState>& app) -> std::optional<std::string> {
                     opened.push_back({url, app});
                     return openFailure;
                 }) {
        server.locateCodeGraph = [this] { return codeGraph; };
    }

    // The JSON-RPC reply to one request line, parsed.
    std::optional<Json> request(const Json& message) {
        auto reply = server.handle(message.data());
        if (!reply) return std::nullopt;
        return Json::parse(*reply);
    }

    ToolAnswer call(const std::string& tool, const Json::Object& arguments = {}) {
        auto reply = request(Json::object({{"jsonrpc", "2.0"},
                                           {"id", ++nextId},
                                           {"method", "tools/call"},
                                           {"params", Json::object({{"name", tool}, {"arguments", Json(arguments)}})}}));
        EXPECT_TRUE(reply);
        if (!reply) return {};
        const Json* result = reply->find("result");
        EXPECT_TRUE(result) << reply->data();
        if (!result) return {};
        EXPECT_EQ(result->objectPtr()->size(), 2u) << "only content and isError";
        const Json* content = result->find("content");
        EXPECT_TRUE(content && content->isArray() && content->arrayPtr()->size() == 1);
        ToolAnswer answer;
        answer.text = content->arrayPtr()->at(0).stringAt("text").value_or("");
        EXPECT_EQ(content->arrayPtr()->at(0).stringAt("type"), std::optional<std::string>("text"));
        answer.isError = result->boolAt("isError").value_or(false);
        return answer;
    }

    double clock = 1735689600;
    std::function<double()> tick; // when set, the clock the server reads
    std::vector<OpenedLink> opened;
    std::optional<std::string> openFailure;
    std::optional<std::string> codeGraph;
    MCPServer server;

private:
    int nextId = 0;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

inline Json::Object repoArgument(const std::string& path) { return Json::Object{{"repo", Json(path)}}; }

} // namespace tovak::test
