#include "Tovak/shell/DesktopEntry.h"
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/ShellError.h"
#include "Tovak/shell/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/mcp/MCPServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tovak {
namespace {

using test::TempDir;
using test::TestRepo;
using Kind = IntakeDecision::Kind;

// Records what the intake carries out, as the model will.
struct Recorder final : IntakeTarget {
    std::vector<std::string> listed;
    std::vector<std::string> log;
    bool isListedProject(const std::string& root) const override {
        return std::find(listed.begin(), listed.end(), root) != listed.end();
    }
    void activate() override { log.push_back("activate"); }
    void openLink(const std::string& url) override { log.push_back("link " + url); }
    void openStandaloneFolder(const std::string& path) override { log.push_back("folder " + path); }
    void openStandaloneFile(const std::string& path) override { log.push_back("file " + path); }
    void askToOpen(const OpenConfirmation& prompt) override { log.push_back("ask " + prompt.folder); }
    void showOpenFolderPanel() override { log.push_back("panel"); }
};

std::string finderOpen(const std::string& path) { return MCPServer::finderOpenLink(path); }
std::string openLink(const std::string& root) { return *MCPServer::link(root, std::nullopt, std::nullopt, std::nullopt, false); }

TEST(Intake, DecidesEachRequestAsTheFileManagerAndLinksAsk) {
    TestRepo listed;
    listed.write("src/main.c", "int main;\n");
    TestRepo unlisted;
    TempDir plain;
    createDirectories(plain / "folder");
    createDirectories(plain / "app.bundle");
    ASSERT_EQ(::symlink(listed.path().c_str(), (plain / "link-to-repo").c_str()), 0);
    createDirectories(plain / "other/.GIT/inner");
    ASSERT_EQ(::symlink((plain / "other/.GIT").c_str(), (plain / "to-git").c_str()), 0);
    std::string listedRoot = *resolvedPath(listed.path());
    std::string unlistedRoot = *resolvedPath(unlisted.path());
    auto isListed = [&](const std::string& root) { return root == listedRoot; };

    struct Case {
        std::string url;
        Kind kind;
        std::string target;
    };
    const std::string link = openLink(listedRoot);
    const std::vector<Case> cases = {
        {finderOpen(listed.path()), Kind::openLink, link},
        {finderOpen(listed / "src"), Kind::openLink, link},                // a subfolder opens its repository
        {finderOpen(plain / "link-to-repo"), Kind::openLink, link},        // through a symbolic link
        {finderOpen(unlisted.path()), Kind::confirm, openLink(unlistedRoot)},
        {finderOpen(plain / "folder"), Kind::folderWindow, *resolvedPath(plain / "folder")},
        {finderOpen(listed / ".git"), Kind::folderWindow, listedRoot + "/.git"},
        {finderOpen(listed / ".git/refs"), Kind::folderWindow, listedRoot + "/.git/refs"},
        {finderOpen(plain / "to-git/inner"), Kind::folderWindow, *resolvedPath(plain / "other/.GIT/inner")},
        {finderOpen(listed / "src/main.c"), Kind::fileWindow, listed / "src/main.c"},
        {finderOpen(plain / "missing.txt"), Kind::fileWindow, plain / "missing.txt"},
        {"tovak://finder-open?path=relative/x", Kind::drop, ""},
        {"tovak://finder-open?path=%2Ftmp&path=%2Ftmp", Kind::drop, ""},
        {"tovak://finder-open?path=%2Ftmp&x=1", Kind::drop, ""},
        {"tovak://finder-open?Path=%2Ftmp", Kind::drop, ""},
        {"tovak://finder-open?path=%2Ftmp%00x", Kind::drop, ""},
        {"tovak://finder-open", Kind::drop, ""},
        {fileURLString(listed.path(), true), Kind::openLink, link},
        {fileURLString(listed / "src/main.c", false), Kind::fileWindow, listed / "src/main.c"},
        // An open link of a listed repository goes to the handler unchanged; another asks first.
        {*MCPServer::link(listedRoot, std::string("src/main.c"), 3, std::nullopt, true), Kind::openLink,
         *MCPServer::link(listedRoot, std::string("src/main.c"), 3, std::nullopt, true)},
        {*MCPServer::link(unlistedRoot, std::string("a"), std::nullopt, std::nullopt, false), Kind::confirm,
         *MCPServer::link(unlistedRoot, std::string("a"), std::nullopt, std::nullopt, false)},
        // What the handler cannot read is its own business, as are other schemes.
        {"tovak://open?path=x", Kind::openLink, "tovak://open?path=x"},
        {"tovak://board", Kind::openLink, "tovak://board"},
        {"https://example.com/", Kind::openLink, "https://example.com/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        IntakeDecision decision = Intake::decideURL(c.url, isListed);
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.target, c.target);
        EXPECT_EQ(decision.confirmation.has_value(), c.kind == Kind::confirm);
    }
}

TEST(Intake, ThePromptNamesTheFolderAndOnlyAgreementOpensIt) {
    TestRepo repo;
    std::string root = *resolvedPath(repo.path());
    Recorder target;
    Intake intake;
    intake.attach(&target);
    intake.receiveURL(finderOpen(repo.path()));
    ASSERT_EQ(target.log, std::vector<std::string>{"ask " + root});
    OpenConfirmation prompt = *Intake::decideURL(finderOpen(repo.path()), nullptr).confirmation;
    EXPECT_EQ(prompt.title, "要在 Tovak 中打开「" + lastPathComponent(root) + "」吗？");
    EXPECT_EQ(prompt.message, root +
                                  "\n\n这个文件夹还不在项目列表里。打开后 Tovak 会在其中运行 Git，"
                                  "仓库自带的配置可能会执行命令。请只打开你信任的文件夹。");
    EXPECT_EQ(prompt.confirmTitle, "打开");
    EXPECT_EQ(prompt.cancelTitle, "取消");
    intake.confirm(prompt);
    EXPECT_EQ(target.log.back(), "link " + openLink(root));
    // Once listed, the same request opens at once.
    target.listed.push_back(root);
    target.log.clear();
    intake.receiveURL(finderOpen(repo.path()));
    EXPECT_EQ(target.log, std::vector<std::string>{"link " + openLink(root)});
}

TEST(Intake, RequestsBeforeTheModelWaitAndAreCarriedOutInOrder) {
    TempDir cwd;
    test::writeFile(cwd / "a.txt", "a");
    test::writeFile(cwd / "notes:1.md", "n");
    createDirectories(cwd / "folder");
    Intake intake;
    intake.receive({{"a.txt", "--workspace-file", "/x/workspace.json", "folder"}, cwd.path()});
    intake.receive({{}, cwd.path()});
    intake.receive({{"--open-folder"}, cwd.path()});
    intake.receive({{"notes:1.md", "tovak://finder-open?path=rel"}, cwd.path()});
    EXPECT_EQ(intake.pendingCount(), 4u);
    Recorder target;
    intake.attach(&target);
    EXPECT_EQ(intake.pendingCount(), 0u);
    EXPECT_EQ(target.log, (std::vector<std::string>{"file " + cwd / "a.txt", "folder " + *resolvedPath(cwd / "folder"),
                                                    "activate", "panel", "file " + cwd / "notes:1.md"}));
}

// The desktop entry: written when missing or stale, left alone when current; the desktop's tools
// run from the search path with per-user arguments only.
TEST(DesktopEntry, IsWrittenWhenMissingOrStaleAndRegistersTheSchemeForThisUserOnly) {
    TempDir dir;
    std::string tools = dir / "tools";
    createDirectories(tools);
    std::string record = dir / "calls";
    for (const char* name : {"update-desktop-database", "xdg-mime"}) {
        std::string script = joinPath(tools, name);
        test::writeFile(script, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> " + test::quote(record) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    std::string entry = dir / "share/applications/tovak.desktop";
    std::string exe = "/opt/To vak/bin/Tovak%1";
    auto first = DesktopEntry::install(exe, entry, "relative:" + tools);
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.toolsRun.size(), 2u);
    std::string text = test::readFile(entry);
    EXPECT_NE(text.find("Exec=\"/opt/To vak/bin/Tovak%%1\" %U\n"), std::string::npos);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/tovak;inode/directory;\n"), std::string::npos);
    EXPECT_NE(text.find("[Desktop Action open-folder]\n"), std::string::npos);
    EXPECT_NE(text.find("--open-folder\n"), std::string::npos);
    EXPECT_EQ(test::readFile(record), "update-desktop-database " + dir / "share/applications" +
                                          "\nxdg-mime default tovak.desktop x-scheme-handler/tovak\n");

    EXPECT_FALSE(DesktopEntry::install(exe, entry, tools).written); // current: untouched, no tools
    test::writeFile(entry, "[Desktop Entry]\nExec=/old/place/Tovak %U\n");
    EXPECT_TRUE(DesktopEntry::install(exe, entry, "").written); // stale: rewritten, no tools found
    EXPECT_EQ(test::readFile(entry), text);
    EXPECT_THROW(DesktopEntry::install("/bad\npath", entry, ""), ShellError);
    EXPECT_EQ(test::readFile(entry), text);
}

} // namespace
} // namespace tovak
