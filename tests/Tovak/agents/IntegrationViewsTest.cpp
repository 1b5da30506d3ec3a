// The agent integration's views offscreen: the hooks setup sheet with its Codex and MCP sections
// over a real repository and the built tovak-hook, and the activity capsule for each of its
// cases; screenshots under build/screenshots/.
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/agents/views/ActivityCapsuleView.h"
#include "Tovak/agents/views/CodexHooksSection.h"
#include "Tovak/agents/views/HooksSetupSheet.h"
#include "Tovak/agents/views/MCPClientsSection.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/base/FileIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak::test {
namespace {

// Runs the integration's widgets against a real model and a temporary repository, pressing buttons
// or calling the widgets' methods and then reading labels, messages and files on disk. The fixture
// opens the repository and fills the options so that the MCP client configs go to a temporary
// folder and no claude program is found. Child widgets are looked up by object name, so renaming
// one breaks the tests that read it. Two of the tests also save pictures.
const std::string builtHook = TOVAK_BIN_DIR "/tovak-hook";

void saveShot(QWidget& widget, const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(TOVAK_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    widget.adjustSize();
    // Wrapped texts need the height they take at the widget's width.
    if (widget.layout() && widget.layout()->hasHeightForWidth())
        widget.resize(widget.width(), widget.layout()->totalHeightForWidth(widget.width()));
    // grab paints a widget that was never shown as well, so the hooks sheet can be pictured
    // without opening a window.
    QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string())));
}

// Searches the whole tree below root. A missing child is reported under its name and null is
// returned.
template <class T>
T* child(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(name);
    EXPECT_TRUE(found) << name;
    return found;
}

QString textOf(QWidget& root, const char* name) { return child<QLabel>(root, name)->text(); }

class IntegrationViews : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.txt", "a\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
        // Read back from the model and not from repo, so that expected texts use the model's own
        // spelling of the path.
        root = *model->project.repositoryURL.get();
        options.hookSource = builtHook;
        // These paths replace the clients' usual config files, so an install in a test writes into
        // the temporary folder.
        options.mcpConfigPaths = {{MCPInstaller::Client::claudeApp, config / "claude_desktop_config.json"},
                                  {MCPInstaller::Client::codex, config / "config.toml"}};
        // No program path is given, so the refusal for a missing claude command can be tested
        // whatever the machine has installed.
        options.claude = MCPInstaller::ClaudeProgram{std::nullopt, {}};
    }
    // Members are destroyed in reverse order, so the model goes before the temporary folders and
    // the harness that made it.
    ModelHarness h;
    TestRepo repo;
    TempDir config{"agent-config-"};
    std::unique_ptr<TovakModel> model;
    std::string root;
    HooksSetupSheet::Options options;
};

TEST_F(IntegrationViews, TheHooksSheetInstallsReinstallsAndRemovesClaudesHooks) {
    // Set by hand because the test creates the sheet directly; Escape at the end has to clear it.
    model->settings.showHooksSetup = true;
    {
        HooksSetupSheet sheet(*model, options);
        EXPECT_EQ(textOf(sheet, "hooks-status"), QString::fromUtf8("尚未接入"));
        EXPECT_EQ(child<QPushButton>(sheet, "hooks-install")->text(), QString::fromUtf8("接入"));
        EXPECT_TRUE(child<QCheckBox>(sheet, "hooks-guard")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(sheet, "hooks-check")->isChecked());
        // isHidden tells whether the button itself was hidden. isVisible would be false either
        // way, as the sheet is never shown.
        EXPECT_TRUE(child<QPushButton>(sheet, "hooks-remove")->isHidden());
        QTest::mouseClick(child<QPushButton>(sheet, "hooks-install"), Qt::LeftButton);
        EXPECT_EQ(textOf(sheet, "hooks-status"), QString::fromUtf8("已接入（含拦截）"));
        EXPECT_EQ(child<QPushButton>(sheet, "hooks-install")->text(), QString::fromUtf8("重新安装"));
        EXPECT_FALSE(child<QPushButton>(sheet, "hooks-remove")->isHidden());
        EXPECT_EQ(textOf(sheet, "hooks-message").toStdString(), "已写入 " + root + "/.claude/settings.local.json");
        EXPECT_TRUE(isRegularFile(model->settingsFolder() + "/bin/tovak-hook")) << "the settings folder got its copy";
        // Without the guard: installed only.
        child<QCheckBox>(sheet, "hooks-guard")->setChecked(false);
        // Installing again replaces the earlier entries, so the guard disappears from the status
        // while check stays on; the next sheet reads both back.
        QTest::mouseClick(child<QPushButton>(sheet, "hooks-install"), Qt::LeftButton);
        EXPECT_EQ(textOf(sheet, "hooks-status"), QString::fromUtf8("已接入"));
        saveShot(sheet, "turns-hooks-setup.png");
    }
    {
        // A new sheet seeds its options from the file.
        HooksSetupSheet sheet(*model, options);
        // A project without hooks starts with both boxes checked, so an unchecked guard proves
        // that the value came from the file.
        EXPECT_FALSE(child<QCheckBox>(sheet, "hooks-guard")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(sheet, "hooks-check")->isChecked());
        QTest::mouseClick(child<QPushButton>(sheet, "hooks-remove"), Qt::LeftButton);
        EXPECT_EQ(textOf(sheet, "hooks-status"), QString::fromUtf8("尚未接入"));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(model->settings.showHooksSetup.get());
    }
}

