// The MCP installer for the three clients, from each start state of their files.
#include "Tovak/agents/MCPInstaller.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>

namespace tovak::test {
namespace {

// The install tests run MCPInstaller against files in a throwaway directory and compare the
// returned text with the bytes the client's file holds afterwards. Refusals arrive as exceptions,
// so outcome turns both endings into one string and a single comparison serves either. The Codex
// file is compared as text, the desktop file as JSON, and Claude Code through a small shell script
// that records how it was called. Every refusal of an existing file is paired with a check that
// nothing was changed or started.
int modeOf(const std::string& path) {
    struct stat st;
    // The mask drops the file type and keeps the permission bits. A failed stat gives -1, which no
    // masked mode can equal, so a missing file fails the comparison instead of passing by chance.
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Members are initialised in declaration order, so dir has to stay first: source and command are
// built from it. Only source is written; neither command nor its settings/bin directory exists
// until install puts the program there.
struct Fixture {
    TempDir dir;
    std::string source = dir / "source-hook";
    std::string command = dir / "settings/bin/tovak-hook";
    Fixture() { writeFile(source, "#!/bin/sh\n"); }
    // The default claude is an empty program, enough for the clients whose file is edited
    // directly. The Claude Code test passes its own.
    std::string install(MCPInstaller::Client client, const std::string& file, MCPInstaller::ClaudeProgram claude = {}) {
        return MCPInstaller::install(client, file, command, source, claude);
    }
};

// The success text, or the refusal's.
std::string outcome(const std::function<std::string()>& action) {
    try {
        return action();
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(MCPInstaller, CodexConfigIsEditedLineByLine) {
    Fixture f;
    // The path goes in unescaped, which holds as long as the temporary path has no quote or
    // backslash. Escaping is checked separately by manualEntry at the end of the test.
    const std::string entry = "[mcp_servers.tovak]\ncommand = \"" + f.command + "\"\nargs = [\"mcp\"]\n";
    const std::string custom = "已有自定义的 tovak MCP 服务，没有覆盖它。";
    // The "line feed" cases pin the separator: with none, one or two at the end of the file,
    // exactly one blank line precedes the appended table. In an own entry only the command line is
    // rewritten, losing its trailing comment, while the neighbouring lines keep theirs. An entry
    // counts as own only with a tovak-hook program and the mcp argument; lacking either, it is
    // refused.
    struct Case {
        const char* name;
        // With nullopt neither the file nor its directory is created, so install has to make both.
        std::optional<std::string> start;
        std::string result; // the file afterwards, or the refusal
    } cases[] = {
        {"absent", std::nullopt, entry},
        {"no line feed", "model = \"o3\"", "model = \"o3\"\n\n" + entry},
        {"one line feed", "model = \"o3\"\n", "model = \"o3\"\n\n" + entry},
        {"two line feeds", "model = \"o3\"\n\n", "model = \"o3\"\n\n" + entry},
        {"own, other path",
         "# mine\n[mcp_servers.tovak]  # app\ncommand = '/old/tovak-hook'   # old\nargs = ['mcp']\n[other]\nx = 1 # keep\n",
         "# mine\n[mcp_servers.tovak]  # app\ncommand = \"" + f.command + "\"\nargs = ['mcp']\n[other]\nx = 1 # keep\n"},
        {"own, escaped basic string", "[mcp_servers.\"tovak\"]\ncommand = \"/a\\\\b\\u0020c/tovak-hook\"\nargs = [ \"mcp\", ]\n",
         "[mcp_servers.\"tovak\"]\ncommand = \"" + f.command + "\"\nargs = [ \"mcp\", ]\n"},
        {"foreign program", "[mcp_servers.tovak]\ncommand = \"/usr/bin/other\"\nargs = [\"mcp\"]\n", custom},
        {"no args", "[mcp_servers.tovak]\ncommand = \"/x/tovak-hook\"\n", custom},
        {"quoted foreign", "[mcp_servers.'tovak']\ncommand = \"npx\"\nargs = [\"mcp\"]\n", custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the directory, so the files outlive the loop and the isInstalled
        // checks below find them by name. Renaming a case means changing those paths too.
        std::string file = f.dir / (std::string(c.name) + "/config.toml");
        if (c.start) {
            createDirectories(parentPath(file), 0700);
            writeFile(file, *c.start);
            ::chmod(file.c_str(), 0640);
        }
        std::string answer = outcome([&] { return f.install(MCPInstaller::Client::codex, file); });
        // The refusal text doubles as the marker for cases that must leave the file byte for byte
        // as it was.
        if (c.result == custom) {
            EXPECT_EQ(answer, custom);
            EXPECT_EQ(readFile(file), *c.start);
            continue;
        }
        EXPECT_EQ(answer, "已写入 " + file + "，新开的 Codex 会话生效");
        EXPECT_EQ(readFile(file), c.result);
        // The existing files were set to 0640 because a new file gets 0600; with equal modes, a
        // rewrite that lost the permissions would go unnoticed.
        EXPECT_EQ(modeOf(file), c.start ? 0640 : 0600) << "the file keeps its permissions";
        // A second install has to recognise the entry the first one left, including under the
        // quoted header, and report no change.
        EXPECT_EQ(f.install(MCPInstaller::Client::codex, file), file + " 里已经有 tovak，没有改动");
    }
    // Only the bare header line counts as installed; the quoted forms and a header with a comment do not.
    EXPECT_TRUE(MCPInstaller::isInstalled(MCPInstaller::Client::codex, f.dir / "absent/config.toml"));
    EXPECT_FALSE(MCPInstaller::isInstalled(MCPInstaller::Client::codex, f.dir / "own, escaped basic string/config.toml"));
    EXPECT_FALSE(MCPInstaller::isInstalled(MCPInstaller::Client::codex, f.dir / "missing/config.toml"));
    // In the TOML basic string the quote and the backslash each gain a backslash: /a"b\c is
    // written as /a\"b\\c.
    EXPECT_EQ(MCPInstaller::manualEntry(MCPInstaller::Client::codex, "/a\"b\\c"),
              "[mcp_servers.tovak]\ncommand = \"/a\\\"b\\\\c\"\nargs = [\"mcp\"]\n");
}

TEST(MCPInstaller, AnUnreadableFileIsNotReplaced) {
    // Mode 0 does not stop root from reading, so the refusal could not be provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    Fixture f;
    for (auto client : {MCPInstaller::Client::codex, MCPInstaller::Client::claudeApp}) {
        // The client's raw value keeps the two rounds on separate files.
        std::string file = f.dir / (MCPInstaller::rawValue(client) + ".conf");
        writeFile(file, "the user's settings\n");
        ::chmod(file.c_str(), 0);
        // The file exists but cannot be read. Treating that like an absent file would replace the
        // user's settings with a fresh entry.
        EXPECT_EQ(outcome([&] { return f.install(client, file); }), file + " 读不出来，没有改动它。");
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(readFile(file), "the user's settings\n");
    }
}

TEST(MCPInstaller, CodexHomeAndTheDesktopFileOnLinux) {
    TempDir home;
    // The environment belongs to the whole process, so the destructor puts HOME back for later
    // tests. Declared after the TempDir, it runs before that directory is removed.
    struct Restore {
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv below.
        std::optional<std::string> home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        ~Restore() {
            if (home) ::setenv("HOME", home->c_str(), 1);
            ::unsetenv("CODEX_HOME");
        }
    } restore;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("CODEX_HOME");
    EXPECT_EQ(MCPInstaller::configPath(MCPInstaller::Client::codex), home / ".codex/config.toml");
    EXPECT_EQ(MCPInstaller::configPath(MCPInstaller::Client::claudeApp), home / ".config/Claude/claude_desktop_config.json");
    EXPECT_EQ(MCPInstaller::configPath(MCPInstaller::Client::claudeCode), home / ".claude.json");
    ::setenv("CODEX_HOME", (home / "codex-elsewhere").c_str(), 1);
    // CODEX_HOME stands for the .codex directory itself, so config.toml lies directly inside it.
    EXPECT_EQ(MCPInstaller::configPath(MCPInstaller::Client::codex), home / "codex-elsewhere/config.toml");
}

TEST(MCPInstaller, DesktopConfigIsMergedAsJson) {
    Fixture f;
    const std::string file = f.dir / "Claude/claude_desktop_config.json";
    auto start = [&](const std::string& text) {
        createDirectories(parentPath(file), 0700);
        writeFile(file, text);
        ::chmod(file.c_str(), 0600);
    };
    // The other server, the env of the own entry and the theme are there to survive: only the
    // command of tovak may change.
    start(R"({"mcpServers":{"fs":{"command":"npx","args":["fs"]},"tovak":{"command":"/old/tovak-hook","args":["mcp"],"env":{"A":"1"}}},"theme":"dark"})");
    EXPECT_EQ(f.install(MCPInstaller::Client::claudeApp, file), "已写入 " + file + "，重启 Claude 桌面 App 后生效");
    // Parsing the expected text and printing it with prettyData allows a byte comparison without
    // spelling out the layout here.
    Json expected = *Json::parse(R"({"mcpServers":{"fs":{"command":"npx","args":["fs"]},"tovak":{"command":")" + f.command +
                                 R"(","args":["mcp"],"env":{"A":"1"}}},"theme":"dark"})");
    EXPECT_EQ(readFile(file), expected.prettyData());
    EXPECT_NE(readFile(file).find(f.command), std::string::npos) << "slashes unescaped";
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(readFile(f.command), "#!/bin/sh\n") << "the program is copied first";

    // An empty file counts as an empty object, not as broken JSON.
    start("");
    f.install(MCPInstaller::Client::claudeApp, file);
    EXPECT_EQ(*Json::parse(readFile(file)), *Json::parse(R"({"mcpServers":{"tovak":{"command":")" + f.command + R"(","args":["mcp"]}}})"));

    const std::string foreign = R"({"mcpServers":{"tovak":{"command":"npx","args":["tovak-mcp"]}}})";
    start(foreign);
    EXPECT_EQ(outcome([&] { return f.install(MCPInstaller::Client::claudeApp, file); }), "已有自定义的 tovak MCP 服务，没有覆盖它。");
    // The compact text is still there, so a refusal does not even reformat the file.
    EXPECT_EQ(readFile(file), foreign);
    EXPECT_TRUE(MCPInstaller::isInstalled(MCPInstaller::Client::claudeApp, file)) << "whoever wrote it";
    // This is valid JSON of the wrong type: install refuses it, and isInstalled answers false.
    start("[]");
    EXPECT_EQ(outcome([&] { return f.install(MCPInstaller::Client::claudeApp, file); }), file + " 不是 JSON 对象，没有改动它。");
    EXPECT_FALSE(MCPInstaller::isInstalled(MCPInstaller::Client::claudeApp, file));
    EXPECT_FALSE(MCPInstaller::isInstalled(MCPInstaller::Client::claudeApp, f.dir / "missing.json"));
}

TEST(MCPInstaller, ClaudeCodeGoesThroughItsOwnCommand) {
    Fixture f;
    std::string bin = f.dir / "fake-bin";
    std::string record = f.dir / "claude-calls";
    createDirectories(bin, 0755);
    // Records each call's arguments one per line; "add" fails when asked to.
    writeFile(bin + "/claude", "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done >> " + quote(record) +
                                   "\necho --- >> " + quote(record) +
                                   "\n[ \"$2\" = remove ] && exit 1\n[ -e " + quote(f.dir / "fail") +
                                   " ] && { echo 'no network' >&2; exit 3; }\nexit 0\n");
    ::chmod((bin + "/claude").c_str(), 0755);
    // The fake directory comes first in PATH, and HOME points into the fixture.
    MCPInstaller::ClaudeProgram claude{bin + "/claude", {{"PATH", bin + ":/usr/bin:/bin"}, {"HOME", f.dir.path()}}};
    std::string dotClaude = f.dir / ".claude.json";

    EXPECT_EQ(f.install(MCPInstaller::Client::claudeCode, dotClaude, claude), "已通过 claude mcp add 接入（所有项目可用）");
    // The old entry is removed before the new one is added. The script's remove exits with 1, so a
    // failing remove must not stop the add. The lone -- separates claude's own options from the
    // server's command line.
    EXPECT_EQ(readFile(record), "mcp\nremove\n--scope\nuser\ntovak\n---\nmcp\nadd\n--scope\nuser\ntovak\n--\n" + f.command +
                                    "\nmcp\n---\n");
    EXPECT_FALSE(pathExists(dotClaude)) << ".claude.json is only read";

    // The script tests for this file after its remove branch, so only add fails, with status 3.
    // Its stderr, line feed included, ends the refusal.
    writeFile(f.dir / "fail", "");
    EXPECT_EQ(outcome([&] { return f.install(MCPInstaller::Client::claudeCode, dotClaude, claude); }), "claude mcp add 失败：no network\n");

    ::unlink(record.c_str());
    writeFile(dotClaude, R"({"mcpServers":{"tovak":{"command":"other"}}})");
    EXPECT_EQ(outcome([&] { return f.install(MCPInstaller::Client::claudeCode, dotClaude, claude); }), "已有自定义的 tovak MCP 服务，没有覆盖它。");
    EXPECT_FALSE(pathExists(record)) << "refused before claude runs";

    // The foreign entry is still in the file, so the missing program is reported before that entry
    // is considered. The path is quoted for pasting into a shell.
    EXPECT_EQ(outcome([&] { return f.install(MCPInstaller::Client::claudeCode, dotClaude, {}); }),
              "没有找到 claude 命令行。在终端里运行：\nclaude mcp add --scope user tovak -- '" + f.command + "' mcp");
}

} // namespace
} // namespace tovak::test
