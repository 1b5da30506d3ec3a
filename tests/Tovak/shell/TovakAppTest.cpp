// The application as the program builds it, on the offscreen platform over a private settings
// folder: the joins it makes at start between areas (column drags as the window's live resize,
// the desktop steps of terminal links, "问 AI" asking about the selection first).
#include "tests/Tovak/support/FakeEditorWorkspace.h"

#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/diff/views/PaneColumnsStack.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/views/MainWindow.h"
#include "Tovak/shell/views/TovakApp.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/window/PaneSizes.h"
#include "TovakCore/base/FileIO.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenuBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace tovak {

// Receives the web addresses the desktop's opener is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace {

constexpr int waitMilliseconds = 20000;

struct App {
    test::TempDir folder{"app-"};
    std::unique_ptr<TovakApp> app;
    App() {
        app = std::make_unique<TovakApp>(std::vector<std::string>{"--workspace-file", folder / "Tovak/workspace.json"});
        EXPECT_TRUE(app->start());
    }
    TovakModel& model() { return app->model(); }
    // Opens a folder as the program does and waits for its first read.
    bool open(const std::string& path) {
        // The program opens folders once its check of git has found one it can use.
        if (!QTest::qWaitFor([&] { return model().project.gitStartupState->usable(); }, waitMilliseconds)) return false;
        model().openFolder(path);
        return QTest::qWaitFor([&] { return model().project.hasSnapshot && !model().project.busy; }, waitMilliseconds);
    }
};

TEST(TovakApp, AColumnDividerDragIsTheWindowsLiveResize) {
    App shell;
    EXPECT_FALSE(PaneSizes::isLiveResizing());
    PaneColumnsLiveResize::begin();
    EXPECT_TRUE(PaneSizes::isLiveResizing());
    PaneColumnsLiveResize::end();
    EXPECT_FALSE(PaneSizes::isLiveResizing());
}

TEST(TovakApp, TerminalLinksOpenWebAddressesAndShowOutsideItemsInTheFileManager) {
    // The file manager is asked through a stand-in opener on the path, with no session bus.
    test::TempDir tools("tools-");
    const std::string called = tools / "called";
    {
        std::ofstream script(tools / "xdg-open");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << called << ".part' && mv '" << called << ".part' '" << called
               << "'\n";
    }
    std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::string(tools.path()) + ":" + ::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "open");

    test::TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    test::TempDir outside("outside-");
    const std::string item = outside / "report.txt";
    writeFileAtomically(item, "x\n");

    App shell;
    ASSERT_TRUE(shell.open(repo.path()));
    // The editor area is not joined in the program yet; links act only where an editor shows.
    shell.model().settings.editorWorkspace = std::make_shared<test::FakeEditorWorkspace>(repo.path());
    TerminalModel* terminals = shell.app->terminals();
    ASSERT_NE(terminals, nullptr);

    terminals->openTerminalLink("https://example.com/page?x=1", nullptr);
    EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://example.com/page?x=1"});

    terminals->openTerminalLink(item, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(called); }, waitMilliseconds));
    EXPECT_EQ(readFile(called), std::string(outside.path()));
    QDesktopServices::unsetUrlHandler("https");
}

TEST(TovakApp, AskAIAsksAboutTheSelectedDiffLinesFirstAndOtherwiseFallsBack) {
    test::TestRepo repo;
    repo.write("a.txt", "one\ntwo\n");
    repo.commitAll("first");
    repo.write("a.txt", "one\nfour\n");
    App shell;
    ASSERT_TRUE(shell.open(repo.path()));
    TovakModel& model = shell.model();
    changes::selectFiles(model, {"a.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.changes.fileDiff.get().has_value(); }, waitMilliseconds));

    QAction* ask = nullptr;
    for (QAction* action : shell.app->window().menuBar()->findChildren<QAction*>())
        if (action->text() == QString::fromUtf8("问 AI…")) ask = action;
    ASSERT_NE(ask, nullptr);
    // Nothing selected: the whole diff goes to the AI area, which the program has not joined.
    ask->trigger();
    EXPECT_FALSE(model.settings.aiAssist->has_value());

    const FileDiff diff = *model.changes.fileDiff.get();
    std::optional<std::int64_t> added;
    for (const auto& hunk : diff.hunks())
        for (const auto& line : hunk.lines)
            if (line.kind == DiffLineKind::addition) added = line.id;
    ASSERT_TRUE(added.has_value());
    changes::toggleLine(model, *added, diff);
    ask->trigger();
    ASSERT_TRUE(model.settings.aiAssist->has_value());
    EXPECT_NE(model.settings.aiAssist->value().input.find("four"), std::string::npos);
}

} // namespace
} // namespace tovak

#include "TovakAppTest.moc"
