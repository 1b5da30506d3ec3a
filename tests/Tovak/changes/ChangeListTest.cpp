// The change list's trees, rows and caches, and the composer's rules, as tables of cases.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ChangeListRowCache.h"
#include "Tovak/changes/CommitComposerState.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

// The third argument is the index side and the fourth the work tree side, with "." for no change
// there, so this file falls in the working group alone and one from staged() in the staged group
// alone.
FileChange working(const std::string& path) { return FileChange(path, std::nullopt, ".", "M", false); }
FileChange staged(const std::string& path) { return FileChange(path, std::nullopt, "M", ".", false); }

// Spreads n files over seven subfolders of one top folder, so file 8 becomes src/d1/f8. Closing
// "src" therefore hides them all, however many there are.
std::vector<FileChange> many(size_t n, const std::string& folder = "src") {
    std::vector<FileChange> out;
    for (size_t i = 0; i < n; ++i) out.push_back(working(folder + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i)));
    return out;
}

// Indents two spaces a level and marks open folders with + and closed ones with -, so that one
// string comparison checks order, depth and open state together.
std::string describe(const std::vector<ChangeListRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        out += std::string(r.depth * 2, ' ') + r.id();
        if (r.kind == ChangeListRow::Kind::folder) out += r.expanded ? " +" : " -";
        out += "\n";
    }
    return out;
}

TEST(ChangeListTree, FoldersComeBeforeFilesWithCountsAndFiles) {
    ChangeListTree tree({working("a/x"), working("a/b/y"), working("z")});
    EXPECT_EQ(describe(tree.rows(true, {}, {})),
              "folder:a +\n  folder:a/b +\n    file:a/b/y\n  file:a/x\nfile:z\n");
    EXPECT_EQ(tree.count("a"), 2u);
    EXPECT_EQ(tree.count("a/b"), 1u);
    std::vector<std::string> inA;
    for (const auto& f : tree.files("a")) inA.push_back(f.path);
    // files() does not follow the row order: a/x comes first here, as in the input, while the rows
    // above put folder a/b before file a/x.
    EXPECT_EQ(inA, (std::vector<std::string>{"a/x", "a/b/y"}));
    EXPECT_TRUE(tree.files("nowhere").empty());
    // A folder holding only folders still has its entry, and a closed folder hides what is below.
    ChangeListTree deep({working("p/q/r/s.txt")});
    EXPECT_EQ(describe(deep.rows(true, {"p/q"}, {})), "folder:p +\n  folder:p/q -\n");
    EXPECT_EQ(deep.count("p"), 1u);
}

// Digits compare as numbers and case is ignored, giving 1, 2, 10. Plain character order would put
// Build2 first for its capital and build10 ahead of a build2.
TEST(ChangeListTree, NumericCaseInsensitiveFolderOrder) {
    ChangeListTree tree({working("build10/a"), working("Build2/b"), working("build1/c")});
    EXPECT_EQ(describe(tree.rows(true, {}, {})),
              "folder:build1 +\n  file:build1/c\nfolder:Build2 +\n  file:Build2/b\nfolder:build10 +\n  file:build10/a\n");
}

// Both sides of the limit are tried, since crossing it changes three things at once: whether flat
// rows are allowed, whether folders start open, and which of the two sets is read.
TEST(ChangeListTree, TheFiveHundredFileLine) {
    struct Case {
        size_t files;
        bool grouped;
        std::set<std::string> collapsed, expanded;
        // flat expects file rows only; srcOpen is the expected state of the one top folder and
        // goes unread when flat is set.
        bool flat;
        bool srcOpen;
    };
    const Case cases[] = {
        {500, false, {}, {}, true, true},
        {501, false, {}, {}, false, false},      // flat asked, folder rows given
        {500, true, {}, {}, false, true},        // small: open unless collapsed
        {500, true, {"src"}, {}, false, false},
        {501, true, {}, {}, false, false},       // large: closed unless expanded
        {501, true, {}, {"src"}, false, true},
        {501, true, {"src"}, {"src"}, false, true},  // collapsed plays no part above the line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + (c.grouped ? " grouped" : " flat"));
        ChangeListTree tree(many(c.files));
        const auto rows = tree.rows(c.grouped, c.collapsed, c.expanded);
        if (c.flat) {
            ASSERT_EQ(rows.size(), c.files);
            EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](auto& r) { return r.depth == 0 && r.kind == ChangeListRow::Kind::file; }));
        } else {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front().id(), "folder:src");
            EXPECT_EQ(rows.front().expanded, c.srcOpen);
            // Every file lies under src, so a closed src leaves exactly one row and an open one
            // more.
            EXPECT_EQ(rows.size() > 1, c.srcOpen);
        }
    }
    EXPECT_TRUE(ChangeListTree(std::vector<FileChange>{}).rows(true, {}, {}).empty());
    EXPECT_TRUE(ChangeListTree(std::vector<FileChange>{}).rows(false, {}, {}).empty());
}

