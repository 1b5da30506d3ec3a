// Opening and installing a project over real repositories: the top-level root becomes the
// project, failures keep the previous project, a switch resets the previous project's state and
// applies the new one's remembered state.
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ModelHarness;
using test::TestRepo;

// Leaves a clean working tree with a subfolder. Tests that need a changed file write it after this
// call.
void seed(TestRepo& repo) {
    repo.write("a.txt", "a\n");
    repo.write("docs/b.md", "# b\n");
    repo.commitAll("first");
}

// Titles of the activity entries, newest first. Since failures are entered there, an empty result
// also means that an open reported no trouble.
std::vector<std::string> titles(const TovakModel& m) {
    std::vector<std::string> out;
    for (const auto& e : m.project.activity.get()) out.push_back(e.title);
    return out;
}

TEST(OpenProject, ASubfolderOpensTheRepositoryRoot) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    repo.write("a.txt", "changed\n");
    auto model = h.makeModel();
    h.open(*model, repo / "docs");
    // The model keeps the resolved root, and a temporary folder may lie behind a symbolic link, so
    // the raw path could differ from it.
    const std::string root = resolvedPath(repo.path()).value();
    EXPECT_EQ(model->project.repositoryURL.get(), root);
    ASSERT_EQ(model->project.projects->size(), 1u);
    EXPECT_EQ(model->project.projects->front().rootPath, root);
    EXPECT_FALSE(model->project.busy.get());
    // Both signs of a running open, busy and the read status, have to be cleared at the end, or
    // the model would go on looking as if it were reading.
    EXPECT_FALSE(model->project.projectReadStatus->has_value());
    EXPECT_TRUE(model->project.hasSnapshot.get());
    ASSERT_EQ(model->project.snapshot.get()->files.size(), 1u);
    EXPECT_EQ(model->projectName(), lastPathComponent(root));
    EXPECT_TRUE(h.peers.madeEditors.count(root));
    // The default for a project with nothing remembered; this repository has no README.md.
    EXPECT_EQ(model->settings.browserPaths.get(), std::vector<std::string>{"README.md"});
    EXPECT_EQ(h.peers.count("watchRepository"), 1u);
    EXPECT_EQ(h.peers.count("runPostOpenWork"), 1u);
    // Saved before and after the switch: the new project is the selected one on disk.
    EXPECT_EQ(WorkspaceStore(h.workspaceFile()).load().selectedProjectPath, root);
    EXPECT_TRUE(titles(*model).empty());
}

TEST(OpenProject, GuardsStopSilently) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    auto model = h.makeModel();
    h.open(*model, repo.path());
    const std::string root = *model->project.repositoryURL.get();
    // Taken before the four refused calls. An unchanged load count, no cache lookup and an empty
    // activity together show that none of them got as far as reading.
    const size_t loads = h.peers.lastRepository->loads();
    h.peers.clear();
    model->openProject(root);                  // already open
    model->openProject(root + "/");            // not a listed root
    model->project.busy = true;
    model->openProject("/nowhere");
    model->project.busy = false;
    // With busy cleared again, the git check still in its checking state is what this call runs
    // into.
    model->project.gitStartupState = GitStartupState::checking();
    model->startOpening(repo.path(), {}, false);
    h.settle();
    EXPECT_EQ(h.peers.lastRepository->loads(), loads);
    EXPECT_EQ(h.peers.count("loadCachedSnapshot"), 0u);
    EXPECT_TRUE(titles(*model).empty());
}

// A folder that exists but is no repository goes to the peers with the path as given, not to the
// activity. The open still has to release busy and leave no project behind.
TEST(OpenProject, NotARepositoryIsReportedAsSuch) {
    ModelHarness h;
    test::TempDir plain;
    auto model = h.makeModel();
    h.open(*model, plain.path());
    EXPECT_EQ(h.peers.notRepositoryReports, std::vector<std::string>{plain.path()});
    EXPECT_TRUE(titles(*model).empty());
    EXPECT_FALSE(model->project.busy.get());
    EXPECT_FALSE(model->project.repositoryURL->has_value());
}

