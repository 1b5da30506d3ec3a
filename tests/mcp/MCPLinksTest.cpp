// App links: building and reading them, the terminal form, and opening them with the desktop's
// opener (a fake xdg-open in these tests: nothing is ever opened).
#include "MCPTestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tovak::test {
namespace {

using Link = MCPServer::Link;

// Tests how app links are written, read and opened. MCPServer::link and finderOpenLink build two
// kinds of link, parse and parseFinderOpen read them back, and each reader refuses the other's
// kind. TerminalCommand::link makes the same open links from what a user types, so its results are
// checked by parsing them. The tests that open a link put a fake opener first on PATH, a setting
// of the whole process, which the fake must put back before the next one starts.
TEST(AppLinks, BuiltLinksReadBack) {
    struct Case {
        std::string repository;
        std::optional<std::string> path;
        std::optional<std::int64_t> line;
        std::optional<std::int64_t> column;
        // True stands for view=editor in the link. It does not depend on a line being given, as
        // the last case shows.
        bool editor;
    };
    // The odd names hold characters that mean something in a link. An "&" or "#" left as it is
    // would end the path early, and in "a+b%20c/50%.ts" the plus and percent signs belong to the
    // name, so they must come back unchanged and not as a space.
    const Case cases[] = {
        {"/work/repo", std::nullopt, std::nullopt, std::nullopt, false},
        {"/work/repo", std::string("src/app.ts"), 12, 5, true},
        {"/work/my repo & co", std::string("dir with space/a#b?c=d&e.ts"), 1, std::nullopt, false},
        {"/工作/仓库", std::string("文档/说明.md"), 3, 9, true},
        {"/r", std::string("a+b%20c/50%.ts"), std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto url = MCPServer::link(c.repository, c.path, c.line, c.column, c.editor);
        ASSERT_TRUE(url);
        SCOPED_TRACE(*url);
        EXPECT_TRUE(startsWith(*url, "tovak://open?repo="));
        EXPECT_EQ(url->find(' '), std::string::npos);
        auto link = MCPServer::parse(*url);
        ASSERT_TRUE(link);
        EXPECT_EQ(*link, (Link{c.repository, c.path, c.line, c.column, c.editor}));
    }
    // Fixes the exact spelling: the order of the parameters, and slashes that stay readable
    // instead of being escaped.
    EXPECT_EQ(*MCPServer::link("/r", std::string("a/b.ts"), 2, 3, true), "tovak://open?repo=/r&path=a/b.ts&line=2&column=3&view=editor");
}

TEST(AppLinks, WhatReadingRejects) {
    struct Case {
        std::string url;
        // Without a value the whole link is refused. A link in which just one detail was dropped
        // still has a value, with that field empty.
        std::optional<Link> link;
    };
    const std::string base = "tovak://open?repo=/r";
    auto withPath = [](std::optional<std::string> path) { return Link{"/r", path, std::nullopt, std::nullopt, false}; };
    auto withLine = [](std::optional<std::int64_t> line, std::optional<std::int64_t> column = std::nullopt) {
        return Link{"/r", std::nullopt, line, column, false};
    };
    const Case cases[] = {
        {"tovak://open?repo=r", std::nullopt},
        {"tovak://open?REPO=/r", std::nullopt},
        {"tovak://open?repo", std::nullopt},
        {"tovak://open", std::nullopt},
        {"TOVAK://open?repo=/r", std::nullopt},
        {"tovak://Open?repo=/r", std::nullopt},
        {"tovak://finder-open?repo=/r", std::nullopt},
        {"tovak:open?repo=/r", std::nullopt},
        {"other://open?repo=/r", std::nullopt},
        {"tovak://open?repo=/r%zz", std::nullopt},
        {"tovak://open?repo=/r%00x", std::nullopt},
        {base, withPath(std::nullopt)},
        {base + "&path=src//a.ts", withPath(std::nullopt)},
        {base + "&path=/src/a.ts", withPath(std::nullopt)},
        {base + "&path=src/a.ts/", withPath(std::nullopt)},
        {base + "&path=a/../b", withPath(std::nullopt)},
        {base + "&path=./a", withPath(std::nullopt)},
        {base + "&path=.git/config", withPath(std::nullopt)},
        {base + "&path=a%00b", withPath(std::nullopt)},
        {base + "&path", withPath(std::nullopt)},
        {base + "&path=", withPath(std::nullopt)},
        {base + "&path=src/.gitignore", withPath(std::string("src/.gitignore"))},
        {base + "&path=src/.GIT/x", withPath(std::string("src/.GIT/x"))},
        {base + "&path=first&path=second", withPath(std::string("first"))},
        {base + "&line=0", withLine(std::nullopt)},
        {base + "&line=-3", withLine(std::nullopt)},
        {base + "&line=12abc", withLine(std::nullopt)},
        {base + "&line=", withLine(std::nullopt)},
        {base + "&line=+7", withLine(7)},
        {base + "&line=+-7", withLine(std::nullopt)},
        {base + "&line=99999999999999999999", withLine(std::nullopt)},
        {base + "&column=4", withLine(std::nullopt)},
        {base + "&line=x&column=4", withLine(std::nullopt)},
        {base + "&line=2&column=0", withLine(2)},
        {base + "&line=2&column=4", withLine(2, 4)},
        {base + "&view=Editor", withLine(std::nullopt)},
        {base + "&view=editor", Link{"/r", std::nullopt, std::nullopt, std::nullopt, true}},
        {base + "&other=1#fragment", withPath(std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(MCPServer::parse(c.url), c.link);
    }
}

TEST(AppLinks, FinderOpenLinks) {
    std::string url = MCPServer::finderOpenLink("/home/me/a folder/x.md");
    EXPECT_TRUE(startsWith(url, "tovak://finder-open?path="));
    EXPECT_EQ(MCPServer::parseFinderOpen(url), std::optional<std::string>("/home/me/a folder/x.md"));
    // This kind is read more strictly than an open link: a second path or an unknown parameter
    // refuses it, where an open link ignores other=1 and takes the first path.
    for (const char* rejected : {"tovak://finder-open?path=relative", "tovak://finder-open?path=/a&path=/b",
                                 "tovak://finder-open?path=/a&x=1", "tovak://finder-open", "tovak://open?path=/a",
                                 "tovak://finder-open?path=/a%00", "tovak://finder-open?path"}) {
        EXPECT_EQ(MCPServer::parseFinderOpen(rejected), std::nullopt) << rejected;
    }
    EXPECT_EQ(MCPServer::parse(url), std::nullopt) << "a finder-open link is no open link";
}

TEST(AppLinks, TheTerminalForm) {
    TestRepo repo;
    repo.write("src/app.ts", "x\n");
    // A real file whose name looks like a file with a line number. It must be opened under its
    // full name, so the existing path is tried before ":12" is taken off.
    repo.write("odd:12", "x\n");
    repo.write("src/sub/b.ts", "x\n");
    TempDir elsewhere;
    // A second way into the repository, from outside it. The expected link has the real folder and
    // not this one, so the path has to be resolved first.
    std::string link = elsewhere / "link";
    ASSERT_EQ(::symlink(repo.path().c_str(), link.c_str()), 0);
    std::string real = repo.path();

    struct Case {
        std::string argument;
        // The folder in which the command is run. Relative arguments start from here, so
        // "../app.ts:3" in src/sub leads to src/app.ts.
        std::string folder;
        std::optional<Link> link;
        std::string failure;
    };
    // A line number switches the editor view on, and a path alone leaves it off. a.ts does not
    // exist in the repository root, yet "a.ts:0" is refused for its number, so that check comes
    // before the search for the file. The last two cases are paths that exist but are refused: one
    // lies outside any repository, the other inside .git.
    const Case cases[] = {
        {"src/app.ts:12:5", real, Link{real, std::string("src/app.ts"), 12, 5, true}, ""},
        {"src/app.ts:12", real, Link{real, std::string("src/app.ts"), 12, std::nullopt, true}, ""},
        {"src/app.ts", real, Link{real, std::string("src/app.ts"), std::nullopt, std::nullopt, false}, ""},
        {".", real + "/src/sub", Link{real, std::nullopt, std::nullopt, std::nullopt, false}, ""},
        {"../app.ts:3", real + "/src/sub", Link{real, std::string("src/app.ts"), 3, std::nullopt, true}, ""},
        {"odd:12", real, Link{real, std::string("odd:12"), std::nullopt, std::nullopt, false}, ""},
        {link + "/src/app.ts:2", "/", Link{real, std::string("src/app.ts"), 2, std::nullopt, true}, ""},
        {"src:3", real, std::nullopt, "文件夹不能指定行号：src:3"},
        {"a.ts:0", real, std::nullopt, "行号和列号必须从 1 开始。"},
        {"src/app.ts:0", real, std::nullopt, "行号和列号必须从 1 开始。"},
        {"src/app.ts:3:0", real, std::nullopt, "行号和列号必须从 1 开始。"},
        {"missing.ts", real, std::nullopt, "找不到路径：missing.ts"},
        {"missing.ts:4", real, std::nullopt, "找不到路径：missing.ts:4"},
        {elsewhere.path(), real, std::nullopt, "路径不在 Git 仓库里：" + elsewhere.path()},
        {".git/config", real, std::nullopt, "无法打开这个项目文件：.git/config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        try {
            std::string url = TerminalCommand::link(c.argument, c.folder);
            // If a link comes back where a failure was expected, the test ends here, and the
            // message shows the link.
            ASSERT_TRUE(c.link) << "expected a failure, got " << url;
            EXPECT_EQ(MCPServer::parse(url), c.link) << url;
        } catch (const TerminalCommand::Failure& failure) {
            EXPECT_FALSE(c.link) << failure.message();
            EXPECT_EQ(failure.message(), c.failure);
            // what() returns a C string, and wrapping it compares the text instead of the address.
            // Both ways of reading the failure must agree.
            EXPECT_EQ(std::string(failure.what()), c.failure);
        }
    }
}

// A fake xdg-open first on PATH: it records its arguments and exits with a chosen status.
struct FakeOpener {
    TempDir folder;
    std::string record = folder / "args";
    // A std::string must not be made from a null pointer, so a PATH that is not set is remembered
    // as empty text.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit FakeOpener(int status) {
        // Besides recording its arguments the script writes to both outputs, so the tests also
        // show that such noise is not taken for a failure when the status is 0.
        writeFile(folder / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quote(record) + "\necho noise\necho noise >&2\nexit " +
                                           std::to_string(status) + "\n");
        ::chmod((folder / "xdg-open").c_str(), 0755);
        ::setenv("PATH", (folder.path() + ":" + oldPath).c_str(), 1);
    }
    // The blocks in the test below end the life of one fake before the next is made. Otherwise a
    // later one would remember the earlier fake's folder as part of the old PATH.
    ~FakeOpener() { ::setenv("PATH", oldPath.c_str(), 1); }
};

TEST(AppLinks, OpeningWithTheDesktopOpener) {
    const std::string url = "tovak://open?repo=/r&path=a.ts&line=3";
    {
        FakeOpener opener(0);
        EXPECT_EQ(MCPServer::systemOpener(), opener.folder / "xdg-open");
        SharedAppState app;
        app.bundleID = "app.tovak";
        // No value means success. An app with a bundle ID is passed here, and the record read next
        // shows that nothing of it reaches the opener.
        EXPECT_EQ(MCPServer::openWithSystem(url, app), std::nullopt);
        EXPECT_EQ(readFile(opener.record), url + "\n") << "the link alone, as one argument, never through a shell";
    }
    {
        // A handler that the opener leaves running keeps nothing of ours open: the call returns
        // while it still runs.
        FakeOpener opener(0);
        std::string pidFile = opener.folder / "pid";
        // The script leaves a sleep of 60 seconds in the background, which inherits its outputs,
        // and ends at once. A caller that waited for those outputs to close would hang for the
        // whole minute.
        writeFile(opener.folder / "xdg-open", "#!/bin/sh\nsleep 60 &\necho $! > " + quote(pidFile) + "\nexit 0\n");
        EXPECT_EQ(MCPServer::openWithSystem(url, std::nullopt), std::nullopt);
        pid_t handler = static_cast<pid_t>(std::stol(readFile(pidFile)));
        // Signal 0 sends nothing and only asks whether the process is there. It is ended for real
        // right afterwards, so that no sleeping process is left behind.
        EXPECT_EQ(::kill(handler, 0), 0) << "the handler was still running when the call returned";
        ::kill(handler, SIGKILL);
    }
    {
        FakeOpener opener(4);
        // The status itself, 4 here, is not shown to the user; the message is a general one.
        EXPECT_EQ(MCPServer::openWithSystem(url, std::nullopt), std::optional<std::string>("Could not open Tovak (is it installed?)."));
    }
    {
        FakeOpener opener(0);
        ::chmod((opener.folder / "xdg-open").c_str(), 0644);
        std::string oldPath = opener.oldPath;
        ::setenv("PATH", opener.folder.path().c_str(), 1); // no opener anywhere on PATH
        std::string expected = MCPServer::systemOpener();
        // With no usable opener on PATH a fixed place is returned, whether or not a program exists
        // there.
        EXPECT_EQ(expected, "/usr/bin/xdg-open");
        // On a machine with a real opener in that place the call would hand it the link, so this
        // part runs only where there is none. The end of the message is left open, and just its
        // beginning is compared.
        if (::access(expected.c_str(), X_OK) != 0) {
            auto message = MCPServer::openWithSystem(url, std::nullopt);
            ASSERT_TRUE(message);
            EXPECT_TRUE(startsWith(*message, "Could not open Tovak: ")) << *message;
        }
    }
}

} // namespace
} // namespace tovak::test
