// The server's message handling, its line transport and the repository choice that every tool
// shares.
#include "MCPTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace tovak::test {
namespace {

// Checks a JSON-RPC server at three levels: single messages given to its handler, the tool list
// and the repository choice behind tool calls, and whole byte streams sent through pipes. Most
// message checks are tables whose expected replies are parsed and compared as values, so member
// order is free. The stream checks run the serving loop on the calling thread while one thread
// feeds it and another drains it, and they rely on closing pipe ends to finish. The parse error
// text is shared by the message and stream checks; its id is null, as it names no request.
const std::string parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

TEST(MCPServer, MessagesAndTheirReplies) {
    TempDir folder;
    TestServer t(folder.path());
    struct Case {
        std::string message;
        std::optional<std::string> reply; // compact JSON, or no reply
    };
    // The "id" member decides whether a request is answered: without one nothing comes back, while
    // an id of null, text or an object is echoed as it came. A response has an id too, but its
    // result or error keeps it from being answered. With an id but a missing or non-text method,
    // the error names an empty method. An unknown tool is a normal result with isError set, not a
    // JSON-RPC error.
    const Case cases[] = {
        {"   ", parseError},
        {"not json", parseError},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", parseError},
        {"42", parseError},
        {"\"ping\"", parseError},
        {"null", parseError},
        {"{\"id\":1,\"method\":\"ping\"} trailing", parseError},
        {"{}", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", std::nullopt},
        // Responses to something the server never asked for are not answered either.
        {R"({"jsonrpc":"2.0","id":7,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"no"}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":"a/b","method":"ping","params":[1]})", R"({"id":"a/b","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":{"x":[1]},"method":"ping"})", R"({"id":{"x":[1]},"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications/initialized"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":4})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":4,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":5,"method":5})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"PING"})", R"({"error":{"code":-32601,"message":"Method not found: PING"},"id":6,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{}})",
         R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
        {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"nope","arguments":[1]}})",
         R"({"id":10,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: nope","type":"text"}],"isError":true}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto reply = t.server.handle(c.message);
        // ASSERT ends the test on a mismatch, because the comparison below dereferences both
        // optionals.
        ASSERT_EQ(reply.has_value(), c.reply.has_value()) << reply.value_or("");
        if (!reply) continue;
        // Member order carries no meaning: compare as values.
        EXPECT_EQ(*Json::parse(*reply), *Json::parse(*c.reply)) << *reply;
        // The transport ends a message at a line feed, so one inside a reply would split it in
        // two.
        EXPECT_EQ(reply->find('\n'), std::string::npos);
    }
}

TEST(MCPServer, InitializeNegotiatesTheVersion) {
    TempDir folder;
    TestServer t(folder.path());
    struct Case {
        Json params;
        std::string version;
    };
    // The first four versions are accepted and echoed. 2024-10-07 is not among them, and like a
    // number in place of text or no version at all it yields 2025-11-25.
    const Case cases[] = {
        {Json::object({{"protocolVersion", "2025-06-18"}}), "2025-06-18"},
        {Json::object({{"protocolVersion", "2025-03-26"}}), "2025-03-26"},
        {Json::object({{"protocolVersion", "2024-11-05"}}), "2024-11-05"},
        {Json::object({{"protocolVersion", "2025-11-25"}}), "2025-11-25"},
        {Json::object({{"protocolVersion", "2024-10-07"}}), "2025-11-25"},
        {Json::object({{"protocolVersion", 20250618}}), "2025-11-25"},
        {Json::object(), "2025-11-25"},
        {Json(nullptr), "2025-11-25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.data());
        Json message = Json::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}});
        // The null row stands for a request with no "params" member, a different case from the row
        // with an empty object.
        if (!c.params.isNull()) message.set("params", c.params);
        auto reply = t.request(message);
        ASSERT_TRUE(reply);
        const Json* result = reply->find("result");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->stringAt("protocolVersion"), c.version);
        EXPECT_EQ(*result->find("capabilities"), Json::object({{"tools", Json::object({{"listChanged", false}})}}));
        EXPECT_EQ(*result->find("serverInfo"), Json::object({{"name", "tovak"}, {"version", "1"}}));
        EXPECT_TRUE(startsWith(result->stringAt("instructions").value_or(""), "Tovak is where the user reviews your changes."));
        // The four are protocolVersion, capabilities, serverInfo and instructions, so a member
        // added to the result fails here.
        EXPECT_EQ(result->objectPtr()->size(), 4u);
    }
}

