// The terminal area's side of the model: tabs, columns and selection of a project's cards, the
// pane, the background service as a whole (against the built tovak-pty), the confirmations, and
// the all-terminals list with its row actions.
#include "Tovak/terminal/TerminalModel.h"
#include "TerminalFixtures.h"
#include "tests/Tovak/support/ModelHarness.h"
#include "TovakCore/base/FileIO.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tovak {
namespace {

// Answers each alert with the next scripted button and keeps what was asked.
class ScriptedAlerts final : public TerminalAlerts {
public:
    // Used up from the front, one per alert. With the script empty the answer is 0, which is the
    // cancel button of the close question.
    std::vector<size_t> answers;
    std::vector<TerminalAlert> asked;
    // Unset leaves the checkbox as the model prepared it. True stands for a box left unticked and
    // gives suppressed = false; false stands for a ticked one.
    std::optional<bool> uncheck;
    size_t run(TerminalAlert& alert) override {
        if (uncheck) alert.suppressed = !*uncheck;
        // The copy is taken after suppressed is written, so asked shows the checkbox as the answer
        // left it.
        asked.push_back(alert);
        if (answers.empty()) return 0;
        size_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Gives a session a new id and a small fixed environment. The caller varies nothing but the
// project root, which decides whether the session counts as a project's own or as an orphan.
PTYProtocol::Create request(const std::string& root) {
    PTYProtocol::Create create;
    create.id = Uuid::random();
    create.projectRoot = root;
    create.cwd = "/";
    create.env = {{"PATH", "/usr/bin:/bin"}, {"PS1", "$ "}};
    create.argv = {"/bin/sh"};
    create.cols = 80;
    create.rows = 24;
    return create;
}

class TerminalModelTest : public ::testing::Test {
protected:
    // Has to run first in a test, since model, root and terminals are empty until then. A null
    // service goes with local shells; the tests with a real service pass keepRunning as true.
    void build(const TerminalService* service, bool keepRunning) {
        repo.write("a.txt", "a\n");
        repo.commitAll("first");
        model = h.makeModel();
        model->settings.keepTerminalsRunning = keepRunning;
        h.open(*model, repo.path());
        // Read back from the model after opening, because this spelling of the folder is the key
        // into the per-project maps such as selectedTerminals and terminalColumns.
        root = *model->project.repositoryURL.get();
        // Must come after the project is open. The scripted alerts take the place of dialogs, so
        // no test waits for a person, and the shell is pinned to /bin/sh.
        terminals = std::make_unique<TerminalModel>(
            *model, TerminalModel::Options{service, &alerts, std::vector<std::string>{"/bin/sh"}});
    }
    // Keeps the order of the tab list, so the result can be compared directly with the tabs of a
    // column.
    std::vector<std::string> tabIDs() const {
        std::vector<std::string> ids;
        for (const auto& t : model->settings.terminalTabs.get()) ids.push_back(t->id);
        return ids;
    }
    // at() throws when the index is out of range, so a test that has too few cards fails there
    // instead of reading past the end.
    std::shared_ptr<ProjectTerminal> tab(size_t i) const {
        return ProjectTerminal::of(model->settings.terminalTabs.get().at(i));
    }
    // Needs a selected tab, as it dereferences the session. Where the last tab has been closed,
    // tests look at terminalSession itself.
    std::string selected() const { return model->settings.terminalSession.get()->id; }

    // The order of these members matters: they are destroyed from the last to the first, so
    // terminals goes while the alerts and the model it points to still exist, and the model goes
    // before the harness that made it.
    test::ModelHarness h;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model;
    std::string root;
    ScriptedAlerts alerts;
    std::unique_ptr<TerminalModel> terminals;
};

TEST_F(TerminalModelTest, TabsColumnsSelectionAndNamesOfLocalShells) {
    build(nullptr, false);
    // The pane shows the project's one fresh card, focused.
    terminals->toggleTerminal();
    EXPECT_TRUE(model->settings.showTerminal.get());
    ASSERT_EQ(tabIDs().size(), 1u);
    EXPECT_TRUE(tab(0)->session().isLocal());
    // The selection is stored per project as the text of the tab's id, the same text the tab list
    // carries.
    EXPECT_EQ(model->settings.selectedTerminals.at(root), tabIDs()[0]);
    EXPECT_EQ(model->settings.terminalColumns->at(root).columns.size(), 1u);
    EXPECT_EQ(model->settings.paneLayout->focused, TovakPane::terminal);

    terminals->newTerminalTab();
    terminals->newTerminalTab();
    ASSERT_EQ(tabIDs().size(), 3u);
    EXPECT_EQ(selected(), tabIDs()[2]);
    // New cards join the one existing column in the order they were made; no second column
    // appears.
    EXPECT_EQ(model->settings.terminalColumns->at(root).columns[0].tabs, tabIDs());

    // A selection naming no card of the project falls back to the column's selection.
    model->settings.selectedTerminals[root] = Uuid::random().text();
    terminals->updateTerminalTabs();
    // The random id written above is in no column, so the column's own selection wins: the third
    // card, made by the last newTerminalTab.
    EXPECT_EQ(selected(), tabIDs()[2]);
    terminals->selectTerminal(*Uuid::parse(tabIDs()[0]));
    EXPECT_EQ(selected(), tabIDs()[0]);

    // Names: trimmed, at most 40 characters, blank is no name; another id changes nothing.
    const Uuid first = tab(0)->uuid();
    // The name is kept on the card and on its session, so both are read back; a rename that
    // reached just one of them would fail here.
    terminals->renameTerminal(first, "  构建\n");
    EXPECT_EQ(tab(0)->name, "构建");
    EXPECT_EQ(tab(0)->session().name(), "构建");
    // Fifty characters go in and the first forty stay.
    terminals->renameTerminal(first, std::string(50, 'x'));
    EXPECT_EQ(tab(0)->name, std::string(40, 'x'));
    terminals->renameTerminal(first, " \n ");
    EXPECT_EQ(tab(0)->name, "");
    terminals->renameTerminal(first, "日志");
    EXPECT_TRUE(model->savePending());
    // Moves the harness clock 1 ms past the save delay so that the rename's pending save is done.
    // From here savePending tells whether a later step asked for another save.
    h.advance(TovakModel::saveDelay + std::chrono::milliseconds(1));
    auto before = model->settings.terminalTabs.get();
    terminals->updateTerminalTabs();
    EXPECT_EQ(model->settings.terminalTabs.get(), before) << "a name change never reassigns the tab list";
    EXPECT_FALSE(model->savePending());
    terminals->renameTerminal(Uuid::random(), "x");
    EXPECT_FALSE(model->savePending());

    // Reopening keeps the name and the place, with a new id and a fresh shell.
    const std::string oldID = tabIDs()[0];
    // Works on the selected card, which is the first one since the selectTerminal above. The
    // column stores ids, so it has to take the new id too or it would name a card that is gone.
    terminals->reopenTerminal();
    ASSERT_EQ(tabIDs().size(), 3u);
    EXPECT_NE(tabIDs()[0], oldID);
    EXPECT_EQ(tab(0)->name, "日志");
    EXPECT_EQ(selected(), tabIDs()[0]);
    EXPECT_EQ(model->settings.terminalColumns->at(root).columns[0].tabs, tabIDs());

    // Closing the selected tab selects its neighbour; closing the last hides the pane.
    const std::vector<std::string> ids = tabIDs();
    terminals->selectTerminal(*Uuid::parse(ids[1]));
    // With {0, 1, 2} and 1 closed, the selection goes to the card that followed, 2, and not back
    // to 0.
    terminals->closeTerminal(*Uuid::parse(ids[1]));
    EXPECT_EQ(tabIDs(), (std::vector<std::string>{ids[0], ids[2]}));
    EXPECT_EQ(selected(), ids[2]);
    // Closing 0 leaves 2 as the last card, and closing that one takes the pane down as well.
    terminals->closeTerminal(*Uuid::parse(ids[0]));
    terminals->closeTerminal(*Uuid::parse(ids[2]));
    EXPECT_TRUE(tabIDs().empty());
    EXPECT_FALSE(model->settings.terminalSession.get());
    EXPECT_FALSE(model->settings.showTerminal.get());
    // An emptied project leaves a mark in terminalTabsCleared, while its entry in
    // selectedTerminals is erased and not left blank.
    EXPECT_TRUE(model->settings.terminalTabsCleared.count(root));
    EXPECT_FALSE(model->settings.selectedTerminals.count(root));
    EXPECT_TRUE(alerts.asked.empty()) << "idle shells close without a question";
}

// Uses a real local shell, because the question depends on which program is in the foreground. The
// same card is closed twice, first refused and then confirmed.
TEST_F(TerminalModelTest, ClosingARunningProgramAsksFirst) {
    build(nullptr, false);
    terminals->toggleTerminal();
    auto card = tab(0);
    // The shell has to be up before anything is typed into it.
    ASSERT_TRUE(test::eventually([&] { return card->session().isRunning(); }));
    // The 30 s outlast the wait of at most 10 s that follows, so sleep is still in the foreground
    // for the closes. The \r is what the Enter key sends.
    card->session().emulator().sendText("sleep 30\r");
    // Without this wait the close could come while the shell is still idle, and an idle shell is
    // closed without a question.
    ASSERT_TRUE(test::eventually([&] { return card->session().runningProgram() == std::optional<std::string>("sleep"); }));
    alerts.answers = {0};
    terminals->closeTerminal(card->uuid());
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "关闭这个终端？");
    EXPECT_EQ(alerts.asked[0].informative, "「sleep」还在运行，关闭会结束它。");
    EXPECT_EQ(alerts.asked[0].buttons, (std::vector<std::string>{"取消", "关闭终端"}));
    EXPECT_EQ(tabIDs().size(), 1u);
    // Button 1 is the one that closes. The test's own pointer keeps the card alive after it has
    // left the tab list, so its session can still be asked whether it stopped.
    alerts.answers = {1};
    terminals->closeTerminal(card->uuid());
    EXPECT_TRUE(tabIDs().empty());
    EXPECT_TRUE(card->session().isStopped());
}

// Works on the saved preferences of "/other" alone, where a tab is an index into parallel lists.
// Taking out one tab must shift the titles, ids, directories and column entries together, or the
// lists would describe different tabs.
TEST_F(TerminalModelTest, SavedTabsOfAProjectNotOpenedInThisRun) {
    build(nullptr, false);
    const Uuid x = Uuid::random();
    ProjectPreferences other = ProjectPreferences::forRoot("/other");
    other.terminalTabs = {"a", "b", "c"};
    // The id of x sits at index 1. The empty and the unparsable id match nothing and must come
    // through unchanged.
    other.terminalSessionIDs = {"", x.text(), "not-a-uuid"};
    // Shorter than the tab list on purpose: tabs b and c have no directory of their own.
    other.terminalDirectories = {"src"};
    // Saved columns name their tabs by index written as text, so "1" is both the tab b and the
    // column's selection.
    PaneColumns columns({"0", "1", "2"}, std::string("1"));
    other.terminalColumns = columns;
    model->preferences.projects.push_back(other);
    // The second id belongs to no saved tab and is passed over without an effect on the others.
    terminals->closeTerminals({x, Uuid::random()}, "/other");
    const ProjectPreferences& saved = model->preferences.projects.back();
    EXPECT_EQ(saved.terminalTabs, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(saved.terminalSessionIDs, (std::vector<std::string>{"", "not-a-uuid"}));
    // The list is filled up to the number of tabs: a keeps "src" and c, which had no entry, gets
    // an empty one.
    EXPECT_EQ(saved.terminalDirectories, (std::vector<std::string>{"src", ""}));
    // Index 1 is dropped and the old "2" moves down to "1", so {"0", "1", "2"} becomes {"0", "1"}.
    // The "1" here is now tab c.
    EXPECT_EQ(saved.terminalColumns->columns[0].tabs, (std::vector<std::string>{"0", "1"}));
    // The selection was the removed tab. Keeping its text would silently select c, which has taken
    // over that index.
    EXPECT_EQ(saved.terminalColumns->columns[0].selected, std::nullopt);
    EXPECT_TRUE(model->settings.terminals.empty()) << "no cards are made for it";
}

TEST_F(TerminalModelTest, ConfirmationsNameTheRunningProgramsAndTheQuitNoticeRemembersItsCheckbox) {
    build(nullptr, false);
    // With nothing passed in, the answer is yes and no alert is shown.
    EXPECT_TRUE(terminals->confirmClosingTerminal(std::nullopt));
    EXPECT_TRUE(alerts.asked.empty());

    // Builds a session from the fields that decide whether it is busy: a foreground pid or a
    // background job's name makes it so, and an exit code overrules both. With every argument
    // unset it is an idle shell.
    auto session = [](std::optional<std::int32_t> fg, std::optional<std::string> name, std::optional<std::string> job,
                      std::optional<std::int32_t> exit) {
        PTYProtocol::Session s;
        s.id = Uuid::random();
        s.foregroundPid = fg;
        s.foregroundName = std::move(name);
        s.backgroundJobName = std::move(job);
        s.exitCode = exit;
        return s;
    };
    // Idle and ended sessions contribute nothing: no question.
    EXPECT_TRUE(terminals->confirmRemovingProject({session({}, {}, {}, {}), session(9, "vim", {}, 0)}, root));
    EXPECT_TRUE(alerts.asked.empty());
    alerts.answers = {1};
    EXPECT_TRUE(terminals->confirmRemovingProject(
        {session(7, {}, {}, {}), session({}, {}, "make", {}), session(8, "vim", {}, {}), session(9, "vim", {}, {})}, root));
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "移除项目并关闭终端？");
    // One line per busy session in the order given: the pid without a name falls back to 程序, the
    // background job gives make, and vim is listed twice because equal names are not merged.
    EXPECT_EQ(alerts.asked[0].informative, "这些程序还在运行，移除项目会结束它们。\n\n程序\nmake\nvim\nvim");
    alerts.answers = {0};
    EXPECT_FALSE(terminals->confirmRemovingProject({session(7, "top", {}, {})}, root));

    // The quit notice: only with something running; its checkbox decides the next quit.
    alerts.asked.clear();
    // The second number of Hello is how many sessions the service reports. With 0 nothing is
    // running and quitting shows no notice; 2 below is enough for one.
    model->settings.incompatibleTerminalService = PTYProtocol::Hello{0, 0};
    terminals->noteTerminalsKeepRunningAtQuit();
    EXPECT_TRUE(alerts.asked.empty());
    model->settings.incompatibleTerminalService = PTYProtocol::Hello{0, 2};
    // The box is unticked in this answer, so the notice stays wanted and the preference remains
    // false.
    alerts.uncheck = true;
    terminals->noteTerminalsKeepRunningAtQuit();
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "终端会在后台继续运行");
    EXPECT_EQ(alerts.asked[0].suppressionTitle, std::optional<std::string>("不再提示"));
    EXPECT_FALSE(model->preferences.terminalQuitNoticeSuppressed);
    // Left untouched, the box comes ticked, so simply accepting the notice turns it off for later
    // quits.
    alerts.uncheck.reset();
    terminals->noteTerminalsKeepRunningAtQuit();
    EXPECT_TRUE(model->preferences.terminalQuitNoticeSuppressed);
    // The preference now holds the notice back, so the total stays at the two that were shown
    // since the clear.
    terminals->noteTerminalsKeepRunningAtQuit();
    EXPECT_EQ(alerts.asked.size(), 2u);
}

// Reports the mismatch through reportTerminalServiceError directly, so the service itself need not
// speak another version. The later steps rely on the mismatch that the last pass of the loop
// leaves recorded.
TEST_F(TerminalModelTest, AServiceOfAnotherVersionIsOfferedARestartOnce) {
    test::ServiceFolder f;
    build(&f.service, true);
    // Version 0 gets the wording for an old service, 2 the general one for a version that does not
    // fit.
    for (std::int64_t version : {0, 2}) {
        alerts.asked.clear();
        // Puts the model back to having no mismatch recorded, so the second version starts from
        // the same state as the first.
        model->settings.incompatibleTerminalService = std::nullopt;
        PTYProtocol::Hello hello{version, 3};
        terminals->reportTerminalServiceError(std::make_exception_ptr(PTYProtocol::Failure::incompatible(hello)));
        // The same report again, before the event loop has run, must not add a second alert.
        terminals->reportTerminalServiceError(std::make_exception_ptr(PTYProtocol::Failure::incompatible(hello)));
        EXPECT_EQ(model->settings.incompatibleTerminalService.get(), std::optional(hello));
        EXPECT_TRUE(alerts.asked.empty()) << "never from inside the operation";
        // The alert is queued, so it opens on the event loop after the reporting code has
        // returned. This call lets it run.
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.asked.size(), 1u);
        EXPECT_EQ(alerts.asked[0].message, version == 0 ? "后台终端服务是旧版本" : "后台终端服务版本不兼容");
        EXPECT_EQ(alerts.asked[0].informative, "已有的 3 个终端还在运行。重启服务会结束它们。");
    }
    // While it is recorded, a new tab only offers the restart.
    alerts.asked.clear();
    // No events are processed here: the offer made for a new tab comes within the call itself.
    terminals->newTerminalTab();
    EXPECT_EQ(alerts.asked.size(), 1u);
    EXPECT_TRUE(model->settings.terminals.empty());
    // Another error becomes the notice; a good status clears it.
    terminals->reportTerminalServiceError(std::make_exception_ptr(PTYProtocol::Failure::timeout()));
    EXPECT_EQ(model->settings.terminalServiceNotice.get(), std::optional<std::string>("后台终端服务响应超时"));
    // A working status clears the notice, and its argument is what terminalServiceSharesCoalition
    // then holds.
    terminals->handleTerminalServiceStatus(true);
    EXPECT_EQ(model->settings.terminalServiceNotice.get(), std::nullopt);
    EXPECT_TRUE(model->settings.terminalServiceSharesCoalition.get());
}

