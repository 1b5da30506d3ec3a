// The window's prompts worked out from the model: merge and branch-switch confirmations (plans of
// real repositories), the discard confirmation and the "操作未完成" alert with its recovery choices.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/window/WindowPrompts.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TestRepo;
using test::WindowFixture;

// Keeps the buttons in prompt order, so the comparisons below check their order as well as their
// wording.
std::vector<std::string> titles(const WindowPrompt& p) {
    std::vector<std::string> out;
    for (const auto& b : p.buttons) out.push_back(b.title);
    return out;
}
// Returns a reference into `p`, so a prompt passed as a temporary lives only to the end of the
// calling statement; press the button there or keep the prompt in a variable. The prompt needs at
// least one button for the fallback to return.
const WindowPrompt::Button& button(const WindowPrompt& p, const std::string& title) {
    for (const auto& b : p.buttons)
        if (b.title == title) return b;
    // Records a failure without stopping the test: the caller carries on with the first button, so
    // later expectations may fail as a consequence.
    ADD_FAILURE() << title;
    return p.buttons.front();
}

// main with a.txt; "side" changes a.txt one way and main the other (a conflict), "ahead" adds a file.
struct MergeRepo {
    TestRepo repo;
    MergeRepo() {
        repo.write("a.txt", "one\n");
        repo.commitAll("one");
        // All three branches are made before main's second commit, so they start at "one". `same`
        // never moves from there, which leaves main nothing to merge from it.
        repo.git({"branch", "side"});
        repo.git({"branch", "ahead"});
        repo.git({"branch", "same"});
        repo.write("a.txt", "main\n");
        repo.commitAll("main");
        repo.git({"checkout", "-q", "side"});
        repo.write("a.txt", "side\n");
        repo.commitAll("side");
        repo.git({"checkout", "-q", "ahead"});
        repo.write("b.txt", "new\n");
        repo.commitAll("ahead");
        // Ends on main, because the plans and titles in the tests take the checked-out branch as
        // the merge target.
        repo.git({"checkout", "-q", "main"});
    }
};

TEST(WindowPrompts, MergeConfirmationFollowsThePlan) {
    MergeRepo r;
    WindowFixture f;
    f.open(r.repo.path());
    // The plans come from the model's own repository object, while `r.repo` is used to change the
    // same folder from outside.
    GitRepository& git = *f.model->project.repository;
    struct Case {
        const char* branch;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"side", {"合并，之后解决冲突", "取消"}},
        {"ahead", {"合并", "取消"}},
        {"same", {"好"}},  // nothing incoming: blocked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        // The prompt is worked out from this observable value, so storing a plan is all it takes
        // to make the prompt appear, and clearing it makes the prompt go away.
        f.model->history.mergePrompt = git.mergePlan(c.branch);
        auto prompt = mergePrompt(f.peers);
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title, "把「" + std::string(c.branch) + "」合并进「main」？");
        EXPECT_EQ(titles(*prompt), c.buttons);
        const auto plan = f.model->history.mergePrompt->value();
        EXPECT_EQ(prompt->message, f.peers.mergeSummary(plan));
        if (plan.blocked()) {
            EXPECT_EQ(prompt->message, *plan.blocked());
        }
        // Escape is the cancel button; it clears the plan and merges nothing.
        prompt->cancelAction()();
        EXPECT_FALSE(f.model->history.mergePrompt->has_value());
        EXPECT_FALSE(mergePrompt(f.peers));
    }
    // Checked after all three cancels, so a merge started by any of them would show up here.
    EXPECT_TRUE(f.peers.calls.empty());
    f.model->history.mergePrompt = git.mergePlan("ahead");
    button(*mergePrompt(f.peers), "合并").action();
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"merge ahead"});
    EXPECT_FALSE(f.model->history.mergePrompt->has_value());
}

TEST(WindowPrompts, BranchSwitchConfirmationOffersStashingOnlyWhenItHelps) {
    MergeRepo r;
    WindowFixture f;
    f.open(r.repo.path());
    GitRepository& git = *f.model->project.repository;
    // The repository is its own remote, so the fetch creates origin/side and the others without a
    // second repository.
    r.repo.git({"remote", "add", "origin", r.repo.path()});
    r.repo.git({"fetch", "-q", "origin"});
    // Left uncommitted on main, where a.txt holds "main". The file is "side" on side and "one" on
    // ahead and same, so switching to any of them would have to replace the edited file.
    r.repo.write("a.txt", "edited\n");  // in the way of every other branch
    // The fingerprint must describe the edited work tree, so the reload has to finish before the
    // snapshot is read.
    f.model->reloadStatus();
    f.settle();
    const std::string fingerprint = f.model->project.snapshot->value().fingerprint;

    f.model->flows.branchSwitchPrompt = git.prepareBranchSwitch(BranchSwitchTarget::local("side"), fingerprint);
    auto prompt = branchSwitchPrompt(f.peers);
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(f.model->flows.branchSwitchPrompt->value().canStash);
    EXPECT_EQ(prompt->title, "切换到「side」");
    EXPECT_EQ(titles(*prompt), (std::vector<std::string>{"先暂放改动再切换分支", "取消"}));
    EXPECT_EQ(prompt->message, f.model->flows.branchSwitchPrompt->value().blocker.value_or(""));
    button(*prompt, "先暂放改动再切换分支").action();
    EXPECT_EQ(f.peers.calls, std::vector<std::string>{"performBranchSwitch side stashing"});
    EXPECT_FALSE(f.model->flows.branchSwitchPrompt->has_value());

    // A remote target is titled with the local branch it would create.
    const RemoteBranch remote{"side", "origin", r.repo.git({"rev-parse", "origin/side"}).substr(0, 40)};
    // The local name "mine" differs from the remote branch's "side", so the title check below can
    // tell which of the two was used.
    BranchSwitchPlan plan = git.prepareBranchSwitch(BranchSwitchTarget::remote(remote, "mine"), fingerprint);
    f.model->flows.branchSwitchPrompt = plan;
    prompt = branchSwitchPrompt(f.peers);
    EXPECT_EQ(prompt->title, "切换到「mine」");
    // The lone button is expected only when stashing is not possible; the cancel check below runs
    // in either case.
    if (!plan.canStash) {
        EXPECT_EQ(titles(*prompt), std::vector<std::string>{"好"});
    }
    prompt->cancelAction()();
    EXPECT_FALSE(f.model->flows.branchSwitchPrompt->has_value());
}

