// The project search state over a real project, the manual clock and the step-by-step runner:
// the pause after typing, superseded and late outcomes, the panels' rules, opening hits and
// quick-open matches, recent paths and the editor's back and forward steps.
#include "Tovak/diff/ProjectSearchState.h"

#include "ProjectFixture.h"

#include "TovakCore/base/Error.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using testing_diff::Project;
using namespace std::chrono_literals;

ProjectSearchHit hitIn(const std::string& path) { return ProjectSearchHit{path, 3, 5, TextRange{40, 7}, {}}; }

// Types the query as the panel does: the setter, then the model's input notice.
void type(Project& p, const std::string& query) {
    // The notice is given only the model, so the query must be stored there before the call.
    p.model->settings.projectSearchQuery = query;
    projectSearchInputChanged(*p.model);
}

// The Project base is built first, so the model already has its repository open when the engine
// and the panel flag are set here. A test that needs a failing engine replaces this one before it
// starts a search.
struct Searching : Project {
    Searching() {
        // One hit; the scanned count tells which query was searched.
        harness.peers.searchEngine = [](const ProjectSearchRequest& r) {
            return ProjectSearchResult{{hitIn("a.txt")}, static_cast<std::int64_t>(r.query.size()), false, std::nullopt};
        };
        // While the panel is hidden projectSearchInputChanged() does nothing, as
        // PanelsOpenOnlyAlone checks, so without this flag type() would start no search.
        model->settings.showProjectSearch = true;
    }
};

TEST(ProjectSearchState, OneSearchAPauseAfterTheLastKeystroke) {
    Searching p;
    // The keystrokes fall at 0, 100 and 349 ms, and each restarts a pause of 250 ms. "f" would
    // have been due at 250 and "fo" at 350, one millisecond after the last key; the search for
    // "foo" is due at 599.
    type(p, "f");
    p.harness.advance(100ms);
    type(p, "fo");
    p.harness.advance(249ms);
    type(p, "foo");
    // The searching flag goes up with the keystroke, while the pause still runs and no request has
    // been made.
    EXPECT_TRUE(p.model->settings.projectSearching);
    EXPECT_FALSE(p.model->settings.projectSearchResult.get());
    p.harness.advance(249ms);
    EXPECT_TRUE(p.harness.peers.searchRequests.empty());
    p.harness.advance(1ms);
    ASSERT_EQ(p.harness.peers.searchRequests.size(), 1u);
    const ProjectSearchRequest& request = p.harness.peers.searchRequests[0];
    EXPECT_EQ(request.query, "foo");
    EXPECT_EQ(request.root, p.root());
    EXPECT_EQ(request.limits, (ProjectSearchLimits{2'097'152, 67'108'864, 10'000, 1'000, 200}));
    // Advancing the clock over the end of the pause has also brought the outcome in, so no
    // settle() is needed here.
    EXPECT_FALSE(p.model->settings.projectSearching);
    ASSERT_TRUE(p.model->settings.projectSearchResult.get());
    // The engine reports the query's length, so 3 belongs to "foo"; an outcome of "f" or "fo"
    // would give 1 or 2.
    EXPECT_EQ(p.model->settings.projectSearchResult.get()->scannedFiles, 3);

    // The query is used as typed; open documents are searched in their current text.
    p.editor->openFile("b.txt");
    // b.txt is not written to the repository, so this text can reach the request only through the
    // editor.
    p.editor->texts["b.txt"] = "unsaved foo";
    p.model->settings.searchCaseSensitive = true;
    type(p, " foo ");
    p.harness.advance(250ms);
    EXPECT_EQ(p.harness.peers.searchRequests.back().query, " foo ");
    EXPECT_TRUE(p.harness.peers.searchRequests.back().caseSensitive);
    EXPECT_EQ(p.harness.peers.searchRequests.back().openDocuments.at("b.txt"), "unsaved foo");
}

TEST(ProjectSearchState, EmptiedOrMovedOnSearchesLeaveNoOutcome) {
    // Emptying the query while a search runs: cleared, and the running outcome is ignored.
    Searching p;
    type(p, "foo");
    // Starts the search without waiting for the pause. The outcome is held back until settle(),
    // which leaves room to empty the query in between.
    runProjectSearch(*p.model);
    ASSERT_TRUE(p.model->settings.projectSearching);
    type(p, "");
    EXPECT_FALSE(p.model->settings.projectSearching);
    // Lets the outcome of "foo" arrive after the query was emptied; both checks follow it because
    // a late outcome must neither fill the result nor raise the flag again.
    p.harness.settle();
    EXPECT_FALSE(p.model->settings.projectSearchResult.get());
    EXPECT_FALSE(p.model->settings.projectSearching);

    // An outcome for a repository that is no longer open is dropped.
    Searching q;
    q.model->settings.projectSearchQuery = "foo";
    runProjectSearch(*q.model);
    // Only the URL is changed, without opening another project, so nothing but the outcome's own
    // repository check can keep the result empty.
    q.model->project.repositoryURL = std::string("/elsewhere");
    q.harness.settle();
    EXPECT_FALSE(q.model->settings.projectSearchResult.get());

    // Cancelling keeps the query and the last result.
    Searching r;
    r.model->settings.projectSearchQuery = "foo";
    runProjectSearch(*r.model);
    r.harness.settle();
    ASSERT_TRUE(r.model->settings.projectSearchResult.get());
    type(r, "foob");
    // The search for "foob" is still in its pause here. The 300 ms that follow outlast the 250 ms
    // pause, so a request count still at 1 shows that the pending search was dropped.
    cancelProjectSearch(*r.model);
    r.harness.advance(300ms);
    EXPECT_EQ(r.harness.peers.searchRequests.size(), 1u);
    EXPECT_FALSE(r.model->settings.projectSearching);
    EXPECT_EQ(r.model->settings.projectSearchQuery.get(), "foob");
}

