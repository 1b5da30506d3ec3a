// Construction from the personal configuration and when the configuration is written.
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/base/FileIO.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ModelHarness;
using test::TempDir;
using test::sh;

// A new store is made for every call, so the result comes from the file and never from the state
// of a running model.
WorkspacePreferences onDisk(const ModelHarness& h) { return WorkspaceStore(h.workspaceFile()).load(); }

TEST(ModelConstruction, FirstStartUsesLargeDarkDefaultsAndWritesNothing) {
    ModelHarness h;
    auto model = h.makeModel();
    // Two seconds is well past the save delay, so a save set off by filling in the defaults would
    // have created the file by now.
    h.advance(2s);
    EXPECT_EQ(model->project.preferencesStatus.get(), "配置已载入");
    EXPECT_EQ(model->settings.editorFontSize.get(), 18);
    EXPECT_EQ(model->settings.appearance.get(), TovakAppearance::dark);
    EXPECT_EQ(model->preferences.editorFontSize, 18);
    EXPECT_EQ(model->preferences.appearance, TovakAppearance::dark);
    EXPECT_FALSE(pathExists(h.workspaceFile()));
    EXPECT_FALSE(model->savePending());
    EXPECT_EQ(model->settingsFolder(), h.settings / "Tovak");
}

TEST(ModelConstruction, AppliesTheSavedConfiguration) {
    ModelHarness h;
    WorkspacePreferences saved;
    saved.unifiedDiff = true;
    saved.editorFontSize = 15;
    saved.showTerminal = true;
    auto withComments = [&](const std::string& root, int n) {
        ProjectPreferences p = ProjectPreferences::forRoot(root);
        for (int i = 0; i < n; ++i) {
            ReviewComment c;
            // The fixed part lacks only its last character, so the appended digit completes a UUID
            // of normal length. This works for at most ten comments per project.
            c.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5" + std::to_string(i);
            c.projectPath = root;
            c.body = root + std::to_string(i);
            p.reviewComments.push_back(c);
        }
        return p;
    };
    // Two and three comments give the five expected below. The model joins them into one list in
    // project order, so the first one belongs to the first project.
    saved.projects = {withComments(h.settings.path(), 2), withComments(h.settings / "Tovak", 3)};
    WorkspaceStore(h.workspaceFile()).save(saved);
    auto model = h.makeModel();
    EXPECT_EQ(model->settings.diffLayout.get(), DiffLayout::unified);
    EXPECT_EQ(model->settings.editorFontSize.get(), 15);
    ASSERT_EQ(model->review.reviewComments->size(), 5u);
    EXPECT_EQ(model->review.reviewComments->front().projectPath, h.settings.path());
    EXPECT_FALSE(model->settings.paneLayout->closed.count(TovakPane::terminal));  // in step with showTerminal
    h.advance(2s);
    // Comparing the whole configuration shows that loading neither changed a value nor caused a
    // write that lost one.
    EXPECT_EQ(onDisk(h), saved);  // nothing was written back
}

TEST(ModelConstruction, UnreadableConfigurationKeepsDefaultsAndTheFile) {
    ModelHarness h;
    ::mkdir((h.settings / "Tovak").c_str(), 0700);
    test::writeFile(h.workspaceFile(), R"({"version":2})");
    auto model = h.makeModel();
    EXPECT_EQ(model->project.preferencesStatus.get(), "配置读取失败，原文件保留");
    EXPECT_EQ(model->project.errorMessage.get(), "不支持个人配置版本 2（当前支持 1）；原文件不会被覆盖。");
    EXPECT_EQ(model->settings.editorFontSize.get(), 18);  // the model's own default
    ASSERT_EQ(h.peers.perfEvents.size(), 1u);
    EXPECT_EQ(h.peers.perfEvents[0].second, "配置读取失败: 不支持个人配置版本 2（当前支持 1）；原文件不会被覆盖。");
    // A change would normally lead to a write. Here the save is attempted and fails, so the file
    // keeps its exact bytes and the failure is logged.
    model->commit.draftMessage = std::string("x");
    h.advance(1s);
    EXPECT_EQ(test::readFile(h.workspaceFile()), R"({"version":2})");
    EXPECT_EQ(model->currentActivity().front().title, "保存个人配置失败");
}

