// The review watch against a local bare remote: a commit that landed as itself or as another
// commit with the same Change-Id, one whose trial merge conflicts (with its paths), one still
// open; the in-review count and the Change-Id footer.
#include "Tovak/review/ReviewWatch.h"

#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/base/Time.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TempDir;
using test::TestRepo;

TEST(ReviewWatchText, TheLastChangeIdFooterCounts) {
    EXPECT_EQ(review::changeID("s\n\nChange-Id: I1\nx\nChange-Id: I2 \t\n"), std::optional<std::string>("I2"));
    EXPECT_EQ(review::changeID("s\r\nChange-Id: Iabc"), std::optional<std::string>("Iabc"));
    EXPECT_EQ(review::changeID("s\xE2\x80\xA8" "Change-Id: Iu"), std::optional<std::string>("Iu"));
    EXPECT_FALSE(review::changeID("Change-Id: X1\n  Change-Id: I2"));
    ReviewWatch w;
    w.subject = "修复";
    w.remote = "origin";
    w.branch = "main";
    w.conflicts = std::vector<std::string>{"a", "b", "c", "d"};
    const auto t = review::reviewConflictText(w, true);
    EXPECT_EQ(t.title, "评审和 origin/main 冲突了");
    EXPECT_EQ(t.explanation, "「修复」：main 上的新提交和它改到了同样的地方（a、b、c 等），在 Gerrit 上合不进去。变基后推上去，会成为同一个评审的新补丁集。");
}

class ReviewWatchRemote : public ::testing::Test {
protected:
    void SetUp() override {
        sh("git init -q --bare -b main " + bare.path());
        repo.write("shared.txt", "base\n");
        repo.commitAll("base");
        repo.git({"branch", "-M", "main"});
        repo.git({"remote", "add", "origin", bare.path()});
        repo.git({"push", "-q", "origin", "main"});
        sh("git clone -q " + bare.path() + " " + other.path() + "/c");
    }
    static std::string sh(const std::string& cmd) { return test::shOk(cmd); }
    std::string inOther(const std::string& cmd) { return sh("cd " + other.path() + "/c && git -c user.name=o -c user.email=o@x " + cmd); }
    ReviewWatch watch(const std::string& commit) {
        return review::makeWatch(commit, "origin", "main", repo.path(), {}, now());
    }
    static double now() {
        return toReferenceDate(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    }
    TempDir bare{"bare-"};
    TempDir other{"other-"};
    TestRepo repo;
};

TEST_F(ReviewWatchRemote, LandedConflictingAndStillOpen) {
    // Pushed for review: a commit with a Change-Id, one that conflicts, one that stays open.
    repo.write("a.txt", "a\n");
    repo.git({"add", "a.txt"});
    repo.git({"commit", "-q", "-m", "功能 A\n\nChange-Id: Iaaaa"});
    const std::string landedByID = repo.head();
    repo.write("shared.txt", "mine\n");
    repo.git({"commit", "-q", "-am", "改共享文件"});
    const std::string conflicting = repo.head();
    repo.write("b.txt", "b\n");
    repo.git({"add", "b.txt"});
    repo.git({"commit", "-q", "-m", "功能 B"});
    const std::string open = repo.head();

    // The server submitted A as a new commit with the same Change-Id and someone else changed
    // the shared file.
    sh("cd " + repo.path() + " && git format-patch -1 --stdout " + landedByID + " > " + other.path() + "/a.patch");
    inOther("am -q " + other.path() + "/a.patch");
    sh("cd " + other.path() + "/c && echo theirs > shared.txt");
    inOther("commit -q -am theirs");
    inOther("push -q origin main");
    repo.git({"fetch", "-q", "origin"});

    const ReviewWatch a = watch(landedByID);
    EXPECT_EQ(a.changeID, std::optional<std::string>("Iaaaa"));
    EXPECT_EQ(a.subject, "功能 A");
    EXPECT_EQ(review::checkReview(a, repo.path(), {}).kind, review::ReviewCheck::Kind::landed);

    const review::ReviewCheck c = review::checkReview(watch(conflicting), repo.path(), {});
    EXPECT_EQ(c.kind, review::ReviewCheck::Kind::checked);
    EXPECT_EQ(c.conflicts, std::optional<std::vector<std::string>>({"shared.txt"}));

    // The open commit sits on the conflicting one, so its trial merge conflicts as well; a commit
    // straight on the base merges cleanly.
    const review::ReviewCheck o = review::checkReview(watch(open), repo.path(), {});
    EXPECT_EQ(o.kind, review::ReviewCheck::Kind::checked);
    EXPECT_EQ(o.conflicts, std::optional<std::vector<std::string>>({"shared.txt"}));
    repo.git({"checkout", "-q", "-b", "side", "origin/main"});
    repo.write("c.txt", "c\n");
    repo.git({"add", "c.txt"});
    repo.git({"commit", "-q", "-m", "功能 C"});
    const std::string clean = repo.head();
    const review::ReviewCheck k = review::checkReview(watch(clean), repo.path(), {});
    EXPECT_EQ(k.kind, review::ReviewCheck::Kind::checked);
    EXPECT_FALSE(k.conflicts.has_value());
    // The same base again: the stored result holds.
    ReviewWatch checked = watch(clean);
    checked.checkedBase = k.base;
    EXPECT_EQ(review::checkReview(checked, repo.path(), {}).kind, review::ReviewCheck::Kind::unknown);

    // Landed as itself.
    repo.git({"push", "-q", "origin", "side:main"});
    repo.git({"fetch", "-q", "origin"});
    EXPECT_EQ(review::checkReview(watch(clean), repo.path(), {}).kind, review::ReviewCheck::Kind::landed);

    // A round drops the landed and the expired, keeps the conflicting with its paths.
    ReviewWatch old = watch(open);
    old.pushed -= review::reviewWatchLifetime;
    const auto kept = review::refreshedWatches({watch(clean), watch(conflicting), old}, repo.path(), {}, now());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].commit, conflicting);
    EXPECT_TRUE(kept[0].checkedBase.has_value());
    EXPECT_EQ(kept[0].conflicts, std::optional<std::vector<std::string>>({"shared.txt"}));
}

