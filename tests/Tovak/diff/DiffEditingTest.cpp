// Editing from a diff and the way back over real repositories: what is refused without a word,
// which version of the file is read and checked, the read limit, superseded requests, the diff
// column and the Markdown reader, and where the return lands.
#include "Tovak/diff/DiffEditing.h"
#include "Tovak/diff/PaneColumnOperations.h"

#include "ProjectFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using testing_diff::Project;

DiffEditPoint firstPoint(const FileDiff& diff) {
    if (diff.hunks().empty()) return DiffEditPoint{1, std::nullopt, std::nullopt};
    return *DiffEditPoint::make(diff.hunks().front(), {}, std::nullopt);
}

// Edits from the diff of `path` and drives the read to its end.
void edit(Project& p, const FileDiff& diff, const std::optional<std::string>& expected = std::nullopt) {
    // This call starts the request; opening the file or reporting an error comes while the harness
    // settles. Tests that need two requests in flight call editFromDiff themselves.
    editFromDiff(*p.model, firstPoint(diff), diff, expected);
    p.harness.settle();
}

// A missing message and an empty one both read as "", which the tests take as no error shown.
std::string lastError(const Project& p) { return p.model->project.errorMessage.get().value_or(""); }

TEST(DiffEditing, RefusedWithoutAWord) {
    struct Case {
        const char* name;
        std::function<FileDiff(Project&)> diff;
    };
    const Case cases[] = {
        {"binary",
         [](Project& p) {
             // The explicit length keeps the NUL byte, which makes git treat the file as binary.
             p.repo.write("b.bin", std::string("\0\1\2", 3));
             p.repo.commitAll();
             p.repo.write("b.bin", std::string("\0\1\3", 3));
             return p.diffOf("b.bin", ChangeArea::working);
         }},
        {"deleted in the work tree",
         [](Project& p) {
             std::remove((p.repo.path() + "/a.txt").c_str());
             return p.diff();
         }},
        {"deleted in the index",
         [](Project& p) {
             // With --cached the file stays in the work tree; the deletion exists in the index
             // alone.
             p.repo.git({"rm", "-q", "--cached", "a.txt"});
             return p.diffOf("a.txt", ChangeArea::staged);
         }},
        {"busy",
         [](Project& p) {
             p.model->project.busy = true;
             return p.diff();
         }},
        {"no editor",
         [](Project& p) {
             p.model->settings.editorWorkspace = nullptr;
             return p.diff();
         }},
    };
    for (const Case& c : cases) {
        Project p;
        const FileDiff diff = c.diff(p);
        // Read after the case has prepared the project and before the edit. An unchanged id shows
        // that the request was turned down before it was issued.
        const std::string request = p.model->review.diffEditRequest;
        edit(p, diff);
        EXPECT_EQ(p.model->review.diffEditRequest, request) << c.name;
        EXPECT_TRUE(p.editor->openedInColumns.empty()) << c.name;
        EXPECT_EQ(lastError(p), "") << c.name;
        EXPECT_FALSE(p.model->review.diffEditReturn.get()) << c.name;
    }

    // A conflicted file (both sides changed the same line).
    Project p;
    // Commits the fixture's pending change first, so that both branches start from a clean work
    // tree. Each branch then replaces the whole file, which makes the merge conflict certain.
    p.repo.commitAll();
    p.repo.git({"checkout", "-q", "-b", "other"});
    p.repo.write("a.txt", "other\n");
    p.repo.commitAll();
    p.repo.git({"checkout", "-q", "-"});
    p.repo.write("a.txt", "mine\n");
    p.repo.commitAll();
    EXPECT_NE(test::sh("git merge -q other", p.repo.path()).status, 0);  // stops at the conflict
    GitRepository git(p.repo.path());
    const auto state = git.currentState();
    ASSERT_TRUE(state.files.at(0).isConflict());
    FileDiff conflict(state.files[0], ChangeArea::working, "", {}, "f", false, std::nullopt);
    edit(p, conflict);
    EXPECT_TRUE(p.editor->openedInColumns.empty());
}

