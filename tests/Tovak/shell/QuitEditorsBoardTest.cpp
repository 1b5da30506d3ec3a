// The shell over the real model: the quit's question about unsaved edits in every project's
// editor workspace (answered through the window side, and by the real modal question), and the
// project board the project list keeps fresh, with the tray label that follows its count.
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/BoardUpkeep.h"
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/QuitFlow.h"
#include "Tovak/shell/TrayLabel.h"
#include "Tovak/shell/views/ModelShellHost.h"
#include "Tovak/shell/views/QuitQuestion.h"
#include "Tovak/shell/views/TrayAttention.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tovak {
namespace {

using Answer = QuitHost::UnsavedAnswer;

bool hasActivity(TovakModel& model, const std::string& title) {
    const auto& list = model.project.activity.get();
    return std::any_of(list.begin(), list.end(), [&](const ActivityEntry& e) { return e.title == title && e.isError; });
}

// An open project with a clean editor and a second, not open project whose editor holds edits.
struct QuitWithEditors {
    test::ModelHarness harness;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model = harness.makeModel(false, false);
    Intake intake;
    std::unique_ptr<ModelShellHost> host;
    std::shared_ptr<test::FakeEditorWorkspace> open, other;
    std::vector<std::string> asked;

    explicit QuitWithEditors(std::optional<Answer> answer) {
        repo.write("a.txt", "a\n");
        repo.commitAll("first");
        harness.open(*model, repo.path());
        open = harness.peers.madeEditors.at(repo.path());
        other = std::make_shared<test::FakeEditorWorkspace>("/elsewhere");
        other->openFile("notes.md");
        other->openFile("todo.md");
        other->unsaved = {"notes.md", "todo.md"};
        model->settings.editors["/elsewhere"] = other;
        host = std::make_unique<ModelShellHost>(*model, intake, false);
        ModelShellHost::WindowSide side;
        if (answer)
            side.askAboutUnsavedChanges = [this, answer](const std::string& message, const std::string& informative) {
                asked.push_back(message + " / " + informative);
                return *answer;
            };
        host->setWindowSide(std::move(side));
        std::filesystem::remove(harness.workspaceFile());
    }
    bool configurationWritten() const { return std::filesystem::exists(harness.workspaceFile()); }
};

TEST(QuitWithUnsavedEdits, EachAnswerSavesDiscardsOrKeepsTheEditsOfEveryProject) {
    struct Case {
        const char* what;
        std::optional<Answer> answer;
        bool quits;
        std::vector<std::string> saved;
        bool asks;
    };
    for (const Case& c : {Case{"save all", Answer::saveAll, true, {"notes.md", "todo.md"}, true},
                          Case{"discard", Answer::discard, true, {}, true},
                          Case{"cancel", Answer::cancel, false, {}, true},
                          // Nobody can be asked: the edits are kept and the app stays.
                          Case{"no window", std::nullopt, false, {}, false}}) {
        SCOPED_TRACE(c.what);
        QuitWithEditors f(c.answer);
        EXPECT_EQ(QuitFlow::prepareToQuit(*f.host), c.quits);
        if (c.asks) {
            EXPECT_EQ(f.asked, std::vector<std::string>{"有文件尚未保存 / 包含其他项目中打开的编辑。"});
        }
        EXPECT_EQ(f.other->savedFiles, c.saved);
        // Saving reaches every project's workspace, the open one too.
        EXPECT_EQ(f.open->saveAllCalls, c.answer == Answer::saveAll ? 1 : 0);
        EXPECT_EQ(f.other->hasUnsavedChanges(), c.answer != Answer::saveAll);
        // The configuration is still written when the edits are thrown away, never on a refusal.
        EXPECT_EQ(f.configurationWritten(), c.quits);
    }

    // Nothing unsaved anywhere: no question.
    QuitWithEditors clean(Answer::cancel);
    clean.other->unsaved.clear();
    EXPECT_TRUE(QuitFlow::prepareToQuit(*clean.host));
    EXPECT_TRUE(clean.asked.empty());
}

TEST(QuitWithUnsavedEdits, AFileThatCannotBeSavedStopsTheQuitAndKeepsWhatWasSaved) {
    QuitWithEditors f(Answer::saveAll);
    f.other->unwritable = {"todo.md"};
    EXPECT_FALSE(QuitFlow::prepareToQuit(*f.host));
    EXPECT_EQ(f.other->savedFiles, std::vector<std::string>{"notes.md"});
    EXPECT_EQ(f.other->unsaved, std::set<std::string>{"todo.md"});
    EXPECT_EQ(f.model->project.errorMessage->value_or(""), "不能保存 todo.md");
    EXPECT_TRUE(hasActivity(*f.model, "保存文件失败"));
    EXPECT_FALSE(f.configurationWritten());

    // A workspace that has no way to save refuses rather than report its edits saved.
    test::FakeEditorWorkspace plain("/plain");
    plain.openFile("x.txt");
    EXPECT_NO_THROW(plain.EditorWorkspace::saveAll());
    plain.unsaved = {"x.txt"};
    EXPECT_THROW(plain.EditorWorkspace::saveAll(), LocalizedError);
    EXPECT_TRUE(plain.hasUnsavedChanges());
}

// The real question: its buttons in reading order, the default, and Esc as cancel.
TEST(QuitWithUnsavedEdits, TheQuestionOffersItsThreeAnswersInOrder) {
    struct Case {
        const char* click;  // none: Esc
        Answer answer;
    };
    for (const Case& c : {Case{"保存全部并退出", Answer::saveAll}, Case{"放弃编辑并退出", Answer::discard},
                          Case{"取消", Answer::cancel}, Case{nullptr, Answer::cancel}}) {
        SCOPED_TRACE(c.click ? c.click : "Esc");
        std::vector<QString> order;
        QString defaultTitle;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "有文件尚未保存");
            EXPECT_EQ(box->informativeText(), "包含其他项目中打开的编辑。");
            auto buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            for (auto* b : buttons) order.push_back(b->text());
            if (box->defaultButton()) defaultTitle = box->defaultButton()->text();
            if (!c.click) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (auto* b : buttons)
                if (b->text() == c.click) b->click();
        });
        EXPECT_EQ(askAboutUnsavedChanges(nullptr, QuitFlow::unsavedMessage, QuitFlow::unsavedInformative), c.answer);
        EXPECT_EQ(order, (std::vector<QString>{"保存全部并退出", "取消", "放弃编辑并退出"}));
        EXPECT_EQ(defaultTitle, "保存全部并退出");
    }
}