TEST(ModelConstruction, TourSideFile) {
    struct Case {
        const char* bytes;
        TourState tour;
    };
    // Text that is not JSON and a file naming an unknown step both give an empty tour. Neither
    // raises an error message, and the file is left as it was in all three cases.
    for (const Case& c : std::vector<Case>{{R"({"done":["review","undo"],"dismissed":true})", {{"review", "undo"}, true}},
                                           {"not json", {}},
                                           {R"({"done":["flying"],"dismissed":false})", {}}}) {
        ModelHarness h;
        ::mkdir((h.settings / "Tovak").c_str(), 0700);
        test::writeFile(h.settings / "Tovak/tour.json", c.bytes);
        auto model = h.makeModel();
        EXPECT_EQ(model->settings.tour.get(), c.tour) << c.bytes;
        EXPECT_FALSE(model->project.errorMessage->has_value());
        EXPECT_EQ(test::readFile(h.settings / "Tovak/tour.json"), c.bytes);
    }
}

TEST(ModelSaving, OneWriteHalfASecondAfterTheLastChange) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    // The count is taken after the start has settled, so work done during construction is not
    // mistaken for a save.
    const size_t writesBefore = h.runner.serialRun();
    // Each change restarts the half second. The last one comes at 0.9 s and the loop ends at 1.0
    // s, so 0.1 s has already passed; the 300 ms below make it 0.4 s and the final 100 ms reach
    // 0.5 s.
    for (int i = 0; i < 10; ++i) {
        model->settings.foldWhitespace = i % 2 == 0;
        h.advance(100ms);
    }
    EXPECT_FALSE(pathExists(h.workspaceFile()));
    h.advance(300ms);  // 0.4 s after the last change
    EXPECT_FALSE(pathExists(h.workspaceFile()));
    h.advance(100ms);
    ASSERT_TRUE(pathExists(h.workspaceFile()));
    EXPECT_EQ(h.runner.serialRun() - writesBefore, 1u);
    EXPECT_FALSE(onDisk(h).foldWhitespace);  // the last value, i = 9
    EXPECT_EQ(model->project.preferencesStatus.get(), "已保存个人配置");
}

TEST(ModelSaving, SaveNowCancelsThePendingSave) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    model->settings.companionMotion = false;
    EXPECT_TRUE(model->savePending());
    const size_t before = h.runner.serialRun();
    model->saveNow();
    EXPECT_FALSE(model->savePending());
    // Runs past the time at which the delayed save was due. The count of one write shows that it
    // was cancelled and not just carried out early.
    h.advance(2s);
    EXPECT_EQ(h.runner.serialRun() - before, 1u);
    EXPECT_FALSE(onDisk(h).companionMotion);
}

TEST(ModelSaving, RestoringSuppressesSaves) {
    ModelHarness h;
    auto model = h.makeModel();
    model->restoring = true;
    model->commit.draftMessage = std::string("during restore");
    // Ending the restore does not make up for the change skipped during it, so no file appears
    // even after two seconds.
    model->restoring = false;
    h.advance(2s);
    EXPECT_FALSE(pathExists(h.workspaceFile()));
}

TEST(ModelSaving, ProjectsNotOpenKeepTheirSavedState) {
    ModelHarness h;
    WorkspacePreferences saved;
    // This project is listed but never opened, so the model has no editors or terminals for it. A
    // save has to carry its stored tabs over and must not take their absence for an empty state.
    ProjectPreferences other = ProjectPreferences::forRoot(h.settings.path());
    other.draftMessage = "未完成的草稿";
    other.editorTabs = {{"a.txt", 1, 2, 3}};
    other.terminalTabs = {"zsh"};
    saved.projects = {other};
    saved.selectedProjectPath = "/elsewhere";
    WorkspaceStore(h.workspaceFile()).save(saved);
    auto model = h.makeModel();
    model->saveNow();
    const auto back = onDisk(h);
    EXPECT_EQ(back.projects.at(0).draftMessage, "未完成的草稿");
    EXPECT_EQ(back.projects.at(0).editorTabs, other.editorTabs);
    EXPECT_EQ(back.projects.at(0).terminalTabs, other.terminalTabs);
    EXPECT_EQ(back.selectedProjectPath, "/elsewhere");  // nothing open: kept

    // Every terminal tab of the project was closed in this run: saved without them.
    model->settings.terminalTabsCleared.insert(h.settings.path());
    model->saveNow();
    EXPECT_TRUE(onDisk(h).projects.at(0).terminalTabs.empty());
    EXPECT_EQ(onDisk(h).projects.at(0).draftMessage, "未完成的草稿");

    // The list of projects decides which records are written, so a project taken off the list
    // disappears from the file.
    model->project.projects = ProjectList{};
    model->saveNow();
    EXPECT_TRUE(onDisk(h).projects.empty());
}