// Follows three sessions through one service: the project's own card and two orphans, of which one
// is moved into the project and the other ended. The counts checked later depend on these steps
// happening in this order.
TEST_F(TerminalModelTest, BackgroundSessionsOwnersOrphansTheListAndEndingThem) {
    test::ServiceFolder f;
    build(&f.service, true);
    terminals->toggleTerminal();
    auto card = tab(0);
    ASSERT_FALSE(card->session().isLocal());
    // The card's session has to exist in the service before the list is read, as it is one of the
    // three counted below.
    ASSERT_TRUE(test::eventually([&] { return card->session().isRunning(); }));
    // Two sessions of no project: one the list moves into the project, one ended as an orphan.
    auto opened = f.service.queue().run([&] {
        // Both opens are made on the service's queue, in one run. "/elsewhere" is no project of
        // the model, which is what makes the two sessions orphans.
        auto a = f.service.openNow(request("/elsewhere"), false);
        auto b = f.service.openNow(request("/elsewhere"), false);
        return std::vector<PTYProtocol::Session>{std::get<TerminalService::Opened>(a).info,
                                                 std::get<TerminalService::Opened>(b).info};
    });
    terminals->refreshBackgroundTerminalList();
    // The card and the two orphans make three known sessions, of which two have no project.
    EXPECT_EQ(model->settings.knownBackgroundTerminals.size(), 3u);
    EXPECT_EQ(model->settings.orphanTerminalCount.get(), 2);
    EXPECT_EQ(model->settings.allTerminalCountOutsideProject.get(), OptionalCount(3));

    AllTerminalList list = terminals->loadAllTerminals();
    ASSERT_EQ(list.groups.size(), 2u);
    EXPECT_EQ(list.groups[0].id(), std::optional(root));
    ASSERT_EQ(list.groups[0].rows.size(), 1u);
    EXPECT_EQ(list.groups[0].rows[0].id, card->uuid());
    // The card's shell is in the project's root, which reads "." when shown relative to that root.
    EXPECT_EQ(list.groups[0].rows[0].displayDirectory, ".");
    EXPECT_EQ(list.groups[1].title(), "不属于任何项目");
    ASSERT_EQ(list.groups[1].rows.size(), 2u);
    EXPECT_TRUE(list.groups[1].rows[0].isIdle());
    EXPECT_FALSE(list.groups[1].rows[0].directory.empty());
    // The search also looks at group titles, so part of 不属于任何项目 finds the group that has no
    // project.
    EXPECT_EQ(AllTerminalGroup::filtered(list.groups, "不属于").size(), 1u);

    const AllTerminalRow moved = list.groups[1].rows[0];
    terminals->moveTerminalToCurrentProject(list.groups[0].rows[0]); // a project's row stays
    EXPECT_EQ(tabIDs().size(), 1u);
    terminals->moveTerminalToCurrentProject(moved);
    ASSERT_EQ(tabIDs().size(), 2u);
    // The new tab carries the id of the session it took over and goes to the end of the list.
    EXPECT_EQ(tabIDs()[1], moved.id.text());
    EXPECT_EQ(selected(), card->id) << "the moved tab is not selected";
    EXPECT_EQ(model->settings.orphanTerminalCount.get(), 1);
    ASSERT_TRUE(test::eventually([&] { return tab(1)->session().isRunning(); }));

    // Ending the orphans names their count and leaves the project's sessions running.
    alerts.answers = {1};
    // True limits the call to sessions of no project; false, further down, takes the project's
    // sessions too. One orphan was moved away before, hence the 1 in the text.
    terminals->endBackgroundTerminals(true);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "结束不属于项目的后台终端？");
    EXPECT_EQ(alerts.asked[0].informative, "将结束 1 个后台终端及其中的程序。");
    terminals->refreshBackgroundTerminalList();
    // Three sessions less the ended orphan: the card and the moved one are left.
    EXPECT_EQ(model->settings.knownBackgroundTerminals.size(), 2u);
    EXPECT_EQ(model->settings.orphanTerminalCount.get(), 0);
    alerts.asked.clear();
    // With no orphan left there is nothing to confirm, so the alert has a single button and just
    // informs.
    terminals->endBackgroundTerminals(true);
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "没有后台终端");
    EXPECT_EQ(alerts.asked[0].buttons, std::vector<std::string>{"好"});

    // The background sessions of the project, and ending all of them drops every background card.
    EXPECT_EQ(terminals->backgroundSessions(root).size(), 2u);
    alerts.answers = {0};
    // Button 0 cancels, and both tabs stay.
    terminals->endBackgroundTerminals(false);
    EXPECT_EQ(tabIDs().size(), 2u);
    alerts.answers = {1};
    terminals->endBackgroundTerminals(false);
    // Several alerts have been kept since the last clear, so back() picks the one from this call.
    EXPECT_EQ(alerts.asked.back().informative, "将结束 2 个后台终端及其中的程序。");
    EXPECT_TRUE(tabIDs().empty());
    EXPECT_TRUE(model->settings.knownBackgroundTerminals.empty());
    EXPECT_FALSE(model->settings.showTerminal.get());
    (void)opened;
}

