// The delivery form's derived state, and one queued refresh per event-loop turn for a view.
#include "Tovak/model/ModelObserver.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/git/GitProcess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::ModelHarness;

// Each test starts from a form filled in for /r/app. That root is just a string and no repository
// is opened, so the plans are built by hand and assigned to the model.
class DeliveryForm : public ::testing::Test {
protected:
    void SetUp() override {
        model = h.makeModel();
        model->project.repositoryURL = std::string("/r/app");
        model->commit.deliveryRemote = std::string("origin");
        model->commit.deliveryBranch = std::string("main");
    }
    // Builds a plan that matches the form as it stands: the signature is copied from the model at
    // the time of the call, so the form has to be filled in first. Without withBase the plan has
    // no base, and a script plan has no endpoint.
    std::shared_ptr<const DeliveryPlan> plan(std::int64_t behind, bool withBase, DeliveryKind kind = DeliveryKind::gerrit) {
        auto p = std::make_shared<DeliveryPlan>();
        p->root = "/r/app";
        p->head = "1234567890abcdef";
        p->formSignature = model->deliveryFormSignature();
        p->kind = kind;
        if (kind != DeliveryKind::script) p->endpoint = "origin";
        p->command = {"/usr/bin/git", {"push", "origin", p->head + ":refs/for/main"}};
        if (withBase) p->base = std::make_pair("origin/main", "abcdef0123456789");
        p->behind = behind;
        p->destinationRef = "refs/for/main";
        return p;
    }
    ModelHarness h;
    // Declared after the harness, so it is destroyed before the harness that made it.
    std::unique_ptr<TovakModel> model;
};

TEST_F(DeliveryForm, SignatureAndCurrency) {
    // The explicit length keeps the zero bytes that separate the parts: 4 + 1 + 6 + 1 + 4 + 2 =
    // 18. Without it the string would end at "push".
    EXPECT_EQ(model->deliveryFormSignature(), std::string("push\0origin\0main\0\0", 18));
    model->commit.deliveryPlan = plan(0, true);
    EXPECT_TRUE(model->deliveryPlanIsCurrent());
    // Being busy only masks the plan, which is current again afterwards. A write of the branch
    // drops the plan itself, even when the text is the same.
    model->project.busy = true;
    EXPECT_FALSE(model->deliveryPlanIsCurrent());
    model->project.busy = false;
    EXPECT_TRUE(model->deliveryPlanIsCurrent());
    model->commit.deliveryBranch = std::string("main");  // the same branch typed again
    EXPECT_FALSE(model->commit.deliveryPlan.get());
    EXPECT_FALSE(model->deliveryPlanIsCurrent());
}

TEST_F(DeliveryForm, SummaryRows) {
    model->commit.deliveryPlan = plan(3, true);
    auto rows = model->deliveryPlanSummary();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"项目", "app"}));
    EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"分支", "refs/for/main"}));
    // The behind count of 3 selects this wording, and the base hash is cut to seven characters.
    // With a count of 0 the row says that the commit already sits on top of the base.
    EXPECT_EQ(rows[4].second, "origin/main 有 3 个新提交你这里没有（最新 abcdef0）");
    model->commit.deliveryPlan = plan(0, true);
    EXPECT_EQ(model->deliveryPlanSummary()[4].second, "origin/main 是 abcdef0，你的提交已经在它之上");
    model->commit.deliveryPlan = plan(0, false, DeliveryKind::script);
    rows = model->deliveryPlanSummary();
    ASSERT_EQ(rows.size(), 4u);  // no branch row, no remote row
    EXPECT_EQ(rows[2].second, "本地脚本");
    EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"目录", "/r/app"}));
}

// Rebasing first is on by default and the plan is 2 behind, so the text has two commands. The
// pushed hash becomes a placeholder there, because the rebased commit does not exist yet. With the
// rebase off, the plan's own command appears with its head hash.
TEST_F(DeliveryForm, CommandTextNamesTheGitThatRuns) {
    model->commit.deliveryPlan = plan(2, true);
    const std::string git = GitExecutable::shared().executablePath();
    EXPECT_EQ(model->deliveryCommandText(), "'" + git + "' 'rebase' 'abcdef0123456789'\n"
                                            "'/usr/bin/git' 'push' 'origin' '<变基后的提交>:refs/for/main'");
    model->commit.deliveryRebaseFirst = false;
    EXPECT_EQ(model->deliveryCommandText(), "'/usr/bin/git' 'push' 'origin' '1234567890abcdef:refs/for/main'");
}

TEST_F(DeliveryForm, ProfilesOfTheOpenProject) {
    EXPECT_TRUE(model->deliveryProfiles().empty());
    ProjectPreferences p = ProjectPreferences::forRoot("/r/app");
    p.deliveryProfiles = {DeliveryProfile::make()};
    model->project.projects = ProjectList{p};
    EXPECT_EQ(model->deliveryProfiles().size(), 1u);
    // The list still holds the project; without an open root there is nothing to look its profiles
    // up by.
    model->project.repositoryURL = std::nullopt;
    EXPECT_TRUE(model->deliveryProfiles().empty());
}

TEST(ModelObserver, ChangesWithinOneTurnGiveOneRefresh) {
    ModelHarness h;
    auto model = h.makeModel();
    int refreshes = 0;
    ModelObserver observer(*model, {PropertyId::busy, PropertyId::errorMessage}, [&] { ++refreshes; });
    model->project.busy = true;
    model->project.errorMessage = std::string("x");
    model->project.busy = false;
    model->commit.draftMessage = std::string("not watched");
    // The refresh is queued rather than run inside the write, so the three watched writes leave
    // the count at 0 until the loop turns.
    EXPECT_EQ(refreshes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    model->commit.draftMessage = std::string("still not watched");
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
}

} // namespace
} // namespace tovak