// A terminal whose live directory is fixed when it is built; without a value it stands for a
// session that cannot report one.
class FakeTerminal final : public TerminalSessionBase {
public:
    FakeTerminal(std::string tabID, std::string title, std::optional<std::string> cwd, std::string start,
                 std::optional<std::string> background = std::nullopt) : cwd_(std::move(cwd)) {
        // These fields belong to the base class, so they are assigned in the body: a constructor's
        // initializer list cannot set inherited members.
        id = std::move(tabID);
        name = std::move(title);
        startDirectory = std::move(start);
        backgroundID = std::move(background);
    }
    std::optional<std::string> currentDirectory() const override { return cwd_; }

private:
    std::optional<std::string> cwd_;
};

// Terminal tabs are saved by name, background session and directory relative to the project
// root, which may be reached through a symbolic link; columns name tabs by their position.
TEST(ModelSaving, CapturesTerminalTabsRelativeToTheResolvedRoot) {
    ModelHarness h;
    TempDir place("terminals-");
    const std::string real = place / "real";
    sh("mkdir -p '" + real + "/src/app' '" + place / "outside" + "' && ln -s '" + real + "' '" + place / "link" + "'");
    const std::string root = place / "link";  // the project as listed: through the link
    auto model = h.makeModel();
    // The project is listed by the link, while terminal A reports a path below the real folder.
    // Only after the link is resolved do the two share a prefix, which gives src/app.
    model->project.projects = ProjectList{ProjectPreferences::forRoot(root)};

    auto a = std::make_shared<FakeTerminal>("A", "构建", real + "/src/app", real, "BG-1");
    auto b = std::make_shared<FakeTerminal>("B", "根目录", std::nullopt, root);       // no cwd: start folder
    // A directory outside the root is saved as an empty text, even though the last known one, src,
    // would have fitted.
    auto c = std::make_shared<FakeTerminal>("C", "外面", place / "outside", root);
    c->lastDirectory = root + "/src";  // the live directory wins over the last known one
    auto d = std::make_shared<FakeTerminal>("D", "上次", std::nullopt, root);
    d->lastDirectory = root + "/src";
    model->settings.terminals[root] = TerminalSessionList{a, b, c, d};

    PaneColumns columns;
    const std::string left = "6F1C2A3B-0000-4000-8000-000000000001", right = "6F1C2A3B-0000-4000-8000-000000000002";
    // Positions follow the terminal list, so A is 0, B is 1 and C is 2. The left column becomes 2,
    // 0 with 0 selected. GONE matches no terminal: it is dropped from the tabs, and the right
    // column is saved without a selection.
    columns.columns = {{left, {"C", "A", "GONE"}, "A", false}, {right, {"B"}, "GONE", false}};
    columns.fractions = {0.5, 0.5};
    columns.activeID = left;
    model->settings.terminalColumns = PaneColumnsMap{{root, columns}};
    model->saveNow();
    auto saved = onDisk(h).projects.at(0);
    EXPECT_EQ(saved.terminalTabs, (std::vector<std::string>{"构建", "根目录", "外面", "上次"}));
    // Tabs without a background session get an empty entry, so that names, sessions and
    // directories stay aligned by index.
    EXPECT_EQ(saved.terminalSessionIDs, (std::vector<std::string>{"BG-1", "", "", ""}));
    EXPECT_EQ(saved.terminalDirectories, (std::vector<std::string>{"src/app", "", "", "src"}));
    ASSERT_TRUE(saved.terminalColumns);
    EXPECT_EQ(saved.terminalColumns->columns.at(0).tabs, (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(saved.terminalColumns->columns.at(0).selected, std::optional<std::string>("0"));
    EXPECT_EQ(saved.terminalColumns->columns.at(1).tabs, (std::vector<std::string>{"1"}));
    EXPECT_EQ(saved.terminalColumns->columns.at(1).selected, std::nullopt);

    // One column is saved as none; live terminals win over a clearing earlier in the run.
    columns.columns.resize(1);
    columns.fractions = {1};
    model->settings.terminalColumns = PaneColumnsMap{{root, columns}};
    // The mark is set while four terminals are running. They are what gets saved, so an old mark
    // cannot erase tabs opened after it.
    model->settings.terminalTabsCleared.insert(root);
    model->saveNow();
    saved = onDisk(h).projects.at(0);
    EXPECT_FALSE(saved.terminalColumns);
    EXPECT_EQ(saved.terminalTabs.size(), 4u);
}

} // namespace
} // namespace tovak