TEST_F(IntegrationViews, TheCodexSectionWritesAndRemovesItsEntries) {
    // The second argument is where the program gets installed, the third the built file it is
    // copied from.
    CodexHooksSection section(root, model->settingsFolder() + "/bin/tovak-hook", builtHook);
    EXPECT_EQ(textOf(section, "codex-hooks-status"), QString::fromUtf8("尚未写入项目配置"));
    EXPECT_EQ(textOf(section, "codex-hooks-path").toStdString(), root + "/.codex/hooks.json");
    EXPECT_EQ(child<QPushButton>(section, "codex-hooks-write")->text(), QString::fromUtf8("接入 Codex 钩子"));
    section.write();
    EXPECT_TRUE(section.status().installed);
    // The text claims no more than a written config, since trusting the hooks is left to Codex.
    EXPECT_EQ(textOf(section, "codex-hooks-status"), QString::fromUtf8("配置已写入 · 信任状态由 Codex 管理"));
    EXPECT_EQ(textOf(section, "codex-hooks-message"), QString::fromUtf8("已写入。请在新开的 Codex 中通过 /hooks 审核信任。"));
    EXPECT_EQ(child<QPushButton>(section, "codex-hooks-write")->text(), QString::fromUtf8("更新 Codex 钩子"));
    section.remove();
    EXPECT_EQ(textOf(section, "codex-hooks-message"), QString::fromUtf8("已移除工作台的 Codex 钩子，其他配置保留。"));
    // A hook file that is no JSON object is refused with its path and left alone.
    writeFileAtomically(root + "/.codex/hooks.json", "[1]");
    // "[1]" parses as JSON but is an array. The refusal appears as message text, so write does not
    // throw here.
    section.write();
    EXPECT_TRUE(textOf(section, "codex-hooks-message").contains(QString::fromUtf8("没有修改它")));
    EXPECT_EQ(readFileBounded(root + "/.codex/hooks.json", 100).data, "[1]");
    // Without a project nothing can be written.
    CodexHooksSection none(std::nullopt, "/nowhere", builtHook);
    EXPECT_FALSE(child<QPushButton>(none, "codex-hooks-write")->isEnabled());
}