TEST(OpenProject, MissingFolderIsReportedAndBusyIsUntouched) {
    ModelHarness h;
    auto model = h.makeModel();
    {
        test::PropertySpy spy(*model);
        // There is no settle on purpose: the missing folder is noticed inside this call, before
        // busy is written, so observers of busy hear nothing.
        model->startOpening("/no/such/folder", {}, false);
        EXPECT_EQ(spy.count(PropertyId::busy), 0u);
    }
    EXPECT_EQ(titles(*model), std::vector<std::string>{"打开项目失败"});
}

TEST(OpenProject, FailedSaveBeforeTheSwitchOpensNothing) {
    ModelHarness h;
    TestRepo a, b;
    seed(a);
    seed(b);
    auto model = h.makeModel();
    h.open(*model, a.path());
    const std::string rootA = *model->project.repositoryURL.get();
    // With this content on disk the store refuses to save. Opening b saves the configuration
    // first, so the failure comes before the switch: a stays open and the activity holds that one
    // entry.
    test::writeFile(h.workspaceFile(), R"({"version":2})");
    h.open(*model, b.path());
    EXPECT_EQ(model->project.repositoryURL.get(), rootA);
    EXPECT_EQ(titles(*model), std::vector<std::string>{"保存配置失败"});
    EXPECT_FALSE(model->project.busy.get());
    EXPECT_FALSE(model->project.projectReadStatus->has_value());
}

// The configuration cannot be written after a switch that succeeded: the project is open and the
// failure is named for what failed, the save.
TEST(OpenProject, FailedSaveAfterTheSwitchKeepsTheNewProjectOpen) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    auto model = h.makeModel();
    h.settle();
    // Left unresolved, this holds the open at a known point between its two saves, which lets the
    // test spoil the second one alone.
    Deferred<std::optional<RepositorySnapshot>> cache;
    // The cache read counts only if its path equals the one being opened, so it is given in
    // normalized form.
    const std::string standardized = normalizePath(repo.path());
    model->startOpening(repo.path(), {}, false, CachedSnapshotLoad{standardized, cache});
    h.settle();  // the first save is written; the open waits for the cache read
    // Proves that the first save is done; otherwise the next line could make that one fail and the
    // project would not open at all.
    ASSERT_TRUE(pathExists(h.workspaceFile()));
    test::writeFile(h.workspaceFile(), R"({"version":2})");
    // An empty answer means there is no cached snapshot. It releases the open, which goes on to
    // the switch and then to the save that fails.
    cache.resolve(std::nullopt);
    h.settle();
    EXPECT_TRUE(model->project.repositoryURL->has_value());
    EXPECT_EQ(titles(*model), std::vector<std::string>{"保存配置失败"});
    EXPECT_FALSE(model->project.busy.get());
}

TEST(OpenProject, ACacheReadForAnotherPathIsIgnored) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    auto model = h.makeModel();
    Deferred<std::optional<RepositorySnapshot>> elsewhere;  // never settles
    // The path does not match, so the model asks the peers for its own cache read, counted once
    // below. Waiting on the given one would hang the open, since it never settles.
    model->startOpening(repo.path(), {}, false, CachedSnapshotLoad{"/some/other/project", elsewhere});
    h.settle();
    EXPECT_EQ(h.peers.count("loadCachedSnapshot"), 1u);
    EXPECT_TRUE(model->project.repositoryURL->has_value());
    EXPECT_FALSE(model->project.busy.get());
}