TEST(WindowPrompts, DiscardConfirmsOnceAfterThePromptIsCleared) {
    WindowFixture f;
    int confirmed = 0;
    bool clearedFirst = false;
    // The callback looks at the model while it runs, which is the only moment that shows whether
    // the prompt was cleared before or after confirming.
    f.model->review.discardPrompt = DiscardPrompt{"p1", "丢弃「a.txt」的改动？", "改动会丢失。", "丢弃改动", [&] {
                                                      ++confirmed;
                                                      clearedFirst = !f.model->review.discardPrompt->has_value();
                                                  }};
    auto prompt = discardPrompt(f.peers);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "丢弃「a.txt」的改动？");
    EXPECT_EQ(prompt->message, "改动会丢失。");
    EXPECT_EQ(titles(*prompt), (std::vector<std::string>{"丢弃改动", "取消"}));
    EXPECT_EQ(prompt->buttons.front().role, WindowPrompt::Role::destructive);
    prompt->buttons.front().action();
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(clearedFirst);
    EXPECT_FALSE(discardPrompt(f.peers));

    f.model->review.discardPrompt = DiscardPrompt{"p2", "t", "m", "丢弃改动", [&] { ++confirmed; }};
    discardPrompt(f.peers)->cancelAction()();
    // Still 1 from the first prompt: cancelling the second must not run its callback.
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(f.model->review.discardPrompt->has_value());
}

TEST(WindowPrompts, TheErrorAlertOffersRecoveryForTheFolderItNames) {
    struct Case {
        bool missing;
        bool notRepository;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {false, false, {"知道了"}},
        {true, false, {"重新定位…", "从项目列表移除", "知道了"}},
        {false, true, {"启用 Git 并打开", "选择其他文件夹…", "知道了"}},
        {true, true, {"重新定位…", "从项目列表移除", "知道了"}},  // the missing project wins
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so a recovery path set by one case cannot add buttons to
        // the next.
        WindowFixture f;
        f.model->project.errorMessage = "文件夹不见了";
        if (c.missing) f.model->project.missingProjectPath = "/gone";
        if (c.notRepository) f.model->project.notRepositoryPath = "/plain";
        auto alert = errorAlert(f.peers);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "操作未完成");
        EXPECT_EQ(alert->message, "文件夹不见了");
        EXPECT_EQ(titles(*alert), c.buttons);
        // "知道了" (also Escape) clears the error and both recovery paths.
        alert->cancelAction()();
        EXPECT_FALSE(f.model->project.errorMessage->has_value());
        EXPECT_FALSE(f.model->project.missingProjectPath->has_value());
        EXPECT_FALSE(f.model->project.notRepositoryPath->has_value());
    }
}

TEST(WindowPrompts, RecoveryButtonsClearBeforeTheyAct) {
    WindowFixture f;
    f.model->project.errorMessage = "不是 Git 仓库";
    f.model->project.notRepositoryPath = "/plain";
    bool clearedBeforePanel = false;
    // Overrides the folder panel call to sample the model at that moment; checking after the press
    // could not show the order.
    struct Peers : test::RecordingWindowPeers {
        using RecordingWindowPeers::RecordingWindowPeers;
        bool* cleared = nullptr;
        void openFolderPanel() override {
            *cleared = !model().project.notRepositoryPath->has_value() && !model().project.errorMessage->has_value();
        }
    } peers{*f.model};
    // Must be set before the button is pressed, since the override writes through this pointer.
    peers.cleared = &clearedBeforePanel;
    button(*errorAlert(peers), "选择其他文件夹…").action();
    EXPECT_TRUE(clearedBeforePanel);

    f.model->project.errorMessage = "文件夹不见了";
    f.model->project.missingProjectPath = "/gone";
    button(*errorAlert(f.peers), "重新定位…").action();
    EXPECT_FALSE(f.model->project.errorMessage->has_value());
    // Relocating clears the error but keeps the missing path, so the next prompt needs only a new
    // error message to offer removal.
    EXPECT_TRUE(f.model->project.missingProjectPath->has_value());
    f.model->project.errorMessage = "文件夹不见了";
    button(*errorAlert(f.peers), "从项目列表移除").action();
    f.model->project.errorMessage = "不是 Git 仓库";
    // A missing path wins over a folder that is not a repository, so it has to be empty for the
    // Git button to be offered.
    f.model->project.missingProjectPath = std::nullopt;
    f.model->project.notRepositoryPath = "/plain";
    button(*errorAlert(f.peers), "启用 Git 并打开").action();
    // The folder panel press is absent because it went to the local `peers`, not to `f.peers`.
    EXPECT_EQ(f.peers.calls, (std::vector<std::string>{"relocateMissingProject", "removeMissingProject", "enableGitAndOpen"}));
}

} // namespace
} // namespace tovak
