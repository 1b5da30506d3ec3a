// The ref prompts from request to repository state and back by undo, the switch blockers, and a
// switch that parks the changes first.
#include "tests/Tovak/gitflows/FlowFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FlowFixture;

std::string refs(FlowFixture& f) { return f.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads", "refs/tags"}); }
std::string current(FlowFixture& f) { return f.git({"rev-parse", "--abbrev-ref", "HEAD"}); }

TEST(RefPrompts, EveryKindReachesTheRepositoryAndUndoPutsItBack) {
    struct Case {
        const char* name;
        std::function<void(FlowFixture&)> arrange;  // sets up the repository and asks for the prompt
        std::string typed, message;
        std::function<void(FlowFixture&)> check;    // the repository after the answer
        const char* title;
    };
    const Case cases[] = {
        {"createAndSwitch", [](FlowFixture& f) { f.model->flows.refPrompt = RefPrompt::createAndSwitch(); }, "feature", "",
         [](FlowFixture& f) { EXPECT_EQ(current(f), "feature\n"); }, "新建并切换到 feature"},
        {"renameBranch",
         [](FlowFixture& f) {
             f.git({"branch", "old"});
             f.model->flows.refPrompt = RefPrompt::renameBranch("old");
         },
         "new", "",
         [](FlowFixture& f) {
             EXPECT_EQ(f.git({"branch", "--list", "old", "new"}), "  new\n");
         },
         "改名分支 old → new"},
        {"deleteBranch",
         [](FlowFixture& f) {
             f.git({"switch", "--quiet", "-c", "topic"});
             f.repo.write("t.txt", "topic\n");
             f.repo.commitAll("topic only");
             f.git({"switch", "--quiet", "main"});
             f.reload();
             f.flows->askDeleteBranch("topic");
             f.settle();
             EXPECT_EQ(f.model->flows.refPrompt.get(), RefPrompt::deleteBranch("topic", true));
         },
         "", "", [](FlowFixture& f) { EXPECT_EQ(f.git({"branch", "--list", "topic"}), ""); }, "删除分支 topic"},
        {"createTag(commit:)",
         [](FlowFixture& f) {
             const std::string first = f.head();
             f.repo.write("b.txt", "later\n");
             f.repo.commitAll("later");
             f.reload();
             f.model->flows.refPrompt = RefPrompt::createTag(first);
         },
         "v1", "first release",
         [](FlowFixture& f) {
             EXPECT_EQ(f.git({"rev-parse", "v1^{commit}"}), f.git({"rev-parse", "HEAD~1"}));
             EXPECT_EQ(f.git({"tag", "-l", "--format=%(contents:subject)", "v1"}), "first release\n");
         },
         "新建标签 v1"},
        {"createTag",
         [](FlowFixture& f) { f.model->flows.refPrompt = RefPrompt::createTag(); }, " v2 ", "",
         [](FlowFixture& f) {
             EXPECT_EQ(f.git({"rev-parse", "v2"}), f.git({"rev-parse", "HEAD"}));  // lightweight
         },
         "新建标签 v2"},
        {"deleteTag",
         [](FlowFixture& f) {
             f.git({"tag", "-a", "-m", "note", "old-tag"});
             f.reload();
             f.model->flows.refPrompt = RefPrompt::deleteTag("old-tag");
         },
         "", "", [](FlowFixture& f) { EXPECT_EQ(f.git({"tag", "-l", "old-tag"}), ""); }, "删除标签 old-tag"},
        {"trackBranch",
         [](FlowFixture& f) {
             f.git({"push", "--quiet", "origin", "main:feature"});
             f.git({"fetch", "--quiet", "origin"});
             f.git({"branch", "feature"});
             f.reload();
             const auto& remotes = f.snap().remoteBranches;
             ASSERT_TRUE(remotes);
             auto it = std::find_if(remotes->begin(), remotes->end(), [](const RemoteBranch& b) { return b.name == "feature"; });
             ASSERT_NE(it, remotes->end());
             f.flows->checkoutRemoteBranch(*it);  // the name collides: the prompt asks for another
             ASSERT_TRUE(f.model->flows.refPrompt.get());
             EXPECT_EQ(f.model->flows.refPrompt.get()->kind, RefPrompt::Kind::trackBranch);
         },
         "origin-feature", "",
         [](FlowFixture& f) {
             EXPECT_EQ(current(f), "origin-feature\n");
             EXPECT_EQ(f.git({"rev-parse", "--abbrev-ref", "origin-feature@{upstream}"}), "origin/feature\n");
         },
         "新建并切换到 origin-feature"},
        {"ignoreTracked",
         [](FlowFixture& f) {
             f.flows->ignore("b.txt", false);  // tracked: the prompt asks to stop tracking too
             f.settle();
             EXPECT_EQ(f.model->flows.refPrompt.get(), RefPrompt::ignoreTracked("b.txt"));
         },
         "", "",
         [](FlowFixture& f) {
             EXPECT_EQ(f.repo.read(".gitignore"), "/b.txt\n");
             EXPECT_EQ(f.git({"ls-files", "b.txt"}), "");
             EXPECT_EQ(f.repo.read("b.txt"), "b\n");
         },
         "忽略 b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowFixture f;
        c.arrange(f);
        ASSERT_TRUE(f.model->flows.refPrompt.get());
        const std::string before = refs(f) + current(f) + f.git({"status", "--porcelain"});
        f.flows->confirmRefPrompt(c.typed, c.message);
        EXPECT_FALSE(f.model->flows.refPrompt.get());
        f.settle();
        EXPECT_EQ(f.errorMessage(), "");
        c.check(f);
        EXPECT_EQ(f.undoTitle(), c.title);
        f.undoLatest();
        EXPECT_EQ(refs(f) + current(f) + f.git({"status", "--porcelain"}), before);
    }
}

TEST(RefPrompts, TypedNamesAreCheckedBeforeAnythingRuns) {
    FlowFixture f;
    f.git({"branch", "taken"});
    f.reload();
    f.model->flows.refPrompt = RefPrompt::createAndSwitch();
    EXPECT_EQ(f.flows->refNameProblem(""), "填一个名字。");
    EXPECT_EQ(f.flows->refNameProblem("-b"), "名字不能以 - 开头。");
    EXPECT_EQ(f.flows->refNameProblem("taken"), "已经有叫 taken 的分支了。");
    EXPECT_EQ(f.flows->refNameProblem("fresh"), std::nullopt);
    f.flows->confirmRefPrompt("--orphan");
    f.settle();
    EXPECT_TRUE(f.model->flows.refPrompt.get());  // still asking
    EXPECT_EQ(f.errorMessage(), "名字不能以 - 开头。");
    EXPECT_EQ(current(f), "main\n");
    // git's own rules: a name git refuses fails the switch and nothing changes.
    f.flows->confirmRefPrompt("bad..name");
    f.settle();
    EXPECT_NE(f.errorMessage().find("bad..name"), std::string::npos);
    EXPECT_EQ(current(f), "main\n");
    EXPECT_TRUE(f.undoStack().empty());
}

TEST(BranchSwitch, BlockersNameTheReasonAndNothingSwitches) {
    FlowFixture f;
    f.git({"branch", "other"});
    f.reload();
    EXPECT_EQ(f.flows->branchSwitchBlocker(), std::nullopt);
    f.unsaved = {"a.txt"};
    EXPECT_EQ(f.flows->branchSwitchBlocker(), "先保存编辑器里的改动，再切换分支。");
    EXPECT_EQ(f.flows->newBranchBlocker(), "先保存编辑器里的改动，再切换分支。");
    f.flows->checkoutBranch("other");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "先保存编辑器里的改动，再切换分支。");
    EXPECT_EQ(current(f), "main\n");
    f.unsaved.clear();

    // A rebase stopped in the middle.
    f.git({"switch", "--quiet", "other"});
    f.repo.write("a.txt", "other\n");
    f.repo.commitAll("other");
    f.git({"switch", "--quiet", "main"});
    f.repo.write("a.txt", "main\n");
    f.repo.commitAll("main");
    EXPECT_NE(test::sh("git rebase other", f.repo.path()).status, 0);
    f.reload();
    EXPECT_EQ(f.flows->branchSwitchBlocker(), "先完成当前的冲突处理，再切换分支。");
    f.flows->checkoutBranch("other");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "先完成当前的冲突处理，再切换分支。");
}

