// The periodic remote check on the manual clock, the remotes with undo, and pushing a tag to the
// bare remote; names and addresses typed by the user never reach git as options, and secrets in
// addresses never reach the texts shown; a review that conflicts with its branch is sent again
// through the delivery sheet.
#include "tests/Tovak/gitflows/FlowFixture.h"

#include "Tovak/review/ReviewWatch.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FlowFixture;
using namespace std::chrono_literals;

TEST(RemoteChecks, ThePeriodicFetchRunsLetsTheWatchLookAndShowsItsFailure) {
    FlowFixture f;
    EXPECT_EQ(remoteCheckText(*f.model), "还没有检查过远端");
    const std::string theirs = f.pushFromElsewhere("b.txt", "b\ntheirs\n");
    f.flows->startRemoteChecks();
    f.h.advance(4s);
    EXPECT_FALSE(f.model->flows.lastFetch.get());

    // The check is in flight: the status says so until its result is back.
    f.h.clock.advance(1s);
    EXPECT_TRUE(f.model->isFetching(f.root()));
    EXPECT_EQ(remoteCheckText(*f.model), "正在检查远端…");
    f.settle();
    EXPECT_FALSE(f.model->isFetching(f.root()));
    EXPECT_EQ(f.model->flows.lastFetch.get(), f.h.clock.wallNow());
    EXPECT_EQ(f.git({"rev-parse", "origin/main"}), theirs + "\n");
    EXPECT_EQ(f.snap().behind, 1);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"watch:" + f.root()}));
    ASSERT_EQ(f.model->flows.remoteFetchChanges->size(), 1u);
    EXPECT_EQ(f.model->flows.remoteFetchChanges->front().id(), "origin/main");
    EXPECT_EQ(remoteCheckText(*f.model), "刚刚检查过远端");
    f.h.advance(3min);
    EXPECT_EQ(remoteCheckText(*f.model), "3 分钟前检查过远端");

    // The remote becomes unreachable: the next round reports it, secret masked.
    f.git({"remote", "set-url", "origin", "https://user:secret@127.0.0.1:1/x.git"});
    f.h.advance(2min);
    ASSERT_TRUE(f.model->flows.fetchProblem.get());
    const std::string shown = *remoteCheckText(*f.model);
    EXPECT_EQ(shown.rfind("检查远端失败：", 0), 0u) << shown;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    EXPECT_EQ(f.calls.size(), 1u);  // no watch after a failed fetch

    // A new start replaces the schedule; without auto-refresh nothing is scheduled at all.
    const size_t pending = f.h.clock.pendingCount();
    f.flows->startRemoteChecks();
    EXPECT_EQ(f.h.clock.pendingCount(), pending);
}

TEST(RemoteChecks, WithoutAutoRefreshOrRemoteThereIsNothingToCheck) {
    test::ModelHarness h;
    test::TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll();
    auto model = h.makeModel(false);
    GitFlows& flows = GitFlows::install(*model);
    EXPECT_EQ(remoteCheckText(*model), std::nullopt);  // no snapshot
    h.open(*model, repo.path());
    const size_t pending = h.clock.pendingCount();
    flows.startRemoteChecks();
    EXPECT_EQ(h.clock.pendingCount(), pending);
    EXPECT_EQ(remoteCheckText(*model), "还没有添加远端");
    EXPECT_EQ(flows.defaultRemote(), std::nullopt);
}