// Starts with a session that the service knows under the open project but for which the project
// has no card; jumping to its row has to make one.
TEST_F(TerminalModelTest, RevealingASessionOfTheOpenProjectMakesItsTab) {
    test::ServiceFolder f;
    build(&f.service, true);
    auto info = f.service.queue().run([&] {
        return std::get<TerminalService::Opened>(f.service.openNow(request(root), false)).info;
    });
    AllTerminalList list = terminals->loadAllTerminals();
    ASSERT_EQ(list.groups.size(), 1u);
    ASSERT_EQ(list.groups[0].rows.size(), 1u);
    const AllTerminalRow& row = list.groups[0].rows[0];
    // The folder's last component (the root itself reads "/"), then the shell's name.
    const std::string last = row.directory == "/" ? "/" : row.directory.substr(row.directory.rfind('/') + 1);
    EXPECT_EQ(row.title, last + " · zsh");
    EXPECT_TRUE(terminals->canJumpToTerminal(list.groups[0].rows[0]));
    // terminalJump is the request that the sheet leaves for later. performTerminalJump carries it
    // out and empties it, so it cannot run twice.
    terminals->terminalJump = list.groups[0].rows[0];
    terminals->performTerminalJump();
    EXPECT_FALSE(terminals->terminalJump);
    // Checked first because selected() dereferences the current session.
    ASSERT_FALSE(tabIDs().empty());
    EXPECT_EQ(selected(), info.id.text());
    EXPECT_TRUE(model->settings.showTerminal.get());
}

