// The adapter command lines, their checks and the texts sent to or shown about the adapters.
#include "AgentSessionTestSupport.h"

#include "Tovak/agents/AgentAdapterInstall.h"
#include "Tovak/agents/AgentLaunch.h"
#include "Tovak/agents/AgentMessageText.h"

#include "TovakCore/base/Json.h"

#include <sys/stat.h>

namespace tovak::test {
namespace {

// The mode decides whether the file counts as a program: the default 0755 makes it runnable, while
// tests pass 0644 for a file that exists but cannot be started. Parent folders come first, so
// callers may name paths in folders that do not exist yet.
void makeProgram(const std::string& path, mode_t mode = 0755) {
    createDirectories(parentPath(path));
    writeFileAtomically(path, "#!/bin/sh\nexit 0\n", mode);
}

TEST(AgentLaunch, SplitsCommandLinesAtSpacesWithQuotesAndNoEscapes) {
    // Each case fixes one rule. Only the space separates words, so a tab stays inside one. Quotes
    // group text, then vanish, and join what touches them: ab"c d"ef is the single word abc def. A
    // quote of the other type inside a quoted part is plain text, an empty quoted word is dropped,
    // and an unclosed quote runs to the end of the line.
    struct Case {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"npx -y @agentclientprotocol/claude-agent-acp", {"npx", "-y", "@agentclientprotocol/claude-agent-acp"}},
        {"'/opt/my tools/adapter' --flag", {"/opt/my tools/adapter", "--flag"}},
        {"ab\"c d\"ef", {"abc def"}},
        {"a '' b", {"a", "b"}},
        {"run 'unclosed rest of line", {"run", "unclosed rest of line"}},
        {"tab\tstays  two", {"tab\tstays", "two"}},
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"   ", {}},
        {"中文 参数", {"中文", "参数"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.words) << c.line;
}

TEST(AgentLaunch, TheCommandIsTheUsersOwnOrTheInstalledAdapter) {
    AISettings settings;
    // One value has white space around a command and the other has nothing else. The first is
    // trimmed and used; the second counts as unset, so codex gets the installed adapter's path.
    settings.agentCommands = {{"claude", "  \t my-adapter --x \t "}, {"codex", " \t "}};
    EXPECT_EQ(agentAdapterCommand(AgentKind::claude, settings, "/s"), (AgentCommand{"my-adapter --x", false}));
    AgentCommand codex = agentAdapterCommand(AgentKind::codex, settings, "/s");
    EXPECT_TRUE(codex.builtIn);
    // The path comes back in quotes because this text goes through splitCommandLine later. Without
    // them a settings folder such as "/my settings" would break into two words, which the next
    // check covers.
    EXPECT_EQ(codex.text, "'/s/adapters/codex/node_modules/.bin/codex-acp'");
    EXPECT_EQ(splitCommandLine(agentAdapterCommand(AgentKind::claude, {}, "/my settings").text),
              std::vector<std::string>{"/my settings/adapters/claude/node_modules/.bin/claude-agent-acp"});
    // A settings folder with a single quote still splits back into its one path.
    EXPECT_EQ(splitCommandLine(agentAdapterCommand(AgentKind::claude, {}, "/it's").text).front(),
              "/it's/adapters/claude/node_modules/.bin/claude-agent-acp");
}

TEST(AgentLaunch, ResolvesProgramsAndExplainsWhyOneCannotStart) {
    TempDir dir;
    std::string project = dir / "project";
    std::string bin = dir / "bin";
    makeProgram(project + "/bin/adapter");
    makeProgram(dir / "with space/adapter");
    // This npx has no node beside it. Node lives in nodebin, so services.path alone decides below
    // whether Node.js is found.
    makeProgram(bin + "/npx");
    makeProgram(bin + "/tool");
    makeProgram(dir / "nodebin/node");
    // Mode 0644 leaves the file readable but not runnable. The resolver has to report it as not
    // found, the same as a name that does not exist.
    makeProgram(dir / "plain.txt", 0644);
    FakeAIServices services;
    services.programs = {{"npx", bin + "/npx"}, {"tool", bin + "/tool"}};
    // With no node on this path, npx itself resolves through services.programs but the command
    // still fails, with a text that names Node.js as the missing part.
    services.path = "/nonexistent";
    std::string general = "请在 AI 设置里检查 ACP 适配器命令。";
    struct Case {
        // The first word of each command picks the program. A bare name is looked up through the
        // services, one with a slash is taken relative to the project and normalized
        // (bin/../bin/adapter becomes bin/adapter), and a quoted absolute path may contain spaces.
        // Later words do not affect the result.
        std::string command;
        AgentAvailability expected;
    } cases[] = {
        {"", {std::nullopt, "agent 命令是空的：在 AI 设置里填写。"}},
        {"missing --x", {std::nullopt, "没有找到 missing。" + general}},
        {"tool --stdio", {bin + "/tool", std::nullopt}},
        {"./bin/adapter", {project + "/bin/adapter", std::nullopt}},
        {"bin/../bin/adapter", {project + "/bin/adapter", std::nullopt}},
        {"'" + dir.path() + "/with space/adapter' --acp", {dir / "with space/adapter", std::nullopt}},
        {dir / "plain.txt", {std::nullopt, "没有找到 " + dir.path() + "/plain.txt。" + general}},
        {"npx -y pkg",
         {std::nullopt, "找到了 npx，但没有找到 Node.js。请安装 Node.js，或在 AI 设置里填写独立 ACP 适配器命令。"}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveAgentAdapter(c.command, project, services), c.expected) << c.command;

    // Only the search path changes, and the same npx command now resolves. The executable reported
    // is npx, not the node it depends on.
    services.path = dir / "nodebin";
    EXPECT_EQ(resolveAgentAdapter("npx -y pkg", project, services), (AgentAvailability{bin + "/npx", std::nullopt}));
    // Node is still on the path here, so the text must be the one about a missing npx, which
    // differs from the general text for other missing programs.
    services.programs.erase("npx");
    EXPECT_EQ(resolveAgentAdapter("npx -y pkg", project, services).issue,
              "没有找到 npx。请安装 Node.js（包含 npx），或在 AI 设置里填写已安装的 ACP 适配器命令。");

    // A leading ~ stands for homeDirectory(), which lies outside the TempDir, so this test has to
    // remove the folder itself. The check is an EXPECT, so a mismatch does not skip the removal.
    makeProgram(homeDirectory() + "/.tovak-test-adapter/run");
    EXPECT_EQ(resolveAgentAdapter("~/.tovak-test-adapter/run", project, services).executable,
              homeDirectory() + "/.tovak-test-adapter/run");
    removeTree(homeDirectory() + "/.tovak-test-adapter");
}

// The installed adapter of the settings folder, faked: its program and its package's version.
void fakeInstall(const std::string& settings, AgentKind kind, const std::string& version) {
    const auto& pin = AgentAdapterInstall::pin(kind);
    std::string folder = AgentAdapterInstall::folder(settings, kind);
    makeProgram(AgentAdapterInstall::programPath(settings, kind));
    createDirectories(folder + "/node_modules/" + pin.package);
    // The version is the caller's and need not match the pin. Passing "0.0.1" gives an install
    // that is complete and runnable but outdated.
    writeFileAtomically(folder + "/node_modules/" + pin.package + "/package.json",
                        Json::object({{"name", pin.package}, {"version", version}}).data());
}

TEST(AgentLaunch, AvailabilityOfInstalledAndUserSetAdapters) {
    TempDir dir;
    // The folder is only named, not created, so the first detection runs with no adapter
    // installed.
    std::string settings = dir / "settings";
    makeProgram(dir / "nodebin/node");
    makeProgram(dir / "my adapters/claude acp");
    FakeAIServices services;
    services.path = dir / "nodebin";
    const auto& claude = AgentAdapterInstall::pin(AgentKind::claude);
    const auto& codex = AgentAdapterInstall::pin(AgentKind::codex);
    // The expected texts below are built from these versions. An empty pin would make them
    // meaningless, so the test stops here.
    ASSERT_FALSE(claude.version.empty());
    ASSERT_FALSE(codex.version.empty());
    EXPECT_EQ(claude.package, "@agentclientprotocol/claude-agent-acp");

    auto none = detectAgentAvailability({}, dir.path(), settings, services);
    EXPECT_EQ(none[AgentKind::claude].issue,
              "还没有安装 Claude 的 ACP 适配器：点「安装 Claude 适配器」装上固定版本 " + claude.version +
                  "，或在 AI 设置里填写自己的适配器命令。");
    EXPECT_FALSE(none[AgentKind::codex].executable);

    // One adapter at its pinned version and one at another let a single detection show both
    // outcomes, each under its own kind.
    fakeInstall(settings, AgentKind::claude, claude.version);
    fakeInstall(settings, AgentKind::codex, "0.0.1");
    auto installed = detectAgentAvailability({}, dir.path(), settings, services);
    EXPECT_EQ(installed[AgentKind::claude].executable, AgentAdapterInstall::programPath(settings, AgentKind::claude));
    // The codex program exists and can run, yet the version difference alone makes it an issue.
    // The text gives both versions and the action that reinstalls.
    EXPECT_EQ(installed[AgentKind::codex].issue, "装着的 Codex ACP 适配器是 0.0.1 版，这一版 Tovak 用的是 " +
                                                     codex.version + "：点「安装 Codex 适配器」重新安装。");

    // The installed program runs on node, which has to be on its PATH.
    services.path = "/nonexistent";
    EXPECT_EQ(detectAgentAvailability({}, dir.path(), settings, services)[AgentKind::claude].issue,
              "装好了 Claude 的 ACP 适配器，但没有找到 Node.js。请安装 Node.js，或在 AI 设置里填写独立 ACP 适配器命令。");

    // A user-set command runs as written, quotes and all; blank lines fall back to the installed one.
    AISettings own;
    // The inner quotes keep "my adapters/claude acp" one word when the command is split. The codex
    // value holds just line breaks and a space, which counts as blank.
    own.agentCommands = {{"claude", "\"" + dir.path() + "/my adapters/claude acp\" --stdio"}, {"codex", "\n \n"}};
    auto mine = detectAgentAvailability(own, dir.path(), settings, services);
    // services.path still has no node at this point, so a user-set program is accepted without the
    // Node.js check that the installed adapter gets.
    EXPECT_EQ(mine[AgentKind::claude], (AgentAvailability{dir / "my adapters/claude acp", std::nullopt}));
    EXPECT_TRUE(mine[AgentKind::codex].issue.has_value());
    // Node.js is missing as well here, but the version text is what comes back: for an outdated
    // install the version problem is reported ahead of the missing Node.js.
    EXPECT_TRUE(startsWith(*mine[AgentKind::codex].issue, "装着的 Codex ACP 适配器"));
}

TEST(AgentLaunch, FailureTextsBecomeSignInHintsWhenTheyMentionAuthOrLogin) {
    EXPECT_EQ(agentFailureMessage(std::string("agent 已经退出"), AgentKind::claude), "agent 已经退出");
    // "Unauthorized" matches through the "auth" inside it. The original text is kept in
    // parentheses after the hint, so the real cause is not lost.
    EXPECT_EQ(agentFailureMessage(std::string("401 Unauthorized"), AgentKind::claude),
              "Claude 还没登录：在终端里运行 claude 登录一次，再回来发送。（401 Unauthorized）");
    // Matching ignores case, and the quoted original is cut at 160. The text has 13 + 200 = 213
    // characters, so the hint keeps the 13 leading ones and 147 of the x's.
    std::string longText = "Please LOGIN " + std::string(200, 'x');
    std::string hint = agentFailureMessage(longText, AgentKind::codex);
    EXPECT_EQ(hint, "Codex 还没登录：在终端里运行 codex login，再回来发送。（" + longText.substr(0, 160) + "）");
    EXPECT_EQ(agentFailureMessage(std::string(), AgentKind::codex), "");
}

TEST(AgentLaunch, PromptBlocksInlineOrAttachContexts) {
    AgentContextItem a{"1", "A", "alpha", std::string("file:///p/a.js#L1")};
    AgentContextItem b{"2", "B", "beta", std::string("file:///p/b.js")};
    // This item has no URI, so it cannot become a resource block and is written into the text even
    // when embedding is allowed.
    AgentContextItem plain{"3", "终端选中内容", "ls", std::nullopt};
    // The "?" keeps a block without a text field apart from one whose text is empty, which the
    // first check expects. The index is not checked, so each use follows an ASSERT on the size.
    auto text = [](const Json& blocks, size_t i) { return (*blocks.arrayPtr())[i].stringAt("text").value_or("?"); };

    // An empty message without contexts still gives one empty text block, so the prompt is not an
    // empty array.
    Json none = agentPromptBlocks("", {}, true);
    ASSERT_EQ(none.arrayPtr()->size(), 1u);
    EXPECT_EQ(text(none, 0), "");

    // With embedding off, even the item that has a URI goes into the text. Each context becomes
    // its title and a fenced block, followed by a blank line, and the user's own words come last.
    Json inlined = agentPromptBlocks("fix it", {a, plain}, false);
    ASSERT_EQ(inlined.arrayPtr()->size(), 1u);
    EXPECT_EQ(text(inlined, 0), "A：\n```\nalpha\n```\n\n终端选中内容：\n```\nls\n```\n\nfix it");

    // When every context is a resource and the message is empty, no text block is added: two
    // contexts give exactly two blocks.
    Json onlyResources = agentPromptBlocks("", {a, b}, true);
    ASSERT_EQ(onlyResources.arrayPtr()->size(), 2u);
    EXPECT_EQ((*onlyResources.arrayPtr())[0],
              Json::object({{"type", "resource"},
                            {"resource", Json::object({{"uri", "file:///p/a.js#L1"}, {"mimeType", "text/plain"}, {"text", "alpha"}})}}));

    // The text block comes first, then the resources in their given order. The text names the
    // attached items A and B, then inlines the plain one, although that stood between them in the
    // input.
    Json mixed = agentPromptBlocks("fix it", {a, plain, b}, true);
    ASSERT_EQ(mixed.arrayPtr()->size(), 3u);
    EXPECT_EQ(text(mixed, 0), "附件：A、B\n\n终端选中内容：\n```\nls\n```\n\nfix it");
    EXPECT_EQ((*mixed.arrayPtr())[2].find("resource")->stringAt("text"), "beta");
}

TEST(AgentLaunch, InitializeParamsAndTheAppsMCPServer) {
    // The comparison is on the serialized text, so key order counts: it is alphabetical at each
    // level. File access and terminal are declared false, telling the agent that this client does
    // not offer them.
    EXPECT_EQ(acpInitializeParams().data(),
              R"({"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},)"
              R"("clientInfo":{"name":"tovak","title":"Tovak","version":"1"},"protocolVersion":1})");
    TempDir settings;
    EXPECT_EQ(agentMCPServers(settings.path()), Json::array());
    // A hook that exists without the execute bit is treated like a missing one. The server is
    // offered only once the mode becomes 0755, so the agent is not handed a command it cannot
    // start.
    makeProgram(settings / "bin/tovak-hook", 0644);
    EXPECT_EQ(agentMCPServers(settings.path()), Json::array());
    ::chmod((settings / "bin/tovak-hook").c_str(), 0755);
    EXPECT_EQ(agentMCPServers(settings.path()),
              Json::array({Json::object({{"name", "tovak"},
                                         {"command", settings / "bin/tovak-hook"},
                                         {"args", Json::array({"mcp"})},
                                         {"env", Json::array()}})}));
}

} // namespace
} // namespace tovak::test

