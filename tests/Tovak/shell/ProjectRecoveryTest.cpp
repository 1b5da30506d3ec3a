// Folder recovery and project removal over a model with real repositories: the checks and the
// alert's choices, the not-a-repository test, git init and open, relocation (to a subfolder's
// root, onto another listed project, with the comments moving along) and removal (its saves and
// the way back when saving fails, the switch away from the open project).
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/ProjectRecovery.h"
#include "Tovak/shell/ProjectRemoval.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalSession.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/TovakError.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Peers that finish a removal recorded before a switch the way the shell does.
struct ShellLikePeers : test::RecordingPeers {
    // Separate from the fixture's member of the same name: this one serves a removal finished
    // through the peers' hook, while the tests hand the fixture's one to ProjectRemoval
    // themselves.
    RemovalTerminals terminals;
    // An icon store that names an image icon's file after its project's path.
    struct IconMove {
        std::string from, to;
    };
    // Holds the accepted moves in call order, including those that carry no image icon, so a test
    // can read both the forward move and the way back from it.
    std::vector<IconMove> iconMoves;
    bool iconMoveFails = false;
    std::optional<ProjectIcon> relocateCustomIcon(const std::optional<ProjectIcon>& icon, const std::string& from,
                                                  const std::string& to) override {
        // Thrown before the move is recorded, so a refused call leaves no entry in iconMoves. The
        // icon test counts its entries on that basis.
        if (iconMoveFails) throw LocalizedError("图标文件移不动。");
        iconMoves.push_back({from, to});
        // Just an image icon whose path really changes gets a new file name; anything else is
        // handed back untouched. The new name depends on `to` alone, so a move from A to B and
        // back to A ends with the very name A had at first.
        if (!icon || icon->kind != ProjectIcon::Kind::image || from == to) return icon;
        return ProjectIcon{ProjectIcon::Kind::image, "icon-of-" + lastPathComponent(to) + ".png"};
    }
    // Reports true whatever the removal came to; its outcome has to be read from the model's list
    // and activity.
    bool removePendingProjectAfterSwitch(TovakModel& model) override {
        ProjectRemoval::removePendingProjectAfterSwitch(model, terminals);
        return true;
    }
};

// One model with its doubles. The harness and the peers are declared before the model because its
// options keep pointers to the harness's clock and runner and to the peers; members are destroyed
// in reverse order, so the model goes while all of them still exist. Keep that order when adding
// members.
struct Fixture {
    ModelHarness harness;
    ShellLikePeers peers;
    std::unique_ptr<TovakModel> model = [this] {
        TovakModel::Options options;
        options.autoRefresh = false;
        options.checkGit = false;
        options.clock = &harness.clock;
        options.runner = &harness.runner;
        options.peers = &peers;
        return std::make_unique<TovakModel>(WorkspaceStore(harness.workspaceFile()), options);
    }();
    RemovalTerminals terminals;

    // Returns the root the model holds once the harness has settled, not the path passed in, and
    // an empty string when it holds none. Tests compare against this root because the two
    // spellings may differ.
    std::string open(const std::string& path) {
        model->startOpening(path, {}, false);
        harness.settle();
        return model->project.repositoryURL->value_or("");
    }
    // The roots in list order; the terminal test relies on that order to find its projects by
    // index.
    std::vector<std::string> listed() const {
        std::vector<std::string> roots;
        for (const auto& p : model->project.projects.get()) roots.push_back(p.rootPath);
        return roots;
    }
    // Comments made here differ in id and project root alone, so a test tells them apart by those
    // two fields.
    ReviewComment comment(const std::string& root, const std::string& id) {
        ReviewComment c;
        c.id = id;
        c.projectPath = root;
        c.path = "a.txt";
        c.body = "看看这里";
        return c;
    }
    // Edits a copy and assigns the whole list back, so the change goes through the model's own
    // property. A root that is not listed changes no entry, and the test would then go on without
    // an icon.
    void giveIcon(const std::string& root, const ProjectIcon& icon) {
        auto list = model->project.projects.get();
        for (auto& p : list)
            if (p.rootPath == root) p.customIcon = icon;
        model->project.projects = list;
    }
    // An unlisted root and a listed project without an icon both give nullopt, so a test that
    // expects no icon should check the list as well.
    std::optional<ProjectIcon> iconOf(const std::string& root) const {
        for (const auto& p : model->project.projects.get())
            if (p.rootPath == root) return p.customIcon;
        return std::nullopt;
    }
    // Every later save fails: a folder stands where the configuration file goes.
    void breakSaving() {
        // The file has to go first, since a directory cannot be created where a regular file
        // stands. The directory stays empty, so a plain fs::remove on the same path undoes the
        // breakage.
        fs::remove(harness.workspaceFile());
        fs::create_directory(harness.workspaceFile());
    }
};