TEST(DiffEditing, OpensBesideADiffColumnAtTheLineAndRecordsTheWayBack) {
    Project p;
    p.editorColumns({{"b.txt"}});
    p.editor->texts["a.txt"] = "1\n2\n3\nFOUR\n5\n6\n7\n8\n";
    p.model->changes.content = TovakContent::diff;
    const FileDiff diff = p.diff();
    edit(p, diff);
    EXPECT_EQ(lastError(p), "");
    // One editor column has become two, with the diff column on the left of it.
    EXPECT_EQ(p.diffFlags(), (std::vector<bool>{true, false}));
    ASSERT_EQ(p.editor->openedInColumns.size(), 1u);
    EXPECT_TRUE(p.editor->openedInColumns[0].asText);
    ASSERT_EQ(p.editor->carets.size(), 1u);
    EXPECT_EQ(p.editor->carets[0].line, 4);
    const auto& back = p.model->review.diffEditReturn.get();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "a.txt");
    EXPECT_EQ(back->area, ChangeArea::working);
    // The page is recorded as it was when the edit began. By now the content has switched to the
    // editor, as checked below, so reading it later would lose the way back.
    EXPECT_EQ(back->content, TovakContent::diff);
    EXPECT_EQ(back->fingerprint, diff.fingerprint());
    EXPECT_EQ(back->hunkID, diff.hunks()[0].id);
    EXPECT_EQ(back->hunkHeader, diff.hunks()[0].header);
    EXPECT_EQ(back->line, 4);
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);
    EXPECT_EQ(p.model->settings.paneLayout->focused, TovakPane::editor);

    // With three columns no diff column is added, but the file still opens at its line.
    Project full;
    full.editorColumns({{"x"}, {"y"}, {"z"}}, 2);
    full.editor->texts["a.txt"] = "1\n2\n3\nFOUR\n5\n6\n7\n8\n";
    edit(full, full.diff());
    EXPECT_EQ(full.diffFlags(), (std::vector<bool>{false, false, false}));
    // No column is added, and the file goes into the column at index 2, the one named when the
    // columns were set up.
    EXPECT_EQ(full.editor->openedInColumns.at(0).column, full.columns().columns[2].id);
    EXPECT_EQ(full.editor->carets.at(0).line, 4);
}

TEST(DiffEditing, AStagedChangeReadsTheIndexCopyAndMapsOntoUnsavedEdits) {
    Project p;
    // Puts FOUR into the index before the work tree is changed again in the same hunk. Were the
    // work-tree file checked instead of the index copy, the edit would be refused as stale.
    p.repo.git({"add", "a.txt"});
    p.repo.write("a.txt", "1\n2\n3\nfour again\n5\n6\n7\n8\n");  // the work tree differs in the hunk
    p.editor->texts["a.txt"] = "new top\n1\n2\n3\nFOUR\n5\n6\n7\n8\n";  // unsaved: one line more above
    p.editor->unsaved = {"a.txt"};
    p.editor->changedOnDisk = true;
    edit(p, p.diffOf("a.txt", ChangeArea::staged));
    EXPECT_EQ(lastError(p), "");
    ASSERT_EQ(p.editor->carets.size(), 1u);
    EXPECT_EQ(p.editor->carets[0].line, 5);
    EXPECT_TRUE(p.editor->changedOnDisk);  // staged edits never reload from disk
    EXPECT_EQ(p.model->review.diffEditReturn.get()->area, ChangeArea::staged);
}