TEST(ProjectSearchState, OpeningAnotherProjectForgetsTheQueryAndResult) {
    Searching p;
    p.model->settings.projectSearchQuery = "foo";
    runProjectSearch(*p.model);
    p.harness.settle();
    ASSERT_TRUE(p.model->settings.projectSearchResult.get());
    test::TestRepo other;
    other.write("b.txt", "b\n");
    other.commitAll();
    p.harness.open(*p.model, other.path());
    EXPECT_EQ(p.model->settings.projectSearchQuery.get(), "");
    EXPECT_FALSE(p.model->settings.projectSearchResult.get());
    EXPECT_FALSE(p.model->settings.projectSearching);
    // The one request is the search made before the switch: the old query is not run against the
    // newly opened project.
    EXPECT_EQ(p.harness.peers.searchRequests.size(), 1u);
}

TEST(ProjectSearchState, FailuresAreReportedCancellationIsNot) {
    Searching p;
    p.harness.peers.searchEngine = [](const ProjectSearchRequest&) -> ProjectSearchResult {
        throw LocalizedError("项目根目录不可用。");
    };
    p.model->settings.projectSearchQuery = "foo";
    runProjectSearch(*p.model);
    p.harness.settle();
    EXPECT_FALSE(p.model->settings.projectSearching);
    // One failure is reported in three places: the bare message on the project, a title in the
    // activity list, and a performance event that joins the two with a colon.
    EXPECT_EQ(p.model->project.errorMessage.get(), "项目根目录不可用。");
    EXPECT_EQ(p.model->currentActivity().front().title, "项目搜索失败");
    EXPECT_EQ(p.harness.peers.perfEvents.back(), (std::pair<std::string, std::string>{"error", "项目搜索失败: 项目根目录不可用。"}));

    Searching q;
    // A cancelled search ends like a finished one as far as the flag goes, but leaves no error
    // message.
    q.harness.peers.searchEngine = [](const ProjectSearchRequest&) -> ProjectSearchResult { throw CancelledError(); };
    q.model->settings.projectSearchQuery = "foo";
    runProjectSearch(*q.model);
    q.harness.settle();
    EXPECT_FALSE(q.model->settings.projectSearching);
    EXPECT_EQ(q.model->project.errorMessage.get(), std::nullopt);
}

TEST(ProjectSearchState, PanelsOpenOnlyAlone) {
    Project p;
    p.model->settings.projectSearchQuery = "kept";
    projectSearchInputChanged(*p.model);  // the panel is hidden: nothing
    // Longer than the 250 ms pause, so a search wrongly scheduled by the notice would have shown
    // up by now.
    p.harness.advance(300ms);
    EXPECT_TRUE(p.harness.peers.searchRequests.empty());
    EXPECT_FALSE(p.model->settings.projectSearching);

    struct Blocker {
        const char* name;
        std::function<void(TovakModel&)> show;
    };
    const Blocker blockers[] = {
        {"quick open", [](TovakModel& m) { m.settings.showQuickOpen = true; }},
        {"delivery", [](TovakModel& m) { m.commit.showDelivery = true; }},
        {"activity", [](TovakModel& m) { m.project.showActivity = true; }},
        {"busy", [](TovakModel& m) { m.project.busy = true; }},
    };
    for (const Blocker& b : blockers) {
        // Each blocker gets a fresh project, so that a refusal can come only from the state it has
        // just set; its name is printed if the check fails.
        Project q;
        b.show(*q.model);
        openProjectSearch(*q.model);
        EXPECT_FALSE(q.model->settings.showProjectSearch) << b.name;
    }
    openProjectSearch(*p.model);  // opens and searches the kept query at once
    EXPECT_TRUE(p.model->settings.showProjectSearch);
    // No clock advance comes before this, since opening the panel skips the pause that typing has.
    p.harness.settle();
    ASSERT_EQ(p.harness.peers.searchRequests.size(), 1u);
    EXPECT_EQ(p.harness.peers.searchRequests[0].query, "kept");

    openQuickOpen(*p.model);  // the search panel is shown
    EXPECT_FALSE(p.model->settings.showQuickOpen);
    // Clearing this flag is the only change between the refused and the accepted call, so the
    // refusal came from the open search panel.
    p.model->settings.showProjectSearch = false;
    openQuickOpen(*p.model);
    EXPECT_TRUE(p.model->settings.showQuickOpen);
}