TEST(ProjectRecovery, FolderChecksSetTheMarkOnlyForListedProjectsAndWordTheReason) {
    Fixture f;
    TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll();
    const std::string root = f.open(repo.path());
    ASSERT_FALSE(root.empty());

    struct Case {
        const char* name;
        bool listed;
        bool file;  // a file stands at the path
        const char* reason;
    };
    // The order matters: the unlisted case runs after the listed ones have set the mark, so its
    // expected empty mark also shows that a check drops a mark left by an earlier path.
    const Case cases[] = {
        {"listed-gone", true, false, "目录不存在、已被移动或当前无权访问。"},
        {"listed-file", true, true, "此路径不是文件夹。"},
        {"unlisted-gone", false, false, "目录不存在、已被移动或当前无权访问。"},
    };
    TempDir scratch;
    for (const Case& c : cases) {
        const std::string path = scratch / c.name;
        if (c.file) writeFile(path, "x");
        if (c.listed)
            f.model->project.projects.modify([&](ProjectList& list) { list.push_back(ProjectPreferences::forRoot(path)); });
        EXPECT_FALSE(f.model->checkProjectFolder(path)) << c.name;
        // Compared with the path of this very round, so a mark still naming the previous case's
        // path would fail.
        const OptionalText expected = c.listed ? OptionalText(path) : std::nullopt;
        EXPECT_EQ(f.model->project.missingProjectPath.get(), expected) << c.name;
        EXPECT_EQ(*f.model->project.errorMessage.get(), TovakError::projectDirectoryUnavailable(path, c.reason).what())
            << c.name;
        const auto choices = ProjectRecovery::recoveryChoices(*f.model);
        // With the mark set there are three choices, without it just the acknowledgement, which is
        // the last one in both cases.
        EXPECT_EQ(choices.size(), c.listed ? 3u : 1u) << c.name;
        EXPECT_EQ(ProjectRecovery::choiceTitle(choices.back()), "知道了");
        EXPECT_EQ(f.model->currentActivity().front().title, "打开项目失败");
    }
    // A folder that is there clears the mark.
    f.model->project.missingProjectPath = root;
    // The mark was set by hand just above, so finding it empty afterwards proves that the
    // successful check cleared it.
    EXPECT_TRUE(f.model->checkProjectFolder(root));
    EXPECT_FALSE(f.model->project.missingProjectPath->has_value());
}