TEST(DiffEditing, StaleFilesAndTheReadLimit) {
    // The hunk's new lines changed on disk: refused. Lines outside it changed: fine.
    Project p;
    const FileDiff diff = p.diff();
    p.repo.write("a.txt", "1\n2\n3\nfour!\n5\n6\n7\n8\n");
    edit(p, diff);
    EXPECT_EQ(lastError(p), "仓库或文件已变化，请刷新后重试。");
    EXPECT_EQ(p.model->currentActivity().front().title, "无法编辑这一处");
    EXPECT_EQ(p.harness.peers.perfEvents.back(),
              (std::pair<std::string, std::string>{"error", "无法编辑这一处: 仓库或文件已变化，请刷新后重试。"}));
    EXPECT_FALSE(p.model->review.diffEditReturn.get());

    Project outside;
    const FileDiff kept = outside.diff();
    outside.repo.write("a.txt", "1\n2\n3\nFOUR\n5\n6\n7\n8\nnine\n");
    outside.editor->texts["a.txt"] = "1\n2\n3\nFOUR\n5\n6\n7\n8\nnine\n";
    edit(outside, kept);
    EXPECT_EQ(lastError(outside), "");
    EXPECT_TRUE(outside.model->review.diffEditReturn.get());

    // The expected text of the rendered Markdown diff must be the file's text exactly.
    Project expected;
    // The hunk itself still fits the file here; the expected text alone causes the refusal.
    edit(expected, expected.diff(), std::string("something else\n"));
    EXPECT_EQ(lastError(expected), "仓库或文件已变化，请刷新后重试。");

    // Tests both sides of the boundary: a file of exactly the limit opens, and one byte more is
    // refused with the same message as a stale file.
    for (const std::int64_t size : {diffEditReadLimit, diffEditReadLimit + 1}) {
        Project big;
        const std::string tail(static_cast<std::size_t>(size) - 4, 'x');
        big.repo.write("big.txt", "old\n" + tail.substr(0, tail.size() - 1) + "\n");
        big.repo.commitAll();
        // The length comes out as size: 4 bytes for "new\n", size - 5 of filler and the final line
        // feed. Only the first line differs from the committed text, so the diff has one hunk.
        const std::string text = "new\n" + tail.substr(0, tail.size() - 1) + "\n";
        ASSERT_EQ(static_cast<std::int64_t>(text.size()), size);
        big.repo.write("big.txt", text);
        big.editor->texts["big.txt"] = text;
        edit(big, big.diffOf("big.txt", ChangeArea::working));
        EXPECT_EQ(lastError(big), size > diffEditReadLimit ? "仓库或文件已变化，请刷新后重试。" : "") << size;
    }
}

TEST(DiffEditing, OnlyTheLatestRequestActsAndAPageSwitchEndsIt) {
    Project p;
    const FileDiff diff = p.diff();
    // Same file and fingerprint, but its hunk adds a line the file does not contain. On its own
    // this request would end in the stale error.
    const FileDiff stale(diff.file(), diff.area(), diff.rawPatch(), parseHunks("@@ -1 +1 @@\n-1\n+not there\n"),
                         diff.fingerprint(), true, std::nullopt);
    editFromDiff(*p.model, firstPoint(stale), stale);
    editFromDiff(*p.model, firstPoint(diff), diff);
    p.harness.settle();
    EXPECT_EQ(lastError(p), "");  // the first one's failure is not shown
    EXPECT_EQ(p.editor->openedInColumns.size(), 1u);

    Project q;
    q.model->changes.content = TovakContent::diff;
    editFromDiff(*q.model, firstPoint(q.diff()), q.diff());
    // The switch comes after the request and before the harness settles, so the read ends on
    // another page and must neither open the file nor report anything.
    q.model->changes.content = TovakContent::history;
    q.harness.settle();
    EXPECT_TRUE(q.editor->openedInColumns.empty());
    EXPECT_EQ(lastError(q), "");
}

TEST(DiffEditing, PreviewsAndMarkdownReaders) {
    Project p;
    // The test editor treats a.txt as a preview. Unlike the refusals without a word, this one is
    // shown to the user.
    p.editor->previews = {"a.txt"};
    edit(p, p.diff());
    EXPECT_EQ(lastError(p), "这个文件不能作为文本编辑。");

    Project md;
    // The upper-case extension must count as Markdown too.
    md.repo.write("doc.MD", "# T\n\ntext\n");
    md.repo.commitAll();
    md.repo.write("doc.MD", "# T\n\nnew text\n");
    md.editor->texts["doc.MD"] = "# T\n\nnew text\n";
    md.editorColumns({{"doc.MD"}});
    const std::string column = md.columns().activeID;
    md.editor->setReading(true, column);
    edit(md, md.diffOf("doc.MD", ChangeArea::working));
    EXPECT_EQ(lastError(md), "");
    EXPECT_FALSE(md.editor->isReading(column));
    // "new text" is the third line of the file; the scroll request carries 2, one less than its
    // number.
    EXPECT_EQ(md.editor->scrollRequests.at(column), (std::pair<std::string, std::int64_t>{"doc.MD", 2}));
}

