// What a link in a card's output does and what its preview shows, over a real repository and a
// real local shell whose folder the resolution asks the system for: web addresses only to the
// desktop opener, project files to the editor at their line or to their change, other existing
// items to the file manager, unknown names to the beep and a notice; previews of changed and
// plain files, and hovers that are left or superseded before their pause ends showing nothing.
#include "Tovak/terminal/TerminalModel.h"
#include "TerminalFixtures.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovak {
namespace {

class LinkActions : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.ts", "top\n");
        repo.write("src/a.ts", "one\ntwo\nthree\n");
        std::string lines;
        for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\n";
        repo.write("src/long.ts", lines);
        repo.write("src/changed.ts", "keep\nold\n");
        repo.commitAll("first");
        repo.write("src/changed.ts", "keep\nnew\n");
        repo.git({"add", "src/changed.ts"});
        repo.write("src/changed.ts", "keep\nnew\nmore\n");
        repo.write("src/fresh.ts", "fresh 1\nfresh 2\n");
        model = h.makeModel();
        h.open(*model, repo.path());
        editor = std::make_shared<test::FakeEditorWorkspace>(repo.path());
        model->settings.editorWorkspace = editor;
        model->settings.browserPaths = TextList{"a.ts", "src/a.ts", "lib/util/b.ts", "src/b.ts"};
        TerminalModel::Options options{nullptr, nullptr, std::vector<std::string>{"/bin/sh"}};
        options.openURL = [this](const std::string& url) { opened.push_back(url); };
        options.revealItem = [this](const std::string& path) { revealed.push_back(path); };
        terminals = std::make_unique<TerminalModel>(*model, std::move(options));
    }
    // A card whose shell runs in a folder of the project.
    std::shared_ptr<ProjectTerminal> cardIn(const std::string& directory) {
        auto card = terminals->makeTerminalSession(repo.path(), "", directory, std::nullopt, std::nullopt, std::nullopt);
        // Until the shell has changed into its folder, the child still sits where the test runs.
        const std::string folder = canonical(directory.empty() ? repo.path() : repo / directory);
        EXPECT_TRUE(test::eventually([&] { return card->session().currentDirectory() == folder; }));
        return card;
    }
    size_t beeps() const {
        auto calls = h.peers.calls();
        return std::count(calls.begin(), calls.end(), "beep");
    }
    std::string canonical(const std::string& path) const { return std::filesystem::canonical(path).string(); }

    test::ModelHarness h;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model;
    std::shared_ptr<test::FakeEditorWorkspace> editor;
    std::unique_ptr<TerminalModel> terminals;
    std::vector<std::string> opened, revealed;
};