TEST(ProjectRecovery, OnlyGitsExit128NotARepositoryCountsInAnyCase) {
    struct Case {
        int exit;
        const char* message;
        bool counts;
    };
    // Exit code and wording must both match: the right text with exit 1 does not count, and
    // neither does exit 128 with another message. The Chinese row covers a git that speaks the
    // user's language.
    const Case cases[] = {
        {128, "fatal: not a git repository (or any of the parent directories): .git", true},
        {128, "fatal: NOT A GIT REPOSITORY", true},
        {128, "致命错误：不是 git 仓库（或者任何父目录）：.git", true},
        {1, "fatal: not a git repository", false},
        {128, "fatal: unable to read tree", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNotRepositoryError(std::make_exception_ptr(TovakError::git(c.exit, c.message))), c.counts) << c.message;
    // The wording alone is not enough: an error that is not a git error carries no exit code to go
    // by.
    EXPECT_FALSE(isNotRepositoryError(std::make_exception_ptr(LocalizedError("not a git repository"))));
}

TEST(ProjectRecovery, PlainFolderIsOfferedGitAndOpensOnceEnabledButNotInsideAnotherWorkTree) {
    Fixture f;
    TempDir plain;
    writeFile(plain / "notes.txt", "hello\n");
    const std::string path = normalizePath(plain.path());
    // Reporting leaves the path in notRepositoryPath, which is where enableGitAndOpen below takes
    // its folder from, as it gets no path argument.
    ProjectRecovery::reportNotRepository(*f.model, path);
    EXPECT_EQ(f.model->project.notRepositoryPath.get(), OptionalText(path));
    EXPECT_NE(f.model->project.errorMessage->value_or("").find("」还没有用 Git 管理。"), std::string::npos);
    const auto choices = ProjectRecovery::recoveryChoices(*f.model);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(ProjectRecovery::choiceTitle(choices[0]), "启用 Git 并打开");
    EXPECT_EQ(ProjectRecovery::choiceTitle(choices[1]), "选择其他文件夹…");

    ProjectRecovery::enableGitAndOpen(*f.model);
    f.harness.settle();
    EXPECT_FALSE(f.model->project.notRepositoryPath->has_value());
    EXPECT_TRUE(fs::is_directory(plain / ".git"));
    EXPECT_TRUE(f.model->project.repositoryURL->has_value());
    const auto& activity = f.model->project.activity.get();
    // Searched through the whole list instead of at its front, so entries added by the opening
    // that follows do not disturb the check.
    EXPECT_TRUE(std::any_of(activity.begin(), activity.end(), [](const ActivityEntry& e) { return e.title == "已启用 Git"; }));

    // A folder inside a work tree is refused and nothing opens.
    TestRepo repo;
    fs::create_directory(repo / "inner");
    // The formerly plain folder is still the open project here, so "nothing opens" means that this
    // value stays, not that it is empty.
    const OptionalText before = f.model->project.repositoryURL.get();
    f.model->project.notRepositoryPath = normalizePath(repo / "inner");
    ProjectRecovery::enableGitAndOpen(*f.model);
    f.harness.settle();
    EXPECT_EQ(f.model->project.activity->front().title, "启用 Git 失败");
    EXPECT_EQ(f.model->project.repositoryURL.get(), before);
}

TEST(ProjectRecovery, RelocationMovesTheProjectToTheChosenRepositorysRootWithItsComments) {
    Fixture f;
    TestRepo first, second, moved;
    for (const TestRepo* r : {&first, &second, &moved}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    fs::create_directories(moved / "deep/er");
    const std::string firstRoot = f.open(first.path());
    // Opened last, so the first project is listed but not the open one when its folder is declared
    // missing.
    const std::string secondRoot = f.open(second.path());
    // One comment for each project: the first must follow the relocation and the second must stay
    // where it is.
    f.model->review.reviewComments = {f.comment(firstRoot, "c1"), f.comment(secondRoot, "c2")};
    f.harness.settle();

    // The first project's folder is gone as far as the app can tell.
    f.model->project.missingProjectPath = firstRoot;
    EXPECT_EQ(ProjectRecovery::missingProjectName(*f.model), lastPathComponent(firstRoot));

    // Onto another listed project: refused, nothing changes.
    std::optional<std::string> result = std::string("unset");
    // The result starts as "unset", so an empty value afterwards proves that the callback ran and
    // reported a refusal. The callback writes to a local by reference, so the harness has to
    // settle before the value is read.
    ProjectRecovery::relocateProject(*f.model, secondRoot).then([&](const auto& o) { result = o.get(); });
    f.harness.settle();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(*f.model->project.errorMessage.get(), "所选目录已在项目列表中，请直接切换到该项目，或选择原项目的新位置。");
    EXPECT_EQ(f.model->project.missingProjectPath.get(), OptionalText(firstRoot));
    // A refusal must release the busy flag as well, and the mark above stays set, so the user can
    // choose again; the next call does just that.
    EXPECT_FALSE(f.model->project.busy.get());

    // A subfolder of a repository relocates to its root.
    ProjectRecovery::relocateProject(*f.model, moved / "deep/er").then([&](const auto& o) { result = o.get(); });
    f.harness.settle();
    ASSERT_TRUE(result.has_value());
    const std::string newRoot = *result;
    // The expected value is the repository's root, not the chosen deep/er folder, with the path
    // resolved because the model stores it that way.
    EXPECT_EQ(newRoot, resolvedPath(moved.path()).value_or(moved.path()));
    const auto roots = f.listed();
    EXPECT_EQ(std::count(roots.begin(), roots.end(), firstRoot), 0);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), newRoot), 1);
    EXPECT_EQ(f.model->review.reviewComments->at(0).projectPath, newRoot);
    EXPECT_EQ(f.model->review.reviewComments->at(1).projectPath, secondRoot);
    EXPECT_FALSE(f.model->project.missingProjectPath->has_value());
    EXPECT_EQ(f.model->currentActivity().front().title, "项目已重新定位");
    EXPECT_EQ(f.model->currentActivity().front().details, firstRoot + "\n→ " + newRoot);

    // The file holds the new root too.
    const WorkspacePreferences stored = WorkspaceStore(f.harness.workspaceFile()).load();
    bool found = false;
    for (const auto& p : stored.projects) found |= p.rootPath == newRoot;
    EXPECT_TRUE(found);
}