TEST(ChangeListTree, RowIdentitiesNeverCollide) {
    ChangeListTree tree({working("a"), working("a/b")});
    const auto rows = tree.rows(true, {}, {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id(), "folder:a");
    EXPECT_EQ(rows[2].id(), "file:a");
    // Equality looks beyond the id: the same folder open and closed are different rows, so
    // comparing two row lists notices a toggle.
    EXPECT_NE(ChangeListRow::makeFolder("a", 0, true), ChangeListRow::makeFolder("a", 0, false));
}

TEST(ChangeListRowCache, FiltersOnceForEachKey) {
    RepositorySnapshot snap;
    snap.root = "/r";
    snap.fingerprint = "f1";
    snap.files = {working("docs/readme.md"), working("reader/x.txt"), staged("src/main.cpp"), working("lib/a.c")};
    ChangeListRowCache cache;
    auto paths = [](const std::vector<FileChange>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.path);
        return out;
    };
    // The query ignores case and matches anywhere in the path: "READ" finds the file name in
    // docs/readme.md and the folder name in reader/x.txt.
    EXPECT_EQ(paths(cache.filter(&snap, ChangeArea::working, "READ")), (std::vector<std::string>{"docs/readme.md", "reader/x.txt"}));
    cache.filter(&snap, ChangeArea::working, "READ");
    EXPECT_EQ(cache.filterCount, 1u);
    struct Step {
        std::string root, fingerprint;
        ChangeArea area;
        std::string query;
    };
    // Each step differs from the one before in a single part of the key: in turn the query, the
    // area, the fingerprint and the root. If the key lacked that part, the earlier result would be
    // reused and the counter would stay behind.
    const Step fresh[] = {{"/r", "f1", ChangeArea::working, "lib"},
                          {"/r", "f1", ChangeArea::staged, "lib"},
                          {"/r", "f2", ChangeArea::staged, "lib"},
                          {"/other", "f2", ChangeArea::staged, "lib"}};
    size_t expected = 1;
    for (const auto& s : fresh) {
        snap.root = s.root;
        snap.fingerprint = s.fingerprint;
        cache.filter(&snap, s.area, s.query);
        EXPECT_EQ(cache.filterCount, ++expected) << s.root << " " << s.fingerprint << " " << s.query;
    }
    EXPECT_TRUE(cache.filter(nullptr, ChangeArea::working, "").empty());
    // This is the same key as the last step of the loop, so without the null call in between it
    // would be answered from the cache.
    cache.filter(&snap, ChangeArea::staged, "lib");
    EXPECT_EQ(cache.filterCount, expected + 1) << "no snapshot forgets the key";
    // Prepared files are taken as they are while the query is empty.
    const std::vector<FileChange> prepared{working("prepared")};
    // A fingerprint not used before makes the key new. The snapshot's own working files are passed
    // over, and only "prepared" comes back.
    snap.fingerprint = "f3";
    EXPECT_EQ(paths(cache.filter(&snap, ChangeArea::working, "", &prepared)), (std::vector<std::string>{"prepared"}));
}

TEST(ChangeListRowCache, RowsComputedOnlyWhenAnInputChanges) {
    ChangeListRowCache cache;
    const auto files = many(20);
    cache.rows(files, true, {}, {});
    cache.rows(files, true, {}, {});
    EXPECT_EQ(cache.computationCount, 1u);
    // From here each call changes one input against the call before: the collapsed set, the
    // layout, the expanded set. That makes 1 + 3 = 4, even though "x" names no folder, because
    // inputs are compared and not the resulting rows.
    cache.rows(files, true, {"src"}, {});
    cache.rows(files, false, {"src"}, {});
    cache.rows(files, false, {"src"}, {"x"});
    EXPECT_EQ(cache.computationCount, 4u);
    const auto same = many(20);  // a new snapshot with the same files keeps the tree and the rows
    cache.rows(same, false, {"src"}, {"x"});
    EXPECT_EQ(cache.computationCount, 4u);
    auto other = many(21);
    EXPECT_EQ(cache.rows(other, false, {}, {}).size(), 21u);
    EXPECT_EQ(cache.tree().files().size(), 21u);
}