TEST(ProjectSearchState, OpeningHitsAndMatches) {
    Searching p;
    p.model->settings.projectSearchQuery = "foo";
    runProjectSearch(*p.model);
    p.harness.settle();
    // A copy to compare with after the refused hit, which must leave the result as it was.
    const auto result = p.model->settings.projectSearchResult.get();

    // A file the editor refuses: reported, the panel stays open with its result.
    p.editor->refusedCarets.insert("secret.bin");
    openSearchHit(*p.model, hitIn("secret.bin"));
    EXPECT_EQ(p.model->project.errorMessage.get(), "不能定位 secret.bin");
    EXPECT_EQ(p.model->currentActivity().front().title, "打开搜索命中失败");
    EXPECT_TRUE(p.model->settings.showProjectSearch);
    EXPECT_EQ(p.model->settings.projectSearchResult.get(), result);

    openSearchHit(*p.model, hitIn("a.txt"));
    // Exactly one caret: the refused hit for secret.bin left none behind.
    ASSERT_EQ(p.editor->carets.size(), 1u);
    EXPECT_EQ(p.editor->carets[0].line, 3);
    EXPECT_EQ(p.editor->carets[0].column, 5);
    EXPECT_EQ(p.editor->carets[0].length, 7);
    EXPECT_FALSE(p.model->settings.showProjectSearch);
    EXPECT_FALSE(p.model->settings.projectSearching);
    // Only a successful opening closes the panel, selects the file, turns to the editor page and
    // leaves a save pending.
    EXPECT_EQ(p.model->changes.selectedFileID.get(), "a.txt");
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);
    EXPECT_TRUE(p.model->savePending());

    p.model->settings.showQuickOpen = true;
    p.editor->refusedCarets.insert("b.txt");
    // A refusal follows the same rule as for search hits, with the panel left open, but is
    // reported under a title of its own.
    openQuickOpenMatch(*p.model, QuickOpenMatch{"b.txt", 1, std::nullopt, std::nullopt});
    EXPECT_EQ(p.model->currentActivity().front().title, "打开文件失败");
    EXPECT_TRUE(p.model->settings.showQuickOpen);
    openQuickOpenMatch(*p.model, QuickOpenMatch{"a.txt", 1, 9, std::nullopt});
    EXPECT_EQ(p.editor->carets.back().line, 9);
    EXPECT_EQ(p.editor->carets.back().column, std::nullopt);
    EXPECT_EQ(p.editor->carets.back().length, 0);
    EXPECT_FALSE(p.model->settings.showQuickOpen);
}

TEST(ProjectSearchState, RecentPathsAndEditorSteps) {
    Project p;
    p.editor->openFile("a");
    p.editor->openFile("b");
    p.model->settings.browserPaths = TextList{"b", "c"};
    // "b", opened last, comes first and is listed once although the browser's paths have it too;
    // "c", known only to the browser, follows the editor's files. Without an editor workspace the
    // browser's paths stand alone in their own order.
    EXPECT_EQ(recentPaths(*p.model), (std::vector<std::string>{"b", "a", "c"}));
    p.model->settings.editorWorkspace = nullptr;
    EXPECT_EQ(recentPaths(*p.model), (std::vector<std::string>{"b", "c"}));

    Project q;
    q.model->changes.content = TovakContent::diff;
    navigateEditor(*q.model, true);  // empty history: nothing
    EXPECT_EQ(q.model->changes.content.get(), TovakContent::diff);
    q.editor->history = {"file:a.txt"};
    // The focus is moved away from the editor first, so that the check below shows the step
    // bringing it back.
    q.model->settings.paneLayout.modify([](PaneLayoutState& l) { l.focused = TovakPane::changes; });
    navigateEditor(*q.model, true);
    EXPECT_EQ(q.model->changes.content.get(), TovakContent::editor);
    EXPECT_EQ(q.model->settings.paneLayout->focused, TovakPane::editor);

    // A review comment's place opens through the comments; the page is theirs to choose.
    q.model->changes.content = TovakContent::diff;
    ReviewComment shown;
    shown.id = "SHOWN";
    // The comment now on show is the place being left: its id "SHOWN" is handed to the editor with
    // the direction of the step, so that it can be returned to.
    q.model->changes.reviewCommentReveal = ReviewCommentReveal{"R", shown};
    q.harness.peers.openableComments = {"C1"};
    q.editor->history = {"comment:C1"};
    navigateEditor(*q.model, false);
    EXPECT_EQ(q.harness.peers.count("openReviewComment:C1"), 1u);
    // A file's place switches the page to the editor, as seen above; for a comment the step leaves
    // the page as it finds it.
    EXPECT_EQ(q.model->changes.content.get(), TovakContent::diff);
    EXPECT_EQ(q.editor->navigations.back(), (std::pair<bool, std::optional<std::string>>{false, "SHOWN"}));
}

} // namespace
} // namespace tovak