TEST_F(LinkActions, ProjectFilesOpenAtTheirLineTheShellsFolderFirst) {
    auto card = cardIn("src");
    // The shell sits in src: a.ts is src/a.ts although the root holds an a.ts too.
    terminals->openTerminalLink("a.ts:2:5.", &card->session());
    ASSERT_EQ(editor->openedAt.size(), 1u);
    EXPECT_EQ(editor->openedAt[0], (test::FakeEditorWorkspace::OpenedAt{"src/a.ts", 2, 5}));
    EXPECT_EQ(model->changes.content.get(), TovakContent::editor);
    EXPECT_EQ(model->changes.selectedFileID->value_or(""), "src/a.ts");
    ASSERT_TRUE(model->settings.paneFocusRequest->has_value());
    EXPECT_EQ(model->settings.paneFocusRequest->value().pane, static_cast<int>(TovakPane::editor));
    // Without a card the root is the base; a diff header's b/ goes, the file list finds the rest.
    terminals->openTerminalLink("b/src/a.ts", nullptr);
    terminals->openTerminalLink("b.ts(7)", nullptr);
    ASSERT_EQ(editor->openedAt.size(), 3u);
    EXPECT_EQ(editor->openedAt[1], (test::FakeEditorWorkspace::OpenedAt{"src/a.ts", {}, {}}));
    EXPECT_EQ(editor->openedAt[2], (test::FakeEditorWorkspace::OpenedAt{"src/b.ts", 7, {}}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(revealed.empty());
}

TEST_F(LinkActions, OnlyWebAddressesReachTheOpenerAndOutsideItemsAreOnlyShown) {
    auto card = cardIn("src");
    terminals->openTerminalLink(" HTTPS://example.com/a?b=1 ", &card->session());
    EXPECT_EQ(opened, std::vector<std::string>{"HTTPS://example.com/a?b=1"});
    // Other schemes are text: no opener, the beep and the notice.
    for (const char* text : {"javascript:alert(1)", "ftp://example.com/x", "file:///nowhere/x.sh", "http:///x"})
        terminals->openTerminalLink(text, &card->session());
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(beeps(), 4u);
    EXPECT_EQ(editor->notices.back(), "找不到文件：http:///x");
    EXPECT_EQ(editor->notices[2], "找不到文件：/nowhere/x.sh");
    // A folder (".." from src is the root) and a file outside the project are revealed, not opened.
    test::TempDir outside{"outside-"};
    std::filesystem::create_directories(outside.path());
    {
        std::ofstream(outside / "run.sh") << "echo hi\n";
    }
    terminals->openTerminalLink("..", &card->session());
    terminals->openTerminalLink(outside / "run.sh:3", &card->session());
    EXPECT_EQ(revealed, (std::vector<std::string>{canonical(repo.path()), canonical(outside / "run.sh")}));
    EXPECT_TRUE(editor->openedAt.empty());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LinkActions, ChangesBusyModelsFailuresAndNoProject) {
    // A changed file without a line selects its change; the editor is not asked.
    terminals->openTerminalLink("src/changed.ts", nullptr);
    EXPECT_TRUE(editor->openedAt.empty());
    EXPECT_EQ(model->changes.selectedFileID->value_or(""), "src/changed.ts");
    EXPECT_EQ(model->changes.area.get(), ChangeArea::working);
    // With a line it opens in the editor.
    terminals->openTerminalLink("src/changed.ts:2", nullptr);
    ASSERT_EQ(editor->openedAt.size(), 1u);
    // The editor refusing: the failure is reported, the focus stays.
    editor->refused.insert("src/a.ts");
    model->settings.paneFocusRequest = std::nullopt;
    terminals->openTerminalLink("src/a.ts:1", nullptr);
    EXPECT_EQ(model->project.errorMessage->value_or(""), "不能打开 src/a.ts");
    EXPECT_EQ(model->project.activity->front().title, "打开文件失败");
    EXPECT_FALSE(model->settings.paneFocusRequest->has_value());
    // Busy: the beep alone.
    const size_t before = beeps();
    model->project.busy = true;
    terminals->openTerminalLink("a.ts", nullptr);
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_EQ(editor->openedAt.size(), 1u);
    model->project.busy = false;
    // No editor workspace (no project open): nothing at all, web links included.
    model->settings.editorWorkspace = nullptr;
    terminals->openTerminalLink("https://example.com", nullptr);
    terminals->openTerminalLink("nowhere.ts", nullptr);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(beeps(), before + 1);
}

class LinkPreviews : public LinkActions {
protected:
    void SetUp() override {
        LinkActions::SetUp();
        card = cardIn("");
        card->session().hoveredLinkProvider = [this] { return hovered; };
        card->session().linkPreviewPresenter = [this](const TerminalLinkPreview& preview, const QRect& rect) {
            shown.emplace_back(preview, rect);
        };
    }
    void hover(const std::optional<std::string>& text) {
        hovered = text;
        terminals->hoverTerminalLink(text, card->session(), QRect(8, 16, 8, 16));
    }
    // The pause, then the read off the main thread and its delivery.
    void finish() {
        h.clock.advance(std::chrono::milliseconds(TerminalModel::hoverPauseMilliseconds));
        h.settle();
    }

    std::shared_ptr<ProjectTerminal> card;
    std::optional<std::string> hovered;
    std::vector<std::pair<TerminalLinkPreview, QRect>> shown;
};

TEST_F(LinkPreviews, ChangedFilesShowTheirDiffsAndOtherFilesTheirLines) {
    hover("src/changed.ts");
    finish();
    ASSERT_EQ(shown.size(), 1u);
    const TerminalLinkPreview& diff = shown[0].first;
    EXPECT_EQ(diff.summary, "+2 \u22121");  // the working diff (+more) and the staged one (+new −old)
    EXPECT_EQ(diff.hint, "Ctrl+点击看改动");
    ASSERT_GE(diff.lines.size(), 2u);
    EXPECT_EQ(diff.lines.front().kind, TerminalLinkPreview::Kind::context);
    EXPECT_EQ(shown[0].second, QRect(8, 16, 8, 16));

    hover("src/long.ts:120");
    finish();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first.lines.front().text, "line 118");
    EXPECT_EQ(shown[1].first.lines.size(), 10u);
    EXPECT_EQ(shown[1].first.summary, "未改动");
    EXPECT_EQ(shown[1].first.hint, "Ctrl+点击打开第 120 行");

    hover("src/fresh.ts");
    finish();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].first.summary, "新文件");
    EXPECT_EQ(shown[2].first.hint, "Ctrl+点击打开");
    // Web links, folders, missing and outside files get no preview.
    for (const char* text : {"https://example.com", "src", "missing.ts", "/etc/hostname"}) {
        hover(text);
        finish();
    }
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(LinkPreviews, ALinkLeftOrPassedBeforeThePauseShowsNothing) {
    hover("src/a.ts");
    h.clock.advance(std::chrono::milliseconds(100));
    hover(std::nullopt);
    finish();
    EXPECT_TRUE(shown.empty());
    // Moving on to another link: only the last one shows.
    hover("src/a.ts");
    h.clock.advance(std::chrono::milliseconds(100));
    hover("src/long.ts");
    finish();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first.path, "src/long.ts");
    // The pointer left the link while the file was read: nothing shows.
    hover("src/a.ts");
    h.clock.advance(std::chrono::milliseconds(TerminalModel::hoverPauseMilliseconds));
    hovered = std::nullopt;
    h.settle();
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace
} // namespace tovak