TEST(Remotes, AddChangeAndRemoveAreEachUndoable) {
    FlowFixture f;
    f.flows->openRemotes();
    f.settle();
    EXPECT_TRUE(f.model->flows.showRemotes);
    ASSERT_EQ(f.model->flows.remoteList->size(), 1u);
    EXPECT_EQ(f.flows->defaultRemote(), "origin");

    f.flows->addRemote(" upstream ", "https://token@example.com/u.git");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_EQ(f.git({"remote", "get-url", "upstream"}), "https://token@example.com/u.git\n");
    EXPECT_EQ(f.model->flows.remoteList->size(), 2u);
    EXPECT_EQ(f.model->project.activity->front().details.find("token"), std::string::npos);
    f.undoLatest();
    EXPECT_EQ(f.git({"remote"}), "origin\n");

    f.flows->setRemoteURL("origin", "/elsewhere/x.git");
    f.settle();
    EXPECT_EQ(f.git({"remote", "get-url", "origin"}), "/elsewhere/x.git\n");
    f.undoLatest();
    EXPECT_EQ(f.git({"remote", "get-url", "origin"}), f.bare() + "\n");

    // The removal takes the tracking refs and the upstream along; undo gives them all back.
    f.git({"fetch", "--quiet", "origin"});
    f.flows->removeRemote("origin");
    f.settle();
    EXPECT_EQ(f.git({"remote"}), "");
    EXPECT_EQ(test::sh("git rev-parse --verify --quiet origin/main", f.repo.path()).status, 1);
    f.undoLatest();
    EXPECT_EQ(f.git({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main\n");
}

TEST(Remotes, NamesAndAddressesThatGitWouldReadAsOptionsAreRefused) {
    FlowFixture f;
    f.flows->loadRemotes();
    f.settle();
    f.flows->addRemote("--upload-pack=touch pwned", "/x.git");
    f.flows->addRemote("evil", "--upload-pack=touch pwned");
    f.flows->setRemoteURL("origin", "-oProxyCommand=touch pwned");
    f.settle();
    EXPECT_EQ(f.git({"remote"}), "origin\n");
    EXPECT_EQ(f.git({"remote", "get-url", "origin"}), f.bare() + "\n");
    EXPECT_TRUE(f.undoStack().empty());
    EXPECT_EQ(f.model->project.activity->front().title, "修改远端地址失败");
}

TEST(Remotes, PushingATagSendsItToTheDefaultRemoteOnly) {
    FlowFixture f;
    f.git({"tag", "v1"});
    f.git({"remote", "add", "aaa", "/nowhere.git"});  // listed first; "origin" still wins
    f.reload();
    EXPECT_EQ(f.flows->defaultRemote(), "origin");
    f.flows->pushTag("-v1");
    EXPECT_FALSE(f.model->project.busy);
    f.flows->pushTag("v1");
    f.settle();
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_EQ(test::shOk("git tag -l", f.bare()), "v1\n");
    EXPECT_EQ(f.model->project.activity->front().title, "推送标签 v1");

    // Only a tag of exactly that name: a revision naming a file of the tag's tree is no tag.
    for (const char* name : {"missing", "v1:a.txt", "v1^{}"}) {
        f.flows->pushTag(name);
        f.settle();
        EXPECT_EQ(f.errorMessage(), std::string("没有叫 ") + name + " 的标签。");
    }
    EXPECT_EQ(test::shOk("git for-each-ref --format='%(refname)'", f.bare()), "refs/heads/main\nrefs/tags/v1\n");
}

TEST(ReviewResend, AConflictingReviewOpensTheDeliveryAsAGerritPushOfItsBranch) {
    FlowFixture f;
    f.repo.write("a.txt", "mine\n");
    f.git({"commit", "--quiet", "-am", "改 a"});
    const std::string commit = f.head();
    f.pushFromElsewhere("a.txt", "theirs\n");
    f.git({"fetch", "--quiet", "origin"});
    f.reload();
    review::watchReview(*f.model, commit, "origin", "main");
    f.settle();
    review::refreshReviewWatches(*f.model);
    f.settle();
    const std::vector<ReviewWatch> conflicted = review::conflictedReviewWatches(*f.model);
    ASSERT_EQ(conflicted.size(), 1u);
    EXPECT_EQ(conflicted[0].conflicts, std::optional<std::vector<std::string>>({"a.txt"}));

    // Refused while a git action runs: the form and the sheet stay as they were.
    f.model->project.busy = true;
    f.flows->resendReview(conflicted[0]);
    EXPECT_EQ(f.model->commit.deliveryKind.get(), DeliveryKind::push);
    EXPECT_TRUE(f.calls.empty());
    f.model->project.busy = false;

    f.flows->resendReview(conflicted[0]);
    EXPECT_EQ(f.model->commit.deliveryKind.get(), DeliveryKind::gerrit);
    EXPECT_EQ(f.model->commit.deliveryRemote.get(), "origin");
    EXPECT_EQ(f.model->commit.deliveryBranch.get(), "main");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"openDelivery", "preflightDelivery"}));
    // Nothing is pushed by the notice itself: the delivery's preflight decides.
    EXPECT_NE(test::shOk("git rev-parse main", f.bare()).substr(0, 40), commit);

    // Without a sheet of the window joined, the model's own sheet flag opens it.
    f.flows->setHooks({});
    f.model->commit.showDelivery = false;
    f.flows->resendReview(conflicted[0]);
    EXPECT_TRUE(f.model->commit.showDelivery.get());
}

} // namespace
} // namespace tovak