TEST(BranchSwitch, ANewProjectCannotBranchBeforeItsFirstCommit) {
    test::ModelHarness h;
    test::TestRepo empty;
    auto model = h.makeModel();
    GitFlows& flows = GitFlows::install(*model);
    EXPECT_EQ(flows.branchSwitchBlocker(), std::nullopt);  // no snapshot
    h.open(*model, empty.path());
    ASSERT_TRUE(model->project.snapshot.get());
    EXPECT_EQ(flows.newBranchBlocker(), "先完成第一次提交。");
}

TEST(BranchSwitch, ChangesInTheWayAreParkedFirstWhenAskedAndComeBackWithUndo) {
    FlowFixture f;
    f.git({"switch", "--quiet", "-c", "other"});
    f.repo.write("a.txt", "on other\n");
    f.repo.commitAll("other");
    f.git({"switch", "--quiet", "main"});
    f.repo.write("a.txt", "uncommitted\n");
    f.reload();
    f.flows->checkoutBranch("main");  // the current branch: nothing happens
    f.flows->checkoutBranch("other");
    f.settle();
    const OptionalBranchSwitchPlan plan = f.model->flows.branchSwitchPrompt;
    ASSERT_TRUE(plan.has_value());
    EXPECT_TRUE(plan->canStash);
    EXPECT_EQ(current(f), "main\n");

    f.flows->performBranchSwitch(*plan, true);
    EXPECT_FALSE(f.model->flows.branchSwitchPrompt.get());
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_EQ(current(f), "other\n");
    EXPECT_EQ(f.repo.read("a.txt"), "on other\n");
    EXPECT_EQ(f.model->project.repository->stashes().size(), 1u);
    EXPECT_EQ(f.undoTitle(), "切换到 other");

    f.undoLatest();
    EXPECT_EQ(current(f), "main\n");
    EXPECT_EQ(f.repo.read("a.txt"), "uncommitted\n");
    EXPECT_TRUE(f.model->project.repository->stashes().empty());
}

} // namespace
} // namespace tovak