struct FakeBoard final : ShellProjectBoard {
    std::vector<std::vector<std::string>> refreshes;
    std::int64_t count = 0;
    void refresh(const std::vector<ProjectPreferences>& projects) override {
        std::vector<std::string> paths;
        for (const auto& p : projects) paths.push_back(p.rootPath);
        refreshes.push_back(paths);
    }
    std::int64_t attentionCount() const override { return count; }
    void setCount(std::int64_t n) {
        count = n;
        if (attentionChanged) attentionChanged();
    }
};

ProjectPreferences project(const std::string& root) {
    ProjectPreferences p;
    p.rootPath = root;
    p.name = root.substr(root.rfind('/') + 1);
    return p;
}

TEST(ProjectBoardUpkeep, ChangesOfTheProjectListRefreshTheBoardWhileGitIsUsable) {
    test::ModelHarness harness;
    auto model = harness.makeModel(false, false);
    Intake intake;
    ModelShellHost host(*model, intake, false);
    FakeBoard board;
    model->project.projects = ProjectList{project("/p/a")};
    host.setBoard(&board);
    QCoreApplication::processEvents();
    EXPECT_TRUE(board.refreshes.empty()) << "the first list is no change";

    const auto change = [&](ProjectList list) {
        model->project.projects = std::move(list);
        QCoreApplication::processEvents();
    };
    change({project("/p/a"), project("/p/b")});
    EXPECT_EQ(board.refreshes, (std::vector<std::vector<std::string>>{{"/p/a", "/p/b"}}));

    // An edit of a listed project is no change of the list; a new order is.
    ProjectList renamed{project("/p/a"), project("/p/b")};
    renamed[1].draftMessage = "wip";
    change(renamed);
    EXPECT_EQ(board.refreshes.size(), 1u);
    change({project("/p/b"), project("/p/a")});
    EXPECT_EQ(board.refreshes.back(), (std::vector<std::string>{"/p/b", "/p/a"}));

    // While git is being checked or missing, list changes leave the board alone.
    for (const GitStartupState& state :
         {GitStartupState::checking(), GitStartupState::checked(GitEnvironment::gitMissing(""))}) {
        model->project.gitStartupState = state;
        const size_t before = board.refreshes.size();
        change({project("/p/c")});
        EXPECT_EQ(board.refreshes.size(), before);
        host.refreshBoard();  // the start-up loop's refresh goes through its own git guard
        EXPECT_EQ(board.refreshes.size(), before + 1);
    }
    model->project.gitStartupState = GitStartupState::checked(GitEnvironment::ready("git version 2.39"));
    change({project("/p/c"), project("/p/d")});
    EXPECT_EQ(board.refreshes.back(), (std::vector<std::string>{"/p/c", "/p/d"}));

    // Without a board the refresh and the list watch do nothing.
    host.setBoard(nullptr);
    const size_t before = board.refreshes.size();
    change({project("/p/e")});
    host.refreshBoard();
    EXPECT_EQ(board.refreshes.size(), before);
}