TEST_F(ReviewWatchRemote, TheInReviewCountFollowsUnpushedWatchedCommits) {
    repo.write("x.txt", "1\n");
    repo.git({"add", "x.txt"});
    repo.git({"commit", "-q", "-m", "one"});
    const std::string first = repo.head();
    repo.write("x.txt", "2\n");
    repo.git({"commit", "-q", "-am", "two"});
    EXPECT_EQ(review::countCommits({watch(repo.head())}, repo.path(), {}), 2);
    EXPECT_EQ(review::countCommits({watch(first)}, repo.path(), {}), 1);
    EXPECT_EQ(review::countCommits({}, repo.path(), {}), 0);

    test::ModelHarness h;
    auto model = h.makeModel();
    h.open(*model, repo.path());
    review::watchReview(*model, repo.head(), "origin", "main");
    h.settle();
    ASSERT_EQ(review::reviewWatches(*model).size(), 1u);
    EXPECT_EQ(review::reviewWatches(*model)[0].subject, "two");
    EXPECT_EQ(model->review.inReviewCount.get(), 2);
    review::watchReview(*model, repo.head(), "origin", "main");  // again: still one watch
    h.settle();
    EXPECT_EQ(review::reviewWatches(*model).size(), 1u);
    review::dismissReviewWatch(*model, review::reviewWatches(*model)[0]);
    EXPECT_TRUE(review::reviewWatches(*model).empty());
    review::checkReviewWatches(*model);
    EXPECT_EQ(model->review.inReviewCount.get(), 0);
}

} // namespace
} // namespace tovak