// A menu acts on one area at a time, so a mixed selection is cut down to the area of its first tag
// and the other tags drop out.
TEST(ChangeMenus, TagsResolveToOneAreaInSnapshotOrder) {
    RepositorySnapshot snap;
    snap.files = {FileChange("b", std::nullopt, "M", "M", false), working("a"), staged("c")};
    auto resolved = changemenus::menuFiles({"working:a", "working:b", "working:gone", "staged:c"}, &snap);
    ASSERT_TRUE(resolved);
    // The first tag decides: "staged:c" sorts first.
    EXPECT_EQ(resolved->area, ChangeArea::staged);
    ASSERT_EQ(resolved->files.size(), 1u);
    resolved = changemenus::menuFiles({"working:a", "working:b"}, &snap);
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->files.size(), 2u);
    // The tags sort a before b, but the snapshot lists b first and its order is kept.
    EXPECT_EQ(resolved->files[0].path, "b");
    EXPECT_FALSE(changemenus::menuFiles({"folder:a"}, &snap));
    EXPECT_FALSE(changemenus::menuFiles({}, &snap));
    EXPECT_FALSE(changemenus::menuFiles({"staged:a"}, &snap)) << "a has no staged change";
    EXPECT_EQ(changemenus::stageLabel(ChangeArea::staged, 1), "取消暂存");
    EXPECT_EQ(changemenus::stageLabel(ChangeArea::staged, 3), "取消暂存 3 个文件");
    EXPECT_EQ(changemenus::editLabel(2), "编辑这 2 个文件");
    EXPECT_EQ(fileTag(ChangeArea::working, "x/y"), "working:x/y");
}