TEST(DiffEditing, DecodingForTheEditor) {
    // The byte order mark is dropped, and both CR LF and a lone CR become LF. The literal is split
    // because the "a" after \xBF would be read as another hex digit.
    EXPECT_EQ(decodeEditableText("\xEF\xBB\xBF" "a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(decodeEditableText(std::string("a\0b", 3)), std::nullopt);
    // These bytes are not valid UTF-8, so there is no text. An empty file, by contrast, decodes to
    // an empty string and not to nullopt.
    EXPECT_EQ(decodeEditableText("\xFF\xFE"), std::nullopt);
    EXPECT_EQ(decodeEditableText(""), "");
}

TEST(DiffEditing, TheWayBack) {
    // To the diff page while the diff is still loaded.
    Project p;
    p.loadDiff();
    p.model->changes.content = TovakContent::diff;
    p.editor->texts["a.txt"] = "1\n2\n3\nFOUR\n5\n6\n7\n8\n";
    edit(p, p.diff());
    // Copied, because returnToDiff clears the stored value; the later steps put this copy back to
    // return again.
    const DiffEditReturn back = *p.model->review.diffEditReturn.get();
    returnToDiff(*p.model);
    EXPECT_FALSE(p.model->review.diffEditReturn.get());
    EXPECT_EQ(p.model->review.diffEditReveal.get(), back);
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::diff);
    returnToDiff(*p.model);  // consumed: nothing more
    EXPECT_EQ(p.model->review.diffEditReveal.get(), back);

    // The change is listed but not loaded: it is selected in its area.
    p.model->changes.fileDiffs = FileDiffList{};
    p.model->review.diffEditReturn = back;
    p.model->changes.content = TovakContent::editor;
    returnToDiff(*p.model);
    EXPECT_EQ(p.harness.peers.count("selectFiles:working:a.txt"), 1u);

    // Staged completely since: the ordinary file display.
    p.repo.git({"add", "a.txt"});
    p.harness.advance(std::chrono::milliseconds(0));
    // Staging happened outside the model. The status must be read again and settled before the
    // return, or the working change would still be listed.
    p.model->reloadStatus();
    p.harness.settle();
    p.model->review.diffEditReturn = back;
    returnToDiff(*p.model);
    // The count stays at 1 from the step before: no second selection in the working area is asked
    // for.
    EXPECT_EQ(p.harness.peers.count("selectFiles:working:a.txt"), 1u);
    EXPECT_EQ(p.model->changes.selectedFileID.get(), "a.txt");
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::diff);

    // To the review page: the hunk again, the line only under the same fingerprint.
    for (bool sameFingerprint : {true, false}) {
        Project r;
        r.model->changes.content = TovakContent::allChanges;
        r.editor->texts["a.txt"] = "1\n2\n3\nFOUR\n5\n6\n7\n8\n";
        const FileDiff diff = r.diff();
        DiffEditPoint point = firstPoint(diff);
        // Names the last line of the hunk, so that there is a line id to be kept or dropped below.
        point.lineID = diff.hunks()[0].lines.back().id;
        editFromDiff(*r.model, point, diff);
        r.harness.settle();
        EXPECT_EQ(r.harness.peers.count("selectReviewFile:a.txt"), 1u);
        ASSERT_TRUE(r.model->review.diffEditReturn.get());
        EXPECT_EQ(r.model->review.diffEditReturn.get()->content, TovakContent::allChanges);
        // The second pass changes the fingerprint alone. The hunk ids are the same, so the hunk is
        // still found, while the line id must not be carried over to a diff read at another time.
        const FileDiff listed = sameFingerprint ? diff
                                                : FileDiff(diff.file(), diff.area(), diff.rawPatch(), diff.hunks(), "other",
                                                           true, std::nullopt);
        r.model->review.allChanges = FileDiffList{listed};
        returnToDiff(*r.model);
        EXPECT_EQ(r.model->changes.content.get(), TovakContent::allChanges);
        r.harness.settle();
        const auto& jump = r.model->review.reviewFileJump.get();
        ASSERT_TRUE(jump) << sameFingerprint;
        EXPECT_EQ(jump->key, "working:a.txt");
        EXPECT_EQ(jump->hunkID, diff.hunks()[0].id);
        EXPECT_EQ(jump->lineID, sameFingerprint ? point.lineID : std::nullopt);
    }
}

} // namespace
} // namespace tovak
