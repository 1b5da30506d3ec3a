// The model's observation rule: one change signal per write that changes a value (every write of
// an always-notify property), and the after-set action on every write, equal or not.
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ModelHarness;
using test::PropertySpy;

TEST(ModelObservation, EqualWritesAreSilentButTheirActionsRun) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    PropertySpy spy(*model);

    // An equal draft tells nobody but still schedules the save.
    model->commit.draftMessage = std::string();
    EXPECT_EQ(spy.count(PropertyId::draftMessage), 0u);
    EXPECT_TRUE(model->savePending());
    model->commit.draftMessage = std::string("修复");
    EXPECT_EQ(spy.count(PropertyId::draftMessage), 1u);

    // An equal delivery remote still drops the plan, whose readers are told.
    model->commit.deliveryPlan = std::make_shared<const DeliveryPlan>();
    spy.clear();
    model->commit.deliveryRemote = std::string();
    EXPECT_EQ(spy.count(PropertyId::deliveryRemote), 0u);
    EXPECT_EQ(spy.count(PropertyId::deliveryPlan), 1u);
    EXPECT_EQ(model->commit.deliveryPlan.get(), nullptr);
}

TEST(ModelObservation, AlwaysNotifyAndRevisionCounters) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    PropertySpy spy(*model);

    model->review.allChanges = FileDiffList{};
    EXPECT_EQ(spy.count(PropertyId::allChanges), 1u);
    EXPECT_EQ(model->review.allChangesRevision.get(), 1u);

    const OptionalSnapshot none = model->project.snapshot;
    model->project.snapshot = none;  // equal, but a snapshot always tells
    EXPECT_EQ(spy.count(PropertyId::snapshot), 1u);

    // An equal comment list changes nothing; an equal ledger still bumps its revision.
    model->review.reviewComments = ReviewCommentList{};
    EXPECT_EQ(model->review.reviewCommentsRevision.get(), 0u);
    EXPECT_EQ(h.peers.count("publishReviewState"), 0u);
    model->review.reviewLedger = ReviewLedger{};
    EXPECT_EQ(spy.count(PropertyId::reviewLedger), 0u);
    EXPECT_EQ(spy.count(PropertyId::reviewLedgerRevision), 1u);

    ReviewComment c;
    c.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    c.body = "x";
    model->review.reviewComments = ReviewCommentList{c};
    EXPECT_EQ(model->review.reviewCommentsRevision.get(), 1u);
    EXPECT_EQ(h.peers.count("publishReviewState"), 1u);

    // In-place changes always tell, even when they change nothing.
    model->changes.selectedLines.modify([](LineSelection& s) { s["a"].insert(3); });
    model->changes.selectedLines.modify([](LineSelection& s) { s["a"].insert(3); });
    EXPECT_EQ(spy.count(PropertyId::selectedLines), 2u);
}

TEST(ModelObservation, HooksOfPanelsAndSearch) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    model->history.branchOverview = BranchOverview{};  // equal: the revision still moves
    EXPECT_EQ(model->history.branchOverviewRevision.get(), 1u);
    model->settings.showShortcuts = ShortcutSheetState::held;
    model->settings.showShortcuts = ShortcutSheetState::hidden;
    EXPECT_EQ(h.peers.count("completeTourStep:shortcuts"), 1u);

    // The search restarts only while its panel is shown, with a fresh revision.
    const std::string revision = model->settings.searchRevision;
    model->settings.projectSearchQuery = std::string("todo");
    EXPECT_EQ(model->settings.searchRevision, revision);
    model->settings.showProjectSearch = true;
    model->settings.searchCaseSensitive = true;
    EXPECT_NE(model->settings.searchRevision, revision);

    // Dismissing panels tells only the observers of flags that were set.
    model->flows.showPull = true;
    test::PropertySpy spy(*model);
    model->dismissPanels();
    EXPECT_EQ(spy.count(PropertyId::showPull), 1u);
    EXPECT_EQ(spy.count(PropertyId::showStashes), 0u);
    EXPECT_FALSE(model->settings.showProjectSearch.get());
}

TEST(ModelObservation, EditorPresentationReachesEveryOpenEditor) {
    ModelHarness h;
    test::TestRepo a, b;
    for (auto* r : {&a, &b}) {
        r->write("x.md", "# x\n");
        r->commitAll();
    }
    auto model = h.makeModel();
    h.open(*model, a.path());
    h.open(*model, b.path());
    ASSERT_EQ(h.peers.madeEditors.size(), 2u);
    model->settings.markdownFontSize = 20;
    for (auto& [root, editor] : h.peers.madeEditors) EXPECT_EQ(editor->presentation().proseFontSize, 20) << root;
    const int writes = h.peers.madeEditors.begin()->second->presentationWrites;
    h.advance(1s);
    test::PropertySpy spy(*model);
    model->settings.editorFontSize = 40;
    model->adjustEditorFontSize(+1);  // clamped: no change, but pushed and saved
    EXPECT_EQ(model->settings.editorFontSize.get(), 40);
    EXPECT_EQ(spy.count(PropertyId::editorFontSize), 1u);
    EXPECT_TRUE(model->savePending());
    EXPECT_EQ(h.peers.madeEditors.begin()->second->presentationWrites, writes + 1);  // unchanged: not written again
    EXPECT_EQ(model->editorPresentation().lineHeight, 40);  // never below the font size
    EXPECT_FALSE(model->colorScheme().has_value() && model->settings.appearance.get() == TovakAppearance::system);
}