TEST(AllTerminalValues, DirectoriesTitlesOrderAndSearch) {
    test::TempDir root("proj-");
    std::filesystem::create_directories(root / "src/app");
    EXPECT_EQ(allTerminalDisplayDirectory(root.path(), root.path()), ".");
    EXPECT_EQ(allTerminalDisplayDirectory(root / "src/app", root.path()), "src/app");
    const std::string home = homeDirectory();
    // Outside the project the path is not made relative; the home folder is shortened to ~
    // instead, and the same goes when there is no project.
    EXPECT_EQ(allTerminalDisplayDirectory(home + "/elsewhere", root.path()), "~/elsewhere");
    EXPECT_EQ(allTerminalDisplayDirectory(home + "/x", std::nullopt), "~/x");
    // The first of equal titles stays plain and the repeats count from 2: the third entry becomes
    // "zsh 2", the fourth "zsh 3", and vim is left alone.
    EXPECT_EQ(uniqueTerminalTitles({"zsh", "vim", "zsh", "zsh"}),
              (std::vector<std::string>{"zsh", "vim", "zsh 2", "zsh 3"}));

    // The title is a word that occurs in no searched field, so the last search can show that
    // titles do not count. The directory is there for the "api" search.
    auto row = [](std::optional<std::string> program, bool exited, double created) {
        AllTerminalRow r;
        r.id = Uuid::random();
        r.runningProgram = std::move(program);
        r.isRunning = !exited;
        r.hasExited = exited;
        r.createdAt = created;
        r.directory = "/work/Api";
        r.title = "标题";
        return r;
    };
    std::vector<AllTerminalRow> rows{row({}, true, 1), row({}, false, 5), row("npm", false, 9), row({}, false, 2)};
    // Running programs come first, then idle shells from the oldest, then exited ones. By creation
    // time, 1 (exited), 5, 9 (npm), 2 becomes 9, 2, 5, 1.
    std::sort(rows.begin(), rows.end(), allTerminalRowBefore);
    EXPECT_EQ(rows[0].runningProgram, std::optional<std::string>("npm"));
    EXPECT_EQ(rows[1].createdAt, 2);
    EXPECT_EQ(rows[2].createdAt, 5);
    EXPECT_TRUE(rows[3].hasExited);

    ProjectPreferences p = ProjectPreferences::forRoot("/work/Web");
    std::vector<AllTerminalGroup> groups{{p, false, rows}, {std::nullopt, false, {row({}, false, 3)}}};
    // A query of nothing but blanks counts as no query and keeps both groups.
    EXPECT_EQ(AllTerminalGroup::filtered(groups, "  \n").size(), 2u);
    // A match on the project's name keeps its whole group, so all four rows stay. Upper and lower
    // case are treated alike.
    auto byName = AllTerminalGroup::filtered(groups, "web");
    ASSERT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName[0].rows.size(), 4u);
    auto byProgram = AllTerminalGroup::filtered(groups, "NPM");
    ASSERT_EQ(byProgram.size(), 1u);
    // A match on a row keeps the matching rows alone: one of four here, and the second group
    // disappears for lack of any.
    EXPECT_EQ(byProgram[0].rows.size(), 1u);
    // Idle rows are found by the word of their status; both groups have at least one.
    EXPECT_EQ(AllTerminalGroup::filtered(groups, "空闲").size(), 2u);
    EXPECT_EQ(AllTerminalGroup::filtered(groups, "api")[1].rows.size(), 1u);
    EXPECT_TRUE(AllTerminalGroup::filtered(groups, "标题").empty()) << "titles are not searched";
    EXPECT_EQ(AllTerminalGroup::allRows(groups).size(), 5u);
}

} // namespace
} // namespace tovak