TEST(ProjectBoardUpkeep, TheTrayShowsHowManyProjectsNeedTheUser) {
    EXPECT_EQ(TrayLabel::forAttention(0), (TrayLabel{std::nullopt, "Tovak：都收好了"}));
    EXPECT_EQ(TrayLabel::forAttention(-1), (TrayLabel{std::nullopt, "Tovak：都收好了"}));
    EXPECT_EQ(TrayLabel::forAttention(3), (TrayLabel{"3", "Tovak：3 个项目需要处理"}));

    FakeBoard board;
    QSystemTrayIcon tray;
    const QIcon base = ThemeIcons::icon(QStringLiteral("checkmark.circle"), QColor(Qt::white), 22);
    const qint64 plainKey = base.cacheKey();
    {
        TrayAttention attention(tray, board, base);
        EXPECT_EQ(tray.toolTip(), "Tovak：都收好了");
        EXPECT_EQ(tray.icon().cacheKey(), plainKey);
        board.setCount(3);
        EXPECT_EQ(tray.toolTip(), "Tovak：3 个项目需要处理");
        EXPECT_NE(tray.icon().cacheKey(), plainKey);
        const QImage badged = tray.icon().pixmap(44, 44).toImage();
        std::filesystem::create_directories(TOVAK_SCREENSHOT_DIR);
        ASSERT_TRUE(badged.save(QString(TOVAK_SCREENSHOT_DIR) + "/shell-tray-attention.png"));
        // The badge's red at the lower right, where the plain icon has none.
        const QColor corner = badged.pixelColor(badged.width() - 6, badged.height() - 4);
        EXPECT_GT(corner.red(), 150);
        EXPECT_LT(corner.green(), 120);
        board.setCount(0);
        EXPECT_EQ(tray.toolTip(), "Tovak：都收好了");
        EXPECT_EQ(tray.icon().cacheKey(), plainKey);
    }
    EXPECT_FALSE(board.attentionChanged) << "a label gone stops following the board";
}

TEST(ProjectBoardUpkeep, TheTrayIconIsTheBrandBitmapThatDecodesElseTheSymbol) {
    test::TempDir dir;
    const std::string program = dir / "bin";
    const std::string menuBar = dir / "bin/Tovak_Tovak.bundle/Brand/MenuBar";
    std::filesystem::create_directories(menuBar);
    const QImage symbol = ThemeIcons::icon(QStringLiteral("checkmark.circle"), QColor(Qt::white), 22).pixmap(22, 22).toImage();
    EXPECT_EQ(TrayAttention::baseIcon(program).pixmap(22, 22).toImage(), symbol);

    // A file that does not decode counts as missing.
    test::writeFile(menuBar + "/tovak-18Template.png", "not a png");
    EXPECT_EQ(TrayAttention::baseIcon(program).pixmap(22, 22).toImage(), symbol);

    // A black template bitmap is drawn white, keeping its shape.
    QImage bitmap(36, 36, QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    for (int x = 0; x < 18; ++x)
        for (int y = 0; y < 36; ++y) bitmap.setPixelColor(x, y, Qt::black);
    ASSERT_TRUE(bitmap.save(QString::fromStdString(menuBar + "/tovak-18Template@2x.png")));
    const QImage icon = TrayAttention::baseIcon(program).pixmap(36, 36).toImage();
    EXPECT_EQ(icon.pixelColor(4, 10), QColor(Qt::white));
    EXPECT_EQ(icon.pixelColor(30, 10).alpha(), 0);
}

} // namespace
} // namespace tovak