TEST(MCPServer, TheToolCatalogue) {
    auto list = MCPServer::toolList();
    ASSERT_TRUE(list.isArray());
    struct Tool {
        const char* name;
        std::vector<std::pair<std::string, std::string>> properties; // besides repo
        std::vector<std::string> required;
        bool readOnly;
    };
    // Order matters: the list is compared index by index, and the checks after the loop expect
    // mark_comment_addressed at 1 and recent_decisions at 3. A tool added to the server needs its
    // row at the same place.
    const Tool tools[] = {
        {"list_review_comments", {{"include_outdated", "boolean"}}, {}, true},
        {"mark_comment_addressed", {{"id", "string"}, {"note", "string"}}, {"id", "note"}, false},
        {"review_status", {}, {}, true},
        {"recent_decisions", {{"limit", "integer"}}, {}, true},
        {"show_in_tovak", {{"path", "string"}, {"line", "integer"}}, {"path"}, false},
        {"callers", {{"function", "string"}, {"file", "string"}}, {"function"}, true},
        {"callees", {{"function", "string"}, {"file", "string"}}, {"function"}, true},
        {"endpoints", {{"filter", "string"}}, {}, true},
        {"change_impact", {{"paths", "array"}}, {}, true},
    };
    // Must hold before the loop, which indexes the server's list by the size of this table.
    ASSERT_EQ(list.arrayPtr()->size(), std::size(tools));
    for (size_t i = 0; i < std::size(tools); ++i) {
        const Json& entry = list.arrayPtr()->at(i);
        SCOPED_TRACE(tools[i].name);
        EXPECT_EQ(entry.objectPtr()->size(), 4u);
        EXPECT_EQ(entry.stringAt("name"), std::optional<std::string>(tools[i].name));
        EXPECT_FALSE(entry.stringAt("description").value_or("").empty());
        const Json& schema = *entry.find("inputSchema");
        EXPECT_EQ(schema.stringAt("type"), std::optional<std::string>("object"));
        const Json::Object& properties = *schema.find("properties")->objectPtr();
        // One more than the table holds, for "repo", which each tool accepts and none requires.
        EXPECT_EQ(properties.size(), tools[i].properties.size() + 1);
        for (const auto& [name, type] : tools[i].properties) {
            ASSERT_TRUE(properties.count(name)) << name;
            const Json& p = properties.at(name);
            EXPECT_EQ(p.stringAt("type"), type);
            EXPECT_FALSE(p.stringAt("description").value_or("").empty());
            // A property has a type and a description; an array also has "items", which makes
            // three.
            EXPECT_EQ(p.objectPtr()->size(), type == "array" ? 3u : 2u) << "no defaults, minimums or maximums";
            if (type == "array") {
                EXPECT_EQ(*p.find("items"), Json::object({{"type", "string"}}));
            }
        }
        EXPECT_EQ(properties.at("repo"),
                  Json::object({{"type", "string"},
                                {"description",
                                 "Repository path. Optional: defaults to the current directory, else the project open in Tovak."}}));
        // "required" must be present even for tools that require nothing, as an empty array. The
        // order of the names counts as well.
        Json::Array required;
        for (const auto& r : tools[i].required) required.emplace_back(r);
        EXPECT_EQ(*schema.find("required"), Json(required));
        EXPECT_EQ(*entry.find("annotations"), Json::object({{"readOnlyHint", tools[i].readOnly},
                                                            {"destructiveHint", false},
                                                            {"openWorldHint", false}}));
    }
    EXPECT_EQ(list.arrayPtr()->at(1).stringAt("description"),
              std::optional<std::string>("Tell the user you dealt with a review comment. It shows as \"AI 说已处理\" with "
                                         "your note; the user confirms it."));
    EXPECT_EQ(list.arrayPtr()->at(3).find("inputSchema")->find("properties")->find("limit")->stringAt("description"),
              std::optional<std::string>("How many, newest last (default 20, at most 200)."));
}