TEST(ProjectRecovery, RelocationWhoseSecondSaveFailsPutsAllBackAndDropsThePendingSave) {
    Fixture f;
    TestRepo first, moved;
    for (const TestRepo* r : {&first, &moved}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    const std::string firstRoot = f.open(first.path());
    f.model->review.reviewComments = {f.comment(firstRoot, "c1")};
    f.harness.settle();
    f.model->project.missingProjectPath = firstRoot;

    // The first save runs before the new folder is read; the file breaks in between.
    std::optional<std::string> result = std::string("unset");
    ProjectRecovery::relocateProject(*f.model, moved.path()).then([&](const auto& o) { result = o.get(); });
    // Read before the harness settles: the relocation has already saved once when the call
    // returns. This text is both what gets restored below and what the file must still hold at the
    // end.
    const std::string savedBefore = test::readFile(f.harness.workspaceFile());
    f.breakSaving();
    f.harness.settle();

    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(f.listed(), std::vector<std::string>{firstRoot});
    ASSERT_EQ(f.model->review.reviewComments->size(), 1u);
    EXPECT_EQ(f.model->review.reviewComments->front().projectPath, firstRoot);
    EXPECT_EQ(f.model->project.missingProjectPath.get(), OptionalText(firstRoot));
    EXPECT_FALSE(f.model->project.busy.get());
    EXPECT_EQ(f.model->currentActivity().front().title, "重新定位项目失败");
    // Putting the comments back changes the model again, and such a change can schedule a save.
    // One left pending would write the file later, after the failure was already reported.
    EXPECT_FALSE(f.model->savePending());

    // Once the file can be written again nothing is written on the timer: it stays as the
    // first save left it.
    fs::remove(f.harness.workspaceFile());
    test::writeFile(f.harness.workspaceFile(), savedBefore);
    // Moves the clock the model was given, so a save still waiting on its timer would get its
    // chance to run here.
    f.harness.advance(std::chrono::seconds(2));
    EXPECT_EQ(test::readFile(f.harness.workspaceFile()), savedBefore);
    EXPECT_EQ(f.model->currentActivity().front().title, "重新定位项目失败");
}

TEST(ProjectRecovery, TheCustomIconMovesWithTheProjectAndGoesBackWhenTheRelocationFails) {
    Fixture f;
    TestRepo first, moved;
    for (const TestRepo* r : {&first, &moved}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    const std::string firstRoot = f.open(first.path());
    // Named just as the fake store names an icon for this root, so a move there and back gives a
    // value equal to this one.
    const ProjectIcon original{ProjectIcon::Kind::image, "icon-of-" + lastPathComponent(firstRoot) + ".png"};
    f.giveIcon(firstRoot, original);
    f.harness.settle();
    f.model->project.missingProjectPath = firstRoot;

    // The icon store refuses: nothing is relocated and the icon stays.
    f.peers.iconMoveFails = true;
    std::optional<std::string> result = std::string("unset");
    ProjectRecovery::relocateProject(*f.model, moved.path()).then([&](const auto& o) { result = o.get(); });
    f.harness.settle();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(f.listed(), std::vector<std::string>{firstRoot});
    EXPECT_EQ(f.iconOf(firstRoot), original);
    EXPECT_EQ(f.model->currentActivity().front().title, "重新定位项目失败");
    EXPECT_EQ(f.model->project.missingProjectPath.get(), OptionalText(firstRoot));

    // The second save fails: the icon's file goes back under the old path with the record.
    f.peers.iconMoveFails = false;
    // The same request again, now with a willing store: the icon moves first, then the save meets
    // the broken file and the move has to be undone.
    ProjectRecovery::relocateProject(*f.model, moved.path()).then([&](const auto& o) { result = o.get(); });
    f.breakSaving();
    f.harness.settle();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(f.iconOf(firstRoot), original);
    // The forward move and its undoing; the refused attempt before them left no entry.
    ASSERT_EQ(f.peers.iconMoves.size(), 2u);
    // Taken from the recorded move because the failed relocation returns no root.
    const std::string newRoot = f.peers.iconMoves[0].to;
    EXPECT_EQ(f.peers.iconMoves[0].from, firstRoot);
    EXPECT_EQ(f.peers.iconMoves[1].from, newRoot);
    EXPECT_EQ(f.peers.iconMoves[1].to, firstRoot);
}

TEST(ProjectRecovery, ARelocatedProjectKeepsItsIconUnderTheNewPath) {
    Fixture f;
    TestRepo first, moved;
    for (const TestRepo* r : {&first, &moved}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    const std::string firstRoot = f.open(first.path());
    f.giveIcon(firstRoot, ProjectIcon{ProjectIcon::Kind::image, "icon-of-" + lastPathComponent(firstRoot) + ".png"});
    f.harness.settle();
    f.model->project.missingProjectPath = firstRoot;

    std::optional<std::string> result;
    ProjectRecovery::relocateProject(*f.model, moved.path()).then([&](const auto& o) { result = o.get(); });
    f.harness.settle();
    ASSERT_TRUE(result.has_value());
    const ProjectIcon expected{ProjectIcon::Kind::image, "icon-of-" + lastPathComponent(*result) + ".png"};
    EXPECT_EQ(f.iconOf(*result), expected);
    const WorkspacePreferences stored = WorkspaceStore(f.harness.workspaceFile()).load();
    std::optional<ProjectIcon> storedIcon;
    for (const auto& p : stored.projects)
        if (p.rootPath == *result) storedIcon = p.customIcon;
    EXPECT_EQ(storedIcon, expected);
}

TEST(ProjectRemoval, RemovesListsCommentsAndSavesOrPutsAllBackWhenTheSaveFails) {
    Fixture f;
    TestRepo first, second;
    for (const TestRepo* r : {&first, &second}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    const std::string firstRoot = f.open(first.path());
    // Opening the second project makes the first removable at once, without a switch.
    const std::string secondRoot = f.open(second.path());
    f.model->review.reviewComments = {f.comment(firstRoot, "c1"), f.comment(secondRoot, "c2")};
    f.harness.settle();
    EXPECT_TRUE(ProjectRemoval::canRemoveProject(*f.model, firstRoot));

    // The save fails: everything is back as it was.
    f.breakSaving();
    // Starts as true, so false proves that the callback ran. It is read without settling the
    // harness, as this removal answers before the call returns.
    bool removed = true;
    ProjectRemoval::removeProject(*f.model, firstRoot, f.terminals, [&](bool r) { removed = r; });
    EXPECT_FALSE(removed);
    EXPECT_EQ(f.listed().size(), 2u);
    EXPECT_EQ(f.model->review.reviewComments->size(), 2u);
    EXPECT_EQ(f.model->currentActivity().front().title, "移除项目失败");
    // Putting the comments back must not leave a timed save behind to write the file later.
    EXPECT_FALSE(f.model->savePending());
    // Takes away the blocking folder, so the path is free and a late save would show up as a new
    // file.
    fs::remove(f.harness.workspaceFile());
    f.harness.advance(std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(f.harness.workspaceFile()));

    ProjectRemoval::removeProject(*f.model, firstRoot, f.terminals, [&](bool r) { removed = r; });
    EXPECT_TRUE(removed);
    EXPECT_EQ(f.listed(), std::vector<std::string>{secondRoot});
    ASSERT_EQ(f.model->review.reviewComments->size(), 1u);
    EXPECT_EQ(f.model->review.reviewComments->front().id, "c2");
    EXPECT_EQ(f.model->currentActivity().front().title, "已从项目列表移除");
    const WorkspacePreferences stored = WorkspaceStore(f.harness.workspaceFile()).load();
    ASSERT_EQ(stored.projects.size(), 1u);
    EXPECT_EQ(stored.projects.front().rootPath, secondRoot);

    // The only listed project while it is open is not offered and a request does nothing.
    EXPECT_FALSE(ProjectRemoval::canRemoveProject(*f.model, secondRoot));
    ProjectRemoval::requestRemoveProject(*f.model, secondRoot, f.terminals);
    f.harness.settle();
    EXPECT_EQ(f.listed(), std::vector<std::string>{secondRoot});
}

TEST(ProjectRemoval, RemovalStopsTheProjectsTerminalCardsAndRelocationLetsGoOfThem) {
    Fixture f;
    // Declared after the fixture and so destroyed before the model it refers to. The plain /bin/sh
    // keeps the cards independent of the user's own shell.
    TerminalModel terminals(*f.model, TerminalModel::Options{nullptr, nullptr, std::vector<std::string>{"/bin/sh"}});
    TestRepo removed, relocated, moved, open;
    for (const TestRepo* r : {&removed, &relocated, &moved, &open}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    // A running shell in each of the first two projects; the last one stays open.
    auto cardIn = [&](const TestRepo& repo) -> std::shared_ptr<ProjectTerminal> {
        // The project is opened first because the new tab belongs to the project that is open. The
        // shell is a real child process, so its start is awaited on the Qt event loop for up to 10
        // s; null means that it never ran.
        f.open(repo.path());
        terminals.newTerminalTab();
        auto card = ProjectTerminal::of(f.model->settings.terminalSession.get());
        if (!card || !QTest::qWaitFor([&] { return card->session().isRunning(); }, 10000)) return nullptr;
        return card;
    };
    auto removedCard = cardIn(removed);
    auto relocatedCard = cardIn(relocated);
    ASSERT_TRUE(removedCard && relocatedCard);
    const std::string removedRoot = f.listed().at(0);
    const std::string relocatedRoot = f.listed().at(1);
    // With a fourth project open, neither card's project is the current one, so the removal needs
    // no switch.
    f.open(open.path());

    bool done = false;
    ProjectRemoval::removeProject(*f.model, removedRoot, f.terminals, [&](bool r) { done = r; });
    ASSERT_TRUE(done);
    EXPECT_FALSE(removedCard->session().isRunning());
    EXPECT_EQ(f.model->settings.terminals.count(removedRoot), 0u);
    // Removing one project must not touch another's shell; this one is stopped by the relocation
    // further down.
    EXPECT_TRUE(relocatedCard->session().isRunning());

    f.model->project.missingProjectPath = relocatedRoot;
    std::optional<std::string> result;
    ProjectRecovery::relocateProject(*f.model, moved.path()).then([&](const auto& o) { result = o.get(); });
    f.harness.settle();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(relocatedCard->session().isRunning());
    EXPECT_EQ(f.model->settings.terminals.count(relocatedRoot), 0u);
}

TEST(ProjectRemoval, TheOpenProjectIsRemovedAfterTheSwitchAndAMissingOpenOneIsRefused) {
    Fixture f;
    TestRepo first, second;
    for (const TestRepo* r : {&first, &second}) {
        r->write("a.txt", "a\n");
        r->commitAll();
    }
    const std::string firstRoot = f.open(first.path());
    const std::string secondRoot = f.open(second.path());

    // The missing project is the open one: the alert's removal refuses.
    f.model->project.missingProjectPath = secondRoot;
    // Starts as true so that the refusal is seen to come from the callback.
    bool removed = true;
    ProjectRemoval::removeMissingProject(*f.model, f.terminals, [&](bool r) { removed = r; });
    EXPECT_FALSE(removed);
    EXPECT_EQ(*f.model->project.errorMessage.get(),
              "此项目仍在使用或有未保存编辑，请先恢复目录并保存、切换项目，再从列表中移除。");
    f.model->project.missingProjectPath = std::nullopt;

    // The rail's removal of the open project opens the other one first.
    ProjectRemoval::requestRemoveProject(*f.model, secondRoot, f.terminals);
    f.harness.settle();
    EXPECT_EQ(f.model->project.repositoryURL.get(), OptionalText(firstRoot));
    EXPECT_EQ(f.listed(), std::vector<std::string>{firstRoot});
    // The note of the pending removal must be gone, or a later switch would find it again.
    EXPECT_FALSE(f.model->project.removeAfterSwitch.has_value());
    EXPECT_EQ(f.model->currentActivity().front().title, "已从项目列表移除");
}

} // namespace
} // namespace tovak