TEST(OpenProject, CachedSnapshotIsReplacedByALiveRead) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    auto model = h.makeModel();
    h.open(*model, repo.path());
    RepositorySnapshot cached = *model->project.snapshot.get();
    // Changed so that the cached snapshot cannot pass for the current state of the repository.
    cached.fingerprint = std::string(64, '0');
    repo.write("new.txt", "n\n");
    // A second harness with its own peers and load counts, so nothing of the first open is mixed
    // in.
    ModelHarness fresh;
    fresh.peers.cachedSnapshot = cached;
    auto m = fresh.makeModel();
    fresh.open(*m, repo.path());
    // The cached snapshot was shown first, then one full read replaced it.
    EXPECT_EQ(m->project.snapshot.get()->files.size(), 1u);
    EXPECT_EQ(fresh.peers.lastRepository->loads(), 1);
    EXPECT_EQ(fresh.peers.lastRepository->reusingLoads(), 0);
}

TEST(OpenProject, FailedLiveReadAfterACachedOpenKeepsTheCacheAndSaysSo) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    RepositorySnapshot cached;
    {
        // A throwaway harness that only supplies a genuine snapshot; h itself has not opened the
        // repository yet.
        ModelHarness first;
        auto m = first.makeModel();
        first.open(*m, repo.path());
        cached = *m->project.snapshot.get();
    }
    cached.fingerprint = std::string(64, '1');
    h.peers.cachedSnapshot = cached;
    auto model = h.makeModel();
    h.peers.failReadsOfNewRepositories = 1;  // the live read that follows the cached open
    h.open(*model, repo.path());
    // The altered fingerprint is still there, so the snapshot on show is the cached one and the
    // failed read did not clear it.
    EXPECT_EQ(model->project.snapshot.get()->fingerprint, cached.fingerprint);
    EXPECT_EQ(titles(*model).front(), "读取项目失败，显示的是上次保存的状态");
}

// What a switch resets and what it takes from the new project's record.
TEST(OpenProject, SwitchResetsThePreviousProjectAndRestoresTheNext) {
    ModelHarness h;
    TestRepo a, b;
    seed(a);
    seed(b);
    // The change in a stays unstaged while the one in b is staged, so the two projects lead to
    // different change areas for the same file name.
    a.write("a.txt", "changed\n");
    b.write("a.txt", "changed in b\n");
    b.git({"add", "a.txt"});
    auto model = h.makeModel();
    h.open(*model, b.path());
    const std::string rootB = *model->project.repositoryURL.get();
    // Draft, page and selected file belong to b. They are recorded when b is left and are expected
    // back on return.
    model->commit.draftMessage = std::string("b 的草稿");
    model->changes.content = TovakContent::history;
    model->selectFile("a.txt");
    EXPECT_EQ(model->changes.area.get(), ChangeArea::staged);
    h.open(*model, a.path());
    const std::string rootA = *model->project.repositoryURL.get();

    model->selectFile("a.txt");
    // From here to the commit check override the values belong to a or to a panel open at the
    // moment. None may show up in b: the limit of 900, for example, must be back at the default
    // 500.
    model->settings.fileSearch = std::string("a");
    model->history.historyRequestedLimit = 900;
    model->history.historyPath = std::string("a.txt");
    model->flows.showPull = true;
    model->review.allChangesNotice = std::string("x");
    model->commit.commitCheckOverride = std::string("f");
    const std::string diffRequest = model->changes.diffRequest;
    // This works by root because b is already in the project list; a path that is not listed there
    // would be ignored.
    model->openProject(rootB);
    h.settle();

    EXPECT_EQ(model->project.repositoryURL.get(), rootB);
    EXPECT_EQ(model->commit.draftMessage.get(), "b 的草稿");
    EXPECT_EQ(model->changes.content.get(), TovakContent::history);
    EXPECT_EQ(model->changes.selectedFileID.get(), "a.txt");  // restored: still a change in b
    EXPECT_EQ(model->changes.area.get(), ChangeArea::staged);  // remembered when b was left
    // The request token must be a new one, so that a diff asked for in a cannot be taken for one
    // of b.
    EXPECT_NE(model->changes.diffRequest, diffRequest);
    EXPECT_EQ(model->settings.fileSearch.get(), "");
    EXPECT_EQ(model->history.historyRequestedLimit.get(), 500);
    EXPECT_FALSE(model->history.historyPath->has_value());
    EXPECT_FALSE(model->flows.showPull.get());
    EXPECT_FALSE(model->review.allChangesNotice->has_value());
    EXPECT_FALSE(model->commit.commitCheckOverride->has_value());
    // b comes back on its history page, so the history has to be loaded for it again.
    EXPECT_GE(h.peers.count("loadHistory"), 1u);
    // Reopening b reuses its entry instead of adding a third.
    EXPECT_EQ(model->project.projects->size(), 2u);
    // The project left behind keeps what it had when saved.
    const auto savedA = *model->projectPreferences(rootA);
    EXPECT_EQ(savedA.selectedChangePath, "a.txt");
}