TEST(ModelObservation, PaneLayoutSavesOnlyWhenItChanges) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    model->settings.paneLayout = model->settings.paneLayout.get();
    EXPECT_FALSE(model->savePending());
    PaneLayoutState wider = model->settings.paneLayout;
    wider.sidebarWidth += 1;
    model->settings.paneLayout = wider;
    EXPECT_TRUE(model->savePending());
}

TEST(ModelObservation, ThemeWriteAppliesAndRedrawsEvenWhenEqual) {
    ModelHarness h;
    auto model = h.makeModel();
    h.settle();
    h.peers.clear();
    PropertySpy spy(*model);
    model->settings.theme = model->settings.theme.get();
    EXPECT_EQ(spy.count(PropertyId::theme), 0u);
    EXPECT_EQ(h.peers.calls(), (std::vector<std::string>{"applyThemePalette:indigo", "redrawAllWindows"}));
    EXPECT_TRUE(model->savePending());
}

TEST(ModelObservation, FreshModelDefaults) {
    ModelHarness h;
    auto model = h.makeModel();
    EXPECT_EQ(model->history.historyScope.get(), HistoryScope::focus());
    EXPECT_EQ(model->history.historyRequestedLimit.get(), 500);
    EXPECT_EQ(model->history.historyLaneCount.get(), 1);
    EXPECT_EQ(model->changes.content.get(), TovakContent::diff);
    EXPECT_EQ(model->changes.area.get(), ChangeArea::working);
    EXPECT_EQ(model->commit.deliveryKind.get(), DeliveryKind::push);
    EXPECT_TRUE(model->commit.deliveryRebaseFirst.get());
    EXPECT_EQ(model->commit.commitSuggestion->kind, CommitSuggestion::Kind::idle);
    EXPECT_EQ(model->settings.ideaHotKey.get(), (IdeaHotKey{103, 6144, "F11"}));
    EXPECT_EQ(model->settings.markdownFontSize.get(), 16);
    EXPECT_TRUE(model->settings.paneLayout->closed.count(TovakPane::terminal));
    EXPECT_EQ(model->projectName(), "Tovak");
}

TEST(ModelObservation, BusyFalseRunsTheWaitingRefreshOnlyWithAWaiter) {
    ModelHarness h;
    test::TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll();
    auto model = h.makeModel();
    h.open(*model, repo.path());
    auto* scripted = h.peers.lastRepository.get();
    const int before = scripted->loads();

    model->project.busy = false;  // no waiter: nothing
    h.settle();
    EXPECT_EQ(scripted->loads(), before);

    model->project.busy = true;
    bool answered = false, answer = false;
    model->refreshFetchedStatus().then([&](const Outcome<bool>& o) {
        answered = true;
        answer = o.get();
    });
    model->commit.showDelivery = true;
    model->project.busy = false;  // the delivery sheet is open: still waiting
    h.settle();
    EXPECT_FALSE(answered);
    model->commit.showDelivery = false;
    h.settle();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(answer);
    EXPECT_EQ(scripted->loads(), before + 1);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// Task counts are derived from the index: any write of the index drops them, equal or not.
TEST(Observation, AnyWriteOfTheMarkdownIndexDropsTheTaskCounts) {
    test::ModelHarness h;
    auto model = h.makeModel();
    test::PropertySpy spy(*model);
    model->settings.taskCountsCache = std::map<std::string, TaskCount>{{"todo.md", {1, 3}}};
    model->settings.markdownIndex = std::nullopt;  // equal: nobody told, the counts still go
    EXPECT_FALSE(model->settings.taskCountsCache);
    EXPECT_EQ(spy.count(PropertyId::markdownIndex), 0u);
    MarkdownIndex index;
    index.files["todo.md"].entries.push_back({"todo.md", 2, MarkdownIndex::Entry::Kind::task});
    model->settings.taskCountsCache = std::map<std::string, TaskCount>{{"todo.md", {0, 1}}};
    model->settings.markdownIndex = index;
    EXPECT_FALSE(model->settings.taskCountsCache);
    EXPECT_EQ(spy.count(PropertyId::markdownIndex), 1u);
    EXPECT_EQ(model->settings.markdownIndex.get()->files.at("todo.md").entries.at(0).id(), "todo.md:2");
}

} // namespace
} // namespace tovak