namespace tovak::test {
namespace {

TEST(AgentMessageText, LinksOpenOnlyAsWebPagesAppLinksOrProjectFiles) {
    using K = AgentLink::Kind;
    struct Case {
        std::string destination;
        // No value means the destination does not open. A project file is given relative to the
        // root with its #L part dropped, whether it arrived as a relative path, an absolute path
        // or a file URL. Containment is judged by whole folder names: /p/application begins with
        // the letters of /p/app but lies outside it. Schemes match in either case, and web
        // destinations keep their spelling.
        std::optional<AgentLink> expected;
    } cases[] = {
        {"https://example.com/a?b", AgentLink{K::web, "https://example.com/a?b"}},
        {"HTTP://example.com", AgentLink{K::web, "HTTP://example.com"}},
        {"tovak://open?path=a.js", AgentLink{K::app, "tovak://open?path=a.js"}},
        {"src/a.ts#L3", AgentLink{K::projectFile, "src/a.ts"}},
        {"/p/app/src/a.ts", AgentLink{K::projectFile, "src/a.ts"}},
        {"file:///p/app/src/b.ts#L1", AgentLink{K::projectFile, "src/b.ts"}},
        {"file:///etc/passwd", std::nullopt},
        {"../outside.txt", std::nullopt},
        {"/p/application/x.ts", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"vscode://file/p/app/a.ts", std::nullopt},
        {"x-terminal:run", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(agentLinkTarget(c.destination, "/p/app"), c.expected) << c.destination;
}

TEST(AgentMessageText, InlineMarkdownKeepsWhiteSpaceAndBlockSyntax) {
    // One string holds every inline form plus text that must survive as it is: the heading mark,
    // the line break and the lone * in 2 * 3.
    auto spans = parseInlineMarkdown("# Title\nsee `a.ts` and **bold** *it*, [doc](src/a.ts) [bad](ftp://x) 2 * 3", "/p");
    std::vector<std::string> texts;
    for (const auto& s : spans) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"# Title\nsee ", "a.ts", " and ", "bold", " ", "it", ", ", "doc", " ",
                                               "bad", " 2 * 3"}));
    // The styled pieces sit at the odd indices of the list above, with plain text between them: 1
    // is code, 3 strong, 5 emphasis, and 7 and 9 are links.
    EXPECT_TRUE(spans[1].code);
    EXPECT_TRUE(spans[3].strong);
    EXPECT_TRUE(spans[5].emphasis);
    EXPECT_EQ(spans[7].link, (AgentLink{AgentLink::Kind::projectFile, "src/a.ts"}));
    // The ftp address is refused, so the label stays as plain text and only the link is dropped.
    EXPECT_FALSE(spans[9].link);
    EXPECT_EQ(parseInlineMarkdown("a `b", "/p").front().text, "a `b");
}

} // namespace
} // namespace tovak::test

