// Putting text into a project's terminal card over real local shells: a program that switched
// bracketed paste on gets the cleaned text as one paste and the activity log says so; a shell
// without it leaves the text on the clipboard with the notice after the last check; the editor's
// and the empty cases; and the quoting of the change-folder command.
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalSending.h"
#include "TerminalFixtures.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

class Sending : public ::testing::Test {
protected:
    void build(std::vector<std::string> shell) {
        repo.write("a.txt", "one\ntwo\nthree\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
        terminals = std::make_unique<TerminalModel>(*model, TerminalModel::Options{nullptr, nullptr, std::move(shell)});
        terminals->toggleTerminal();
        ASSERT_TRUE(card());
    }
    std::shared_ptr<ProjectTerminal> card() const { return ProjectTerminal::of(model->settings.terminalSession.get()); }
    bool screenShows(const std::string& text) const {
        TerminalEmulator& screen = card()->session().emulator();
        for (int row = 0; row < 24; ++row)
            if (screen.lineText(row).find(text) != std::string::npos) return true;
        return false;
    }
    // The paste routine's pauses, played on the manual clock.
    void runChecks() {
        for (int i = 0; i <= TerminalSending::readinessChecks; ++i) h.clock.advance(std::chrono::milliseconds(TerminalSending::pauseMilliseconds));
    }

    test::ModelHarness h;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model;
    std::unique_ptr<TerminalModel> terminals;
};

TEST_F(Sending, AProgramWithBracketedPasteGetsTheCleanedTextAsOnePaste) {
    // `cat` behind a program that switches bracketed paste on shows what it was given.
    build({"/bin/sh", "-c", "printf '\\033[?2004h'; exec cat"});
    ASSERT_TRUE(test::eventually([&] { return card()->session().isRunning() && card()->session().emulator().bracketedPaste(); }));
    sendTextToTerminal(*model, "echo \x1b[1mhi\r\n\n  ", "a.txt:2");
    EXPECT_FALSE(model->project.activity->size() && model->project.activity->front().title == "发送文字到终端");
    h.clock.runDue();
    ASSERT_FALSE(model->project.activity->empty());
    EXPECT_EQ(model->project.activity->front().title, "发送文字到终端");
    EXPECT_EQ(model->project.activity->front().details, "a.txt:2");
    EXPECT_FALSE(model->project.errorMessage->has_value());
    EXPECT_TRUE(h.peers.clipboard.empty());
    // The escape and the carriage return are gone; the trailing breaks and spaces too.
    EXPECT_TRUE(test::eventually([&] { return screenShows("echo [1mhi"); }));
}

TEST_F(Sending, AShellWithoutBracketedPasteLeavesTheTextOnTheClipboard) {
    build({"/bin/sh"});
    sendToTerminal(*model, "ls\nrm -rf build\n");
    runChecks();
    ASSERT_EQ(h.peers.clipboard.size(), 1u);
    EXPECT_EQ(h.peers.clipboard[0], "ls\nrm -rf build\n");  // sendToTerminal keeps its text as given
    EXPECT_EQ(model->project.errorMessage->value_or(""),
              "终端里当前的程序没有开启括号粘贴，直接发送多行内容可能被逐行执行。内容已复制到剪贴板。");
    EXPECT_TRUE(model->project.activity->empty() || model->project.activity->front().title != "发送文字到终端");
}

TEST_F(Sending, EmptyTextsAndMissingEditorsAreRefused) {
    build({"/bin/sh"});
    auto editor = std::make_shared<test::FakeEditorWorkspace>(repo.path());
    model->settings.editorWorkspace = editor;
    sendTextToTerminal(*model, " \t\n\n", "a.txt:1");
    EXPECT_EQ(editor->notices, std::vector<std::string>{"选中的是空白，没有发送"});
    // No document open: the system beep and nothing else.
    sendEditorSelectionToTerminal(*model, std::nullopt);
    EXPECT_EQ(h.peers.calls().back(), "beep");
    runChecks();
    EXPECT_TRUE(h.peers.clipboard.empty());
}

TEST(TerminalHereCommand, FoldersAreQuotedSoTheShellGetsThemUnchanged) {
    struct Case {
        std::string path;
        bool isDirectory;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"src/main.c", false, "cd '/p/root/src'"},
        {"README.md", false, "cd '/p/root'"},  // a file at the top: the root itself
        {"it's here", true, "cd '/p/root/it'\\''s here'"},
        {"a b/c", false, "cd '/p/root/a b'"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalHereCommand("/p/root", c.path, c.isDirectory), c.command) << c.path;
}

} // namespace
} // namespace tovak