TEST(MCPServer, TheRepositoryChoice) {
    TestRepo repo;
    TempDir plain;
    // Where "~" must lead in this test, so a real repository is created under the sandbox's home.
    std::string home = sandboxRoot() + "/home";
    shOk("mkdir -p " + quote(home + "/projects/tilde") + " && git init -q " + quote(home + "/projects/tilde"));
    writeFile(repo / "sub/file.txt", "x");

    // review_status serves as a probe: the test writes no status file into the repositories, so
    // the "not opened" text means that a repository was found, while a failed choice comes back
    // with the "error: " prefix.
    auto answeredFor = [](TestServer& t, const Json::Object& arguments) {
        ToolAnswer a = t.call("review_status", arguments);
        return a.isError ? "error: " + a.text : a.text;
    };
    const std::string notOpened = "Tovak has not opened this repository yet, so there is no review status.";
    {
        TestServer t(repo.path());
        EXPECT_EQ(answeredFor(t, {}), notOpened) << "the working directory is the repository";
        EXPECT_EQ(answeredFor(t, {{"repo", Json("~/projects/tilde")}}), notOpened);
        EXPECT_EQ(answeredFor(t, {{"repo", Json("sub/file.txt")}}), notOpened) << "relative to the working directory";
        // The working directory is a repository here, yet a given path outside one is an error and
        // does not fall back to it.
        EXPECT_EQ(answeredFor(t, {{"repo", Json(plain.path())}}), "error: Not a Git repository: " + plain.path());
        EXPECT_EQ(answeredFor(t, {{"repo", Json("")}}), notOpened) << "an empty repo is ignored";
        EXPECT_EQ(answeredFor(t, {{"repo", Json(3)}}), notOpened) << "a repo that is no text is ignored";
    }
    {
        TempDir settings;
        writeFile(settings / "app.json", Json::object({{"repository", repo.path()}}).prettyData());
        TestServer fromApp("/", settings.path());
        EXPECT_EQ(answeredFor(fromApp, {}), notOpened) << "the project open in the app";
        // A working directory that exists but lies outside a repository also gives way to the
        // app's project, just as the root folder does.
        TestServer notInRepo(plain.path(), settings.path());
        EXPECT_EQ(answeredFor(notInRepo, {}), notOpened);
        // The same server is asked again after the file is broken, so the settings must be read
        // anew and not kept from the first call. Settings that cannot be parsed count as no open
        // project.
        writeFile(settings / "app.json", "{broken");
        EXPECT_EQ(answeredFor(fromApp, {}), "error: No repository: pass `repo`, or open the project in Tovak.");
        TestServer noSettings("/");
        EXPECT_EQ(answeredFor(noSettings, {}), "error: No repository: pass `repo`, or open the project in Tovak.");
    }
    // The root folder is never taken as the working repository, even from a repository's own cwd.
    auto location = TestServer(repo.path()).server.repository({});
    // Looks at the chosen location itself, since the probe's text is the same for each repository
    // and cannot tell which one was taken.
    EXPECT_EQ(location.root, repo.path());
    EXPECT_EQ(location.gitDir, repo.path() + "/.git");
}