namespace tovak::test {
namespace {

// A stand-in for npm that installs what its script says: the package at a version, or a failure.
std::string fakeNpm(const TempDir& dir, const std::string& version, int status) {
    const auto& pin = AgentAdapterInstall::pin(AgentKind::claude);
    std::string path = dir / "npmbin/npm";
    // The script checks how it is called: exit 9 unless the arguments start with ci
    // --ignore-scripts, exit 8 unless package-lock.json is already in the working folder. It
    // builds the whole package before it exits with the given status, so a failing run still
    // leaves files that look like a good install. The stderr line is printed on success too.
    std::string script = "#!/bin/sh\n"
                         "[ \"$1\" = ci ] && [ \"$2\" = --ignore-scripts ] || exit 9\n"
                         "[ -f package-lock.json ] || exit 8\n"
                         "mkdir -p node_modules/" + pin.package + " node_modules/.bin\n"
                         "printf '{\"version\":\"" + version + "\"}' > node_modules/" + pin.package + "/package.json\n"
                         "printf '#!/bin/sh\\n' > node_modules/.bin/" + pin.program + "\n"
                         "chmod +x node_modules/.bin/" + pin.program + "\n"
                         "echo 'npm says no' >&2\n"
                         "exit " + std::to_string(status) + "\n";
    createDirectories(parentPath(path));
    writeFileAtomically(path, script, 0755);
    return path;
}

TEST(AgentAdapterInstall, InstallsThePinnedFilesWithNpmCiAndKeepsTheOldCopyOnFailure) {
    TempDir dir;
    std::string settings = dir / "settings";
    FakeAIServices services;
    const auto& pin = AgentAdapterInstall::pin(AgentKind::claude);
    // EXPECT_THROW checks only the type, so the inner catch compares the text and rethrows for the
    // outer macro to see.
    EXPECT_THROW(
        {
            try {
                AgentAdapterInstall::install(settings, AgentKind::claude, services);
            } catch (const AgentFailure& failure) {
                EXPECT_STREQ(failure.what(), "没有找到 npm：请安装 Node.js（包含 npm）后再安装适配器。");
                throw;
            }
        },
        AgentFailure);

    services.programs["npm"] = fakeNpm(dir, pin.version, 0);
    AgentAdapterInstall::install(settings, AgentKind::claude, services);
    EXPECT_FALSE(AgentAdapterInstall::issue(settings, AgentKind::claude));
    EXPECT_EQ(AgentAdapterInstall::installedVersion(settings, AgentKind::claude), pin.version);
    std::string folder = AgentAdapterInstall::folder(settings, AgentKind::claude);
    // The lock file on disk has to equal the pinned text exactly, since npm ci installs what it
    // lists. Its integrity entries are the hashes npm checks the packages against.
    EXPECT_EQ(readFile(folder + "/package-lock.json"), pin.lockJSON);
    EXPECT_TRUE(contains(readFile(folder + "/package-lock.json"), "\"integrity\""));
    struct stat info {};
    ASSERT_EQ(::stat(AgentAdapterInstall::folder(settings).c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: the folder holding the
    // adapters is open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A failed or wrong install leaves the working copy in place, and no staging folder behind.
    services.programs["npm"] = fakeNpm(dir, pin.version, 1);
    try {
        AgentAdapterInstall::install(settings, AgentKind::claude, services);
        ADD_FAILURE() << "a failing npm ci was reported as success";
    } catch (const AgentFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "安装 Claude 适配器失败（npm ci 退出码 1）：npm says no");
    }
    // The reverse case: npm reports success but the package is at another version, so the install
    // has to check the version itself before it replaces the working copy.
    services.programs["npm"] = fakeNpm(dir, "0.0.1", 0);
    EXPECT_THROW(AgentAdapterInstall::install(settings, AgentKind::claude, services), AgentFailure);
    EXPECT_EQ(AgentAdapterInstall::installedVersion(settings, AgentKind::claude), pin.version);
    size_t entries = 0;
    // ls -A also lists names that start with a dot, so a hidden staging folder would be counted.
    // Empty pieces, such as the one after the last line break, are skipped.
    for (const auto& name : split(shOk("ls -A " + quote(AgentAdapterInstall::folder(settings))), '\n'))
        entries += !name.empty();
    EXPECT_EQ(entries, 1u);
}

} // namespace
} // namespace tovak::test