TEST_F(IntegrationViews, TheMCPSectionCopiesConfirmsAndInstalls) {
    QWidget window;
    window.resize(700, 500);
    // The window is the section's Qt parent and deletes it, so the test does not.
    auto* section = new MCPClientsSection({model->settingsFolder() + "/bin/tovak-hook", builtHook,
                                           options.mcpConfigPaths, options.claude},
                                          &window);
    window.show();
    EXPECT_EQ(textOf(*section, "mcp-status-claudeApp"), QString::fromUtf8("未接入"));
    EXPECT_EQ(child<QPushButton>(*section, "mcp-install-codex")->text(), QString::fromUtf8("接入…"));

    section->copyConfiguration(MCPInstaller::Client::codex);
    // Empty parts are skipped, so a trailing newline does not count as a fourth line.
    EXPECT_EQ(QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts).size(), 3);
    EXPECT_EQ(section->message(), QString::fromUtf8("已复制 Codex（命令行和桌面 App） 的配置"));

    // Asking for the text writes nothing. For a client configured through a file the body names
    // that file and what is added; for Claude Code it begins with the command that will be run.
    auto [title, body] = section->confirmation(MCPInstaller::Client::claudeApp);
    EXPECT_EQ(title, QString::fromUtf8("接入 Claude 桌面 App"));
    EXPECT_TRUE(body.startsWith(QString::fromStdString("将在 " + config / "claude_desktop_config.json" + " 里加入：\n\n")));
    EXPECT_TRUE(section->confirmation(MCPInstaller::Client::claudeCode).second.startsWith(QString::fromUtf8("将运行：\n")));

    // Cancelling writes nothing; "写入" registers the server.
    section->ask(MCPInstaller::Client::claudeApp);
    ASSERT_TRUE(section->confirmationCard());
    QTest::mouseClick(child<QPushButton>(*section->confirmationCard(), "mcp-confirm-cancel"), Qt::LeftButton);
    EXPECT_FALSE(pathExists(config / "claude_desktop_config.json"));
    // The same client is asked for again after cancelling, which also shows that a dismissed card
    // does not block the next one.
    section->ask(MCPInstaller::Client::claudeApp);
    QTest::mouseClick(child<QPushButton>(*section->confirmationCard(), "mcp-confirm-write"), Qt::LeftButton);
    EXPECT_TRUE(section->installed(MCPInstaller::Client::claudeApp));
    EXPECT_EQ(textOf(*section, "mcp-status-claudeApp"), QString::fromUtf8("已接入"));
    EXPECT_EQ(child<QPushButton>(*section, "mcp-install-claudeApp")->text(), QString::fromUtf8("重新接入…"));
    // Claude Code without its program found: the refusal tells the command to run.
    section->install(MCPInstaller::Client::claudeCode);
    EXPECT_TRUE(section->message().startsWith(QString::fromUtf8("没有找到 claude 命令行")));
}

TEST_F(IntegrationViews, TheCapsuleShowsEachCaseAndItsActions) {
    AgentTurnsModel turns(*model, {});
    QWidget frame; // the window's top bar the capsule sits in
    auto* holder = new QHBoxLayout(&frame);
    ActivityCapsuleView& view = *new ActivityCapsuleView(*model, turns, &frame);
    holder->addWidget(&view);
    holder->addStretch(1);
    EXPECT_TRUE(view.isHidden());
    // With 0 files the text leaves the number out; with 3 below it reads "3 个文件".
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::Working{0, std::nullopt}};
    // Refreshing by hand lets the text be read at once, without running the event loop.
    view.refresh();
    EXPECT_EQ(textOf(view, "activity-capsule-text"), QString::fromUtf8("AI 正在修改…"));
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::Working{3, std::string("修好登录")}};
    view.refresh();
    EXPECT_EQ(textOf(view, "activity-capsule-text"), QString::fromUtf8("AI 正在修改 3 个文件…"));

    // A finished turn that is not in the list: review and filter, no undo.
    model->review.capsule = AIActivityCapsule{AIActivityCapsule::Finished{2, std::string("修好登录"), "T1"}};
    view.refresh();
    EXPECT_EQ(textOf(view, "activity-capsule-text"), QString::fromUtf8("AI 改完了 · 2 个文件待验收"));
    // findChild is used directly because child would report the expected absence as a failure.
    EXPECT_FALSE(view.findChild<QToolButton*>("activity-capsule-undo"));
    EXPECT_TRUE(child<QToolButton>(view, "activity-capsule-close")->toolTip().isEmpty());
    frame.show();
    // The layout has to run before the width is measured and the picture taken.
    QCoreApplication::processEvents();
    EXPECT_GT(view.width(), 300);
    saveShot(frame, "turns-capsule-finished.png");
    // One click narrows the review to turn T1, switches to all changes and clears the capsule.
    QTest::mouseClick(child<QToolButton>(view, "activity-capsule-filter"), Qt::LeftButton);
    EXPECT_EQ(model->review.turnFilter.get(), std::optional<std::string>("T1"));
    EXPECT_EQ(model->changes.content.get(), TovakContent::allChanges);
    EXPECT_FALSE(model->review.capsule->has_value());
    // No refresh call here: the view has to notice the cleared capsule by itself once pending
    // events run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isHidden());

    model->review.capsule = AIActivityCapsule{AIActivityCapsule::External{4, "K"}};
    view.refresh();
    EXPECT_EQ(textOf(view, "activity-capsule-text"), QString::fromUtf8("有 4 个文件刚被改动"));
    // For external changes the close button explains itself with a hint that names Claude Code;
    // for the finished turn above it had none.
    EXPECT_TRUE(child<QToolButton>(view, "activity-capsule-close")->toolTip().contains("Claude Code"));
}

} // namespace
} // namespace tovak::test