// The first rule that fits gives the hint: busy, commits waiting to be pushed, conflict, then the
// rules on staged files and message. Several cases meet two conditions at once to pin that order.
TEST(CommitComposer, HintRulesInOrder) {
    using V = CommitComposerValues;
    auto with = [](auto f) {
        V v;
        v.hasSnapshot = v.hasHead = true;
        f(v);
        return v;
    };
    struct Case {
        const char* name;
        V values;
        // No value means no hint at all; an empty string means a hint without words, told through
        // the field flag alone.
        std::optional<std::string> text;
        bool blocking, field;
    };
    const Case cases[] = {
        {"busy wins", with([](V& v) { v.busy = v.anyConflict = true; v.pushableCommitCount = 3; }), "操作完成后可继续提交。", false, false},
        {"push waiting, even with a conflict", with([](V& v) { v.pushableCommitCount = 3; v.anyConflict = true; }),
         "推送前会先预览要执行的命令，确认后才运行。", false, false},
        {"conflict before staged rules", with([](V& v) { v.anyConflict = v.hasCommitDraft = true; v.draftMessage = "x"; }),
         "仓库仍有冲突，请先解决冲突。", true, false},
        {"staged and typed", with([](V& v) { v.stagedFileCount = 1; v.hasCommitDraft = true; v.draftMessage = "msg"; }), std::nullopt, false, false},
        {"staged and spaces", with([](V& v) { v.stagedFileCount = 1; v.hasCommitDraft = true; v.draftMessage = "  \n"; }), "", false, true},
        {"typed, nothing staged", with([](V& v) { v.hasCommitDraft = true; v.draftMessage = "msg"; }), "先暂存要提交的文件、块或行。", true, false},
        {"amend, message cleared", with([](V& v) { v.amendLast = v.hasCommitDraft = true; }), "", false, true},
        {"nothing at all", with([](V&) {}), std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto h = commitcomposer::hint(c.values);
        ASSERT_EQ(h.has_value(), c.text.has_value());
        if (!h) continue;
        EXPECT_EQ(h->text, *c.text);
        EXPECT_EQ(h->blocking, c.blocking);
        EXPECT_EQ(h->field, c.field);
    }
    V staged = with([](V& v) { v.stagedFileCount = 2; v.hasCommitDraft = true; });
    EXPECT_EQ(commitcomposer::placeholder(staged), "写一句提交说明，就能提交暂存区（Ctrl+↵）\n可保留完整正文和 Change-Id。");
    // The hint counts a message of spaces as empty, but the placeholder does not: one space is
    // already text.
    staged.draftMessage = " ";
    EXPECT_FALSE(commitcomposer::placeholder(staged)) << "a single space hides the placeholder";
    EXPECT_EQ(commitcomposer::placeholder(with([](V&) {})), "提交说明（Ctrl+↵ 提交）\n可保留完整正文和 Change-Id。");
}

TEST(CommitComposer, ButtonPhasesAndLabels) {
    CommitComposerValues v;
    v.pushableCommitCount = 2;
    using commitcomposer::ButtonPhase;
    EXPECT_EQ(commitcomposer::phase(v, false), ButtonPhase::push);
    EXPECT_EQ(commitcomposer::buttonLabel(ButtonPhase::push, v, ""), "推送 2 个提交");
    EXPECT_TRUE(commitcomposer::buttonEnabled(ButtonPhase::push, v)) << "push is enabled without canCommit";
    // The waiting push shows in one form at a time: as the main button it has no second text, and
    // once commit takes that button over it shrinks to "↑2".
    EXPECT_FALSE(commitcomposer::secondaryPushText(ButtonPhase::push, v));
    EXPECT_EQ(commitcomposer::collapsedPushText(v), "推送 2 个提交…");
    v.stagedFileCount = 4;
    v.hasCommitDraft = true;
    EXPECT_EQ(commitcomposer::phase(v, false), ButtonPhase::commit);
    EXPECT_EQ(commitcomposer::buttonLabel(ButtonPhase::commit, v, ""), "提交暂存区 4");
    EXPECT_EQ(commitcomposer::secondaryPushText(ButtonPhase::commit, v), "↑2");
    EXPECT_FALSE(commitcomposer::collapsedPushText(v));
    v.amendLast = true;
    EXPECT_EQ(commitcomposer::buttonLabel(ButtonPhase::commit, v, ""), "修订提交");
    EXPECT_EQ(commitcomposer::buttonLabel(ButtonPhase::committed, v, std::string(40, 'a')), "已提交 aaaaaaa");
    EXPECT_FALSE(commitcomposer::buttonEnabled(ButtonPhase::committed, v));
    EXPECT_EQ(commitcomposer::buttonTooltip(ButtonPhase::committed), "提交暂存区（Ctrl+↵）");
    // A snapshot without a head, as in a repository before its first commit, has no commit to
    // amend.
    CommitComposerValues noHead;
    noHead.hasSnapshot = true;
    EXPECT_FALSE(commitcomposer::amendEnabled(noHead));
    EXPECT_FALSE(commitcomposer::assistEnabled(noHead));
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST(ChangeListInputTrees, PreparedAboveFiveHundredAndTakenByTheCache) {
    RepositorySnapshot snap;
    snap.root = "/r";
    snap.fingerprint = "f";
    for (int i = 0; i < 500; ++i) snap.files.push_back(FileChange("d" + std::to_string(i % 3) + "/f" + std::to_string(i), std::nullopt, ".", "M", false));
    EXPECT_FALSE(ChangeListInput::build(snap));
    snap.files.push_back(FileChange("top.txt", std::nullopt, ".", "M", false));
    const auto input = ChangeListInput::build(snap);
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->stagedTree && input->workingTree);
    EXPECT_TRUE(input->stagedTree->files().empty());
    // i % 3 is 1 for 1, 4, ... 499, which makes (499 - 1) / 3 + 1 = 167 files.
    EXPECT_EQ(input->workingTree->count("d1"), 167u);
    ChangeListRowCache cache;
    const auto& files = cache.filter(&snap, ChangeArea::working, "", &input->working);
    // Flat rows are asked for, but 501 files force folder rows, closed because the expanded set is
    // empty.
    const auto& rows = cache.rows(files, false, {}, {}, input->workingTree);
    // Addresses are compared, because an equal tree built a second time would pass a comparison by
    // content.
    EXPECT_EQ(&cache.tree(), input->workingTree.get()) << "the prepared tree is used, not built again";
    EXPECT_EQ(rows.size(), 4u) << "three closed folders and the root file";
    // A tree that does not match the files is never taken.
    const std::vector<FileChange> other{FileChange("x", std::nullopt, ".", "M", false)};
    // The prepared tree holds 501 files and this list one, so the cache has to build a tree of its
    // own to show the right rows.
    cache.rows(other, false, {}, {}, input->workingTree);
    EXPECT_EQ(cache.tree().files().size(), 1u);
}

} // namespace
} // namespace tovak