TEST(OpenProject, RestoreSelectedProjectHidesTerminalsThatDoNotOutliveTheApp) {
    ModelHarness h;
    TestRepo repo;
    seed(repo);
    {
        // Plays an earlier session: the settings are saved at once and the model is destroyed, so
        // the model below knows them only from the workspace file.
        auto model = h.makeModel();
        h.open(*model, repo.path());
        model->settings.keepTerminalsRunning = false;
        model->settings.showTerminal = true;
        model->saveNow();
    }
    auto model = h.makeModel();
    // The stored value is loaded as it was. It is restoring the project that hides the terminal,
    // because terminals were not kept running.
    EXPECT_TRUE(model->settings.showTerminal.get());
    model->restoreSelectedProject();
    h.settle();
    EXPECT_FALSE(model->settings.showTerminal.get());
    EXPECT_TRUE(model->project.repositoryURL->has_value());
}

TEST(OpenProject, DemoProjectsAreNumberedAndCarryTheirProfile) {
    ModelHarness h;
    TestRepo demo1, demo2;
    seed(demo1);
    seed(demo2);
    // Hands out the prepared repositories in order, together with the environment for their git.
    // Each call uses up one root, and front() on an empty vector is undefined, so roots needs an
    // entry for every demo project created.
    struct DemoPeers : test::RecordingPeers {
        std::vector<std::string> roots;
        std::pair<std::string, std::map<std::string, std::string>> createDemoRepository() override {
            std::string root = roots.front();
            roots.erase(roots.begin());
            return {root, {{"GIT_CONFIG_NOSYSTEM", "1"}}};
        }
    };
    // The options hold plain pointers to these peers and to the clock and runner of the harness,
    // so all of them are declared before the model and outlive it.
    DemoPeers peers;
    peers.roots = {demo1.path(), demo2.path()};
    TovakModel::Options options;
    options.clock = &h.clock;
    options.runner = &h.runner;
    options.peers = &peers;
    options.checkGit = false;
    TovakModel model(WorkspaceStore(h.workspaceFile()), options);
    model.createDemoProject();
    // The first demo project has to be installed before the second is asked for, so that the
    // second finds the name taken and gets the number 2.
    h.settle();
    model.createDemoProject();
    h.settle();
    ASSERT_EQ(model.project.projects->size(), 2u);
    EXPECT_EQ(model.project.projects->at(1).name, "演示项目 2");
    const auto& profile = model.project.projects->at(1).deliveryProfiles.at(0);
    EXPECT_EQ(profile.name, "演示本地推送");
    EXPECT_EQ(profile.remote, "demo");
    // The profile is not just stored with the project but also selected in the delivery form.
    EXPECT_EQ(model.commit.profileName.get(), "演示本地推送");
    EXPECT_EQ(model.project.activity->front().title, "演示项目已创建");
    EXPECT_TRUE(model.project.isDemo.get());
    EXPECT_EQ(WorkspaceStore(h.workspaceFile()).load().projects.size(), 2u);
}

} // namespace
} // namespace tovak