// The line transport over a real pipe: what the SDK never sends is handled too.
struct Pipes {
    // Index 0 is the read end and index 1 the write end, as pipe2 fills them. The server reads
    // toServer[0] and writes fromServer[1]; the test uses the other two.
    int toServer[2];
    int fromServer[2];
    Pipes() {
        // Close-on-exec keeps the ends out of programs started meanwhile. An inherited write end
        // would hold the pipe open, and its reader would not see the end of the data.
        EXPECT_EQ(::pipe2(toServer, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(fromServer, O_CLOEXEC), 0);
    }
    ~Pipes() {
        // An end closed early is set to -1 by the code that closed it, so its number, which the
        // system may have given to another file by now, is not closed again.
        for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
    // Blocks until the write end is closed and the data is drained, so the caller must close
    // fromServer[1] before waiting for this. A read error ends it as well.
    std::string readAll() {
        std::string out;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fromServer[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }
};

std::string serveBytes(const std::string& input) {
    TempDir folder;
    TestServer t(folder.path());
    Pipes p;
    // A pipe holds a limited amount, so feeding and draining need threads of their own. Writing
    // all input before serving would block on the long lines, and unread replies could block the
    // server.
    std::thread writer([&] {
        size_t at = 0;
        while (at < input.size()) {
            // A write may take fewer bytes than offered, so the position moves on by what was
            // taken. At most 1 MiB (1 << 20) is offered at a time.
            ssize_t n = ::write(p.toServer[1], input.data() + at, std::min<size_t>(input.size() - at, 1 << 20));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(p.toServer[1]);
        // The close just above is what gives the server its end of input; without it serve would
        // go on waiting.
        p.toServer[1] = -1;
    });
    std::string output;
    std::thread reader([&] { output = p.readAll(); });
    // Returns at the end of input. The write end for replies may be closed only after this, or
    // replies still to come would be lost; that close in turn lets the reader finish.
    t.server.serve(p.toServer[0], p.fromServer[1]);
    ::close(p.fromServer[1]);
    p.fromServer[1] = -1;
    // Both threads hold references to locals, so they must be joined before this function returns,
    // and the output is complete only once the reader is done.
    writer.join();
    reader.join();
    return output;
}

TEST(MCPServer, OneMessagePerLine) {
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    const std::string pong1 = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    const std::string pong2 = R"({"id":2,"jsonrpc":"2.0","result":{}})";
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> replies;
    };
    // An empty line, with or without CR, is passed over in silence, but a line of spaces is a
    // message that fails to parse. The byte 0xFF cannot occur in UTF-8; it becomes U+FFFD, bytes
    // EF BF BD, and the request is answered with the repaired id.
    const Case cases[] = {
        {"two lines", ping1 + "\n" + ping2 + "\n", {pong1, pong2}},
        {"CR LF line ends", ping1 + "\r\n" + ping2 + "\r\n", {pong1, pong2}},
        {"last line without a line feed", ping1 + "\n" + ping2, {pong1, pong2}},
        {"blank lines", "\n\n" + ping1 + "\n\r\n\n", {pong1}},
        {"a line of spaces", "   \n" + ping1 + "\n", {parseError, pong1}},
        {"a batch", "[" + ping1 + "," + ping2 + "]\n", {parseError}},
        {"a notification and a response", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                                          R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n" + ping2 + "\n", {pong2}},
        {"invalid UTF-8 is repaired", "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}\n",
         {"{\"id\":\"\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = serveBytes(c.input);
        std::vector<std::string> replies;
        size_t start = 0;
        // Collects finished lines only: "a\nb\n" gives "a" and "b" and leaves start at 4, the size
        // of the output. A last reply without its line feed would leave start short of the size.
        for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            replies.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, out.size()) << "every reply ends with a line feed";
        ASSERT_EQ(replies.size(), c.replies.size()) << out;
        for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(*Json::parse(replies[i]), *Json::parse(c.replies[i]));
    }
}

TEST(MCPServer, AnOverlongLineIsAParseErrorNotAnAllocation) {
    // The rest of such a line must be passed over up to its line feed. If the tail were taken as a
    // message of its own, a second error would come before the reply to the ping.
    std::string input(MCPServer::maxLineBytes + 100, ' ');
    input += "\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
    // One byte over the limit and with no line feed, so the error has to be reported when the
    // input ends.
    input += std::string(MCPServer::maxLineBytes + 1, 'x'); // and once more as the last line
    std::string out = serveBytes(input);
    // Compared as text, so unlike the tables above this also fixes the member order and the
    // compact form.
    EXPECT_EQ(out, parseError + "\n" + R"({"id":1,"jsonrpc":"2.0","result":{}})" + "\n" + parseError + "\n");
    // A line of exactly the limit is still read.
    std::string request = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    // Pads the ping to exactly maxLineBytes with spaces, which JSON allows after a value. The line
    // feed is not counted towards the limit.
    std::string exact = request + std::string(MCPServer::maxLineBytes - request.size(), ' ') + "\n";
    EXPECT_EQ(serveBytes(exact), std::string(R"({"id":2,"jsonrpc":"2.0","result":{}})") + "\n");
}

} // namespace
} // namespace tovak::test
