// Diff reading: notices, fingerprints, versions, untracked files, the guarded, bound and batched
// reads, on real repositories.
#include "TovakCore/git/DiffRead.h"

#include "TovakCore/base/Sha256.h"
#include "tests/git/diff/DiffTestSupport.h"

#include <sys/stat.h>

#include <algorithm>

using namespace tovak;
using namespace tovak::test;

namespace {

using S = std::string;
// One NUL byte. The length is needed because a plain "\0" literal would construct an empty string.
const S Z("\0", 1);

// A change with a fixed revision, "rev", which the fingerprint test expects as the first part of
// its hash input. The defaults describe a file modified in the work tree only.
FileChange tracked(S path, S index = ".", S worktree = "M") {
    FileChange c(std::move(path), std::nullopt, std::move(index), std::move(worktree), false);
    c.revision = "rev";
    return c;
}

const S textPatch = "diff --git a/f b/f\nindex 1111111..2222222 100644\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n";

// Every input is built by hand, so no repository is needed. Some cases match several rules at once
// to pin which one wins: the conflict also carries a symbolic link patch, and the rename has an
// ordinary hunk.
TEST(DiffNotice, RulesApplyInOrder) {
    FileChange conflict = tracked("f", "U", "U");
    FileChange renamed = tracked("f", "R", ".");
    renamed.originalPath = "old";
    FileChange plain = tracked("f");
    FileChange untracked("f", std::nullopt, "?", "?", false);
    // Differs from textPatch only in the mode that ends the index line: 120000 is git's mode for a
    // symbolic link, and 160000 in the next patch is its mode for a submodule.
    const S symlink = "diff --git a/f b/f\nindex 1111111..2222222 120000\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n";
    const S submodule = "diff --git a/f b/f\nindex 1111111..2222222 160000\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n";
    const S binary = "diff --git a/f b/f\nindex 1111111..2222222 100644\nBinary files a/f and b/f differ\n";
    const S gitBinary = "diff --git a/f b/f\nindex 1111111..2222222 100644\nGIT binary patch\nliteral 1\n";
    // It has a readable hunk, yet the new file header alone must rule out partial staging.
    const S newFile = "diff --git a/f b/f\nnew file mode 100644\nindex 0000000..2222222\n--- /dev/null\n+++ b/f\n@@ -0,0 +1 @@\n+b\n";
    const S modeOnly = "diff --git a/f b/f\nold mode 100644\nnew mode 100755\n";
    struct Case {
        const char* name;
        FileChange file;
        S patch;
        // The notice the caller supplies. It survives when no rule on the patch applies, but the
        // link rule replaces it, as the untracked case with "n" shows.
        std::optional<S> handedIn;
        std::optional<S> expected;
    } cases[] = {
        {"conflict wins over everything", conflict, symlink, std::nullopt, S("冲突文件暂不支持部分暂存，请先在编辑器中解决冲突。")},
        {"rename even with hunks", renamed, textPatch, std::nullopt, S("重命名请使用整个文件操作。")},
        {"symbolic link", plain, symlink, std::nullopt, S("符号链接请使用整个文件操作。")},
        {"submodule", plain, submodule, std::nullopt, S("子模块请使用整个文件操作。")},
        {"binary files", plain, binary, std::nullopt, S("二进制文件仅支持整个文件操作。")},
        {"git binary patch", plain, gitBinary, std::nullopt, S("二进制文件仅支持整个文件操作。")},
        {"new file mode", plain, newFile, std::nullopt, S("新增、删除或文件模式变化请使用整个文件操作。")},
        {"mode only", plain, modeOnly, std::nullopt, S("新增、删除或文件模式变化请使用整个文件操作。")},
        {"text with hunks", plain, textPatch, std::nullopt, std::nullopt},
        {"hunks keep a handed-in notice", plain, textPatch, S("handed"), S("handed")},
        {"no hunks", plain, "diff --git a/f b/f\n", std::nullopt, S("当前区域没有可操作的文本差异。")},
        {"untracked text", untracked, "@@ -1 +1 @@\n-a\n", S("新文件请先按整个文件暂存。"), S("新文件请先按整个文件暂存。")},
        {"untracked text looks like a link", untracked, "index 1..2 120000\n", S("n"), S("符号链接请使用整个文件操作。")},
        {"index line must end with the mode", plain, "x\nindex 1..2 120000 \n@@ -1 +1 @@\n-a\n", std::nullopt, std::nullopt},
        {"mode words need their line break", plain, "new file mode 100644\n@@ -1 +1 @@\n-a\n", std::nullopt, std::nullopt},
    };
    // The last two cases are near misses that must stay plain text: a space after 120000 keeps the
    // index line from ending in the mode, and "new file mode" in the very first line has no line
    // break before it.
    for (const auto& c : cases) {
        FileDiff d = makeFileDiff(c.file, ChangeArea::working, c.patch, c.handedIn, "status");
        EXPECT_EQ(d.notice(), c.expected) << c.name;
        // Partial staging is offered exactly when there is no notice, so adding a notice also
        // switches it off.
        EXPECT_EQ(d.isPartialSupported(), !c.expected) << c.name;
        // For an untracked file the patch field holds the file's own text. A line in it such as
        // "@@ -1 +1 @@" must not be parsed as a hunk.
        if (c.file.isUntracked()) {
            EXPECT_TRUE(d.hunks().empty()) << c.name;
        }
    }
}

TEST(DiffFingerprint, FollowsTheRecipe) {
    FileChange c = tracked("dir/f");
    FileDiff d = makeFileDiff(c, ChangeArea::staged, textPatch, std::nullopt, "status");
    // The hash input is revision, area, path and patch, in that order, with a NUL between
    // neighbours. Changing the order, the separator or the area's name changes every fingerprint.
    EXPECT_EQ(d.fingerprint(), sha256Hex("rev" + Z + "staged" + Z + "dir/f" + Z + textPatch));
    // Without a revision, the status fingerprint takes the first place in the same recipe.
    FileChange noRevision = c;
    noRevision.revision.reset();
    EXPECT_EQ(makeFileDiff(noRevision, ChangeArea::staged, textPatch, std::nullopt, "status").fingerprint(),
              sha256Hex("status" + Z + "staged" + Z + "dir/f" + Z + textPatch));

    // insert reports false for a value already present, so the loop proves that all the variants
    // differ from each other as well as from d.
    std::set<S> seen{d.fingerprint()};
    FileChange otherRevision = c;
    otherRevision.revision = "rew";
    FileChange otherPath = c;
    otherPath.path = "dir/g";
    S otherPatch = textPatch;
    // Replaces the final line break, so the patch keeps its length and differs only in its last
    // byte.
    otherPatch.back() = 'c';
    for (const FileDiff& other : {makeFileDiff(otherRevision, ChangeArea::staged, textPatch, std::nullopt, "status"),
                                  makeFileDiff(otherPath, ChangeArea::staged, textPatch, std::nullopt, "status"),
                                  makeFileDiff(c, ChangeArea::working, textPatch, std::nullopt, "status"),
                                  makeFileDiff(c, ChangeArea::staged, otherPatch, std::nullopt, "status"),
                                  makeFileDiff(noRevision, ChangeArea::staged, textPatch, std::nullopt, "status2")}) {
        EXPECT_TRUE(seen.insert(other.fingerprint()).second);
    }
    EXPECT_EQ(makeFileDiff(c, ChangeArea::staged, textPatch, std::nullopt, "another status").fingerprint(), d.fingerprint())
        << "the status fingerprint only counts without a revision";
}

// Staged goes from HEAD to the index, working from the index to the work tree. An added or
// untracked file has no old side and a deleted one has no new side.
TEST(DiffVersions, FollowTheAreaAndCodes) {
    using V = FileVersion;
    // In both areas the old side is looked up under originalPath and the new side under the
    // current path.
    FileChange renamed = tracked("new", "R", "M");
    renamed.originalPath = "old";
    struct Case {
        FileChange change;
        ChangeArea area;
        FileVersions expected;
    } cases[] = {
        {tracked("f", "A", "."), ChangeArea::staged, {std::nullopt, V::object(":f")}},
        {tracked("f", "D", "."), ChangeArea::staged, {V::object("HEAD:f"), std::nullopt}},
        {tracked("f", "M", "M"), ChangeArea::staged, {V::object("HEAD:f"), V::object(":f")}},
        {renamed, ChangeArea::staged, {V::object("HEAD:old"), V::object(":new")}},
        {renamed, ChangeArea::working, {V::object(":old"), V::worktree("new")}},
        {tracked("f", ".", "D"), ChangeArea::working, {V::object(":f"), std::nullopt}},
        {FileChange("u", std::nullopt, "?", "?", false), ChangeArea::working, {std::nullopt, V::worktree("u")}},
    };
    for (const auto& c : cases) EXPECT_EQ(fileVersions(c.change, c.area), c.expected) << c.change.path;
}

// The output is a list of raw records followed by one patch for each record, in the same order.
// Anything that does not match this shape gives an empty result, so a caller can read the files
// singly instead of pairing a path with the wrong patch.
TEST(SplitPatches, AcceptsOnlyTheExactShape) {
    const S patchA = "diff --git a/a b/a\nindex 1..2 100644\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n";
    // A mode change has no hunks but still forms a patch of its own.
    const S patchB = "diff --git a/b b/b\nold mode 100644\nnew mode 100755\n";
    // Each record is its metadata, a NUL, the path and a NUL. One further NUL ends the list, and
    // the patch text starts right after it.
    const S raw = ":100644 100644 1 2 M" + Z + "a" + Z + ":100644 100755 3 3 M" + Z + "b" + Z + Z;
    const S output = raw + patchA + patchB;
    auto split = splitPatches(output);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->size(), 2u);
    EXPECT_EQ(split->at("a"), patchA);
    EXPECT_EQ(split->at("b"), patchB);
    // Git writes a type change as two patches, a deletion and a creation, for a single record, so
    // records and patches could no longer be paired one to one.
    const S typeChange = ":100644 120000 1 2 T" + Z + "a" + Z + Z + patchA;
    const S unmerged = ":000000 100644 0 0 U" + Z + "a" + Z + Z + patchA;
    // In order: empty output, no patches, one patch too few, one too many, text before the first
    // record, a type change, an unmerged entry, no NUL before the patches, a path listed twice,
    // and a path that is not valid UTF-8.
    for (const S& bad : {S(), raw, raw + patchA, raw + patchA + patchB + patchB, S("x") + raw + patchA + patchB, typeChange,
                         unmerged, ":100644 100644 1 2 M" + Z + "a" + Z + "x" + patchA,
                         ":100644 100644 1 2 M" + Z + "a" + Z + ":100644 100644 1 2 M" + Z + "a" + Z + Z + patchA + patchA,
                         ":100644 100644 1 2 M" + Z + "\xff" + Z + Z + patchA}) {
        EXPECT_FALSE(splitPatches(bad)) << bad.size();
    }
}

// ---------------------------------------------------------------------------------------------
// On real repositories

struct Fixture {
    // Declared before git, whose initialiser reads repo.path().
    TestRepo repo;
    GitRepository git{repo.path()};
    explicit Fixture(std::string_view options = "") : repo(options) {}
};

TEST(DiffRead, UntrackedFilesAreBoundedAndNeverBlock) {
    Fixture f;
    f.repo.write("seed", "x\n");
    f.repo.commitAll();
    // 1048575 bytes and a line break make 1048576, the largest size whose text is still returned.
    // over.txt is one byte longer.
    f.repo.write("exact.txt", S(1048575, 'a') + "\n");
    f.repo.write("over.txt", S(1048576, 'a') + "\n");
    f.repo.write("text.txt", "hello\n");
    f.repo.write("nul.bin", S("a\0b", 3));
    // The byte e9 followed by a line break is not valid UTF-8.
    f.repo.write("latin.txt", "caf\xe9\n");
    f.repo.run("mkfifo pipe && ln -s text.txt link");

    FileDiff text = f.git.diff(changeOf(f.git, "text.txt"), ChangeArea::working);
    // For an untracked file the raw patch is the file's content, not a patch made by git.
    EXPECT_EQ(text.rawPatch(), "hello\n");
    EXPECT_TRUE(text.hunks().empty());
    EXPECT_FALSE(text.isPartialSupported());
    EXPECT_EQ(text.notice(), "新文件请先按整个文件暂存。");
    EXPECT_EQ(text.versions(), (FileVersions{std::nullopt, FileVersion::worktree("text.txt")}));

    EXPECT_EQ(f.git.diff(changeOf(f.git, "exact.txt"), ChangeArea::working).rawPatch().size(), 1048576u);
    FileDiff over = f.git.diff(changeOf(f.git, "over.txt"), ChangeArea::working);
    // Too large a file loses its text but keeps the ordinary new-file notice, so the notice alone
    // does not tell whether text is present.
    EXPECT_EQ(over.rawPatch(), "");
    EXPECT_EQ(over.notice(), "新文件请先按整个文件暂存。");
    for (const char* path : {"nul.bin", "latin.txt"}) {
        FileDiff d = f.git.diff(changeOf(f.git, path), ChangeArea::working);
        EXPECT_EQ(d.rawPatch(), "") << path;
        EXPECT_EQ(d.notice(), "二进制或非 UTF-8 文件，请按整个文件暂存。") << path;
    }
    for (const char* path : {"pipe", "link"}) {
        // The change is built by hand because git status does not list a FIFO. Neither entry may
        // be read: the FIFO could block, and the link would give the text of its target.
        FileDiff d = f.git.diff(FileChange(path, std::nullopt, "?", "?", false), ChangeArea::working, "snap");
        EXPECT_EQ(d.rawPatch(), "") << path;
        EXPECT_EQ(d.notice(), "新文件请先按整个文件暂存。") << path;
    }
    // A file that vanished after the status: the file system's error.
    Failure gone = failureOf([&] { f.git.diff(FileChange("gone", std::nullopt, "?", "?", false), ChangeArea::working, "s"); });
    // failureOf fills kind only for a TovakError, so kind is also empty when nothing was thrown.
    // Checking threw first keeps the next line from passing for that reason.
    EXPECT_TRUE(gone.threw);
    EXPECT_FALSE(gone.kind) << "not a git error";
}

TEST(DiffRead, GuardedReadRefusesWhatIsNoLongerThere) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.commitAll();
    f.repo.write("a.txt", "b\n");
    FileChange change = changeOf(f.git, "a.txt");
    // The file is changed only in the work tree, so asking for its staged diff is refused like an
    // outdated snapshot instead of giving an empty diff.
    EXPECT_EQ(errorKind([&] { f.git.diff(change, ChangeArea::staged); }), TovakError::Kind::staleSnapshot);
    FileDiff d = f.git.diff(change, ChangeArea::working);
    EXPECT_EQ(d.hunks().size(), 1u);
    EXPECT_EQ(d.file(), change);
    EXPECT_TRUE(d.isPartialSupported());
    // A read made without a given fingerprint leaves this field empty.
    EXPECT_FALSE(d.snapshotFingerprint());
    EXPECT_EQ(d.fingerprint(), f.git.currentDiff(change, ChangeArea::working).fingerprint());
    // Back to the committed text: the path is clean again, and the change read earlier describes
    // nothing that exists.
    f.repo.write("a.txt", "a\n");
    EXPECT_EQ(errorKind([&] { f.git.diff(change, ChangeArea::working); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(errorKind([&] { f.git.currentDiff(change, ChangeArea::working); }), TovakError::Kind::staleSnapshot);
    std::stop_source stop;
    // The change is stale by now as well, so these calls also show that cancellation is reported
    // ahead of staleness. A cancelled batch throws; it does not return a partial map.
    stop.request_stop();
    EXPECT_THROW(f.git.diff(change, ChangeArea::working, stop.get_token()), CancelledError);
    EXPECT_THROW(f.git.diffs({change}, ChangeArea::working, "s", {}, stop.get_token()), CancelledError);
}

TEST(DiffRead, TrackedPatchThatIsNotUtf8IsRefused) {
    Fixture f;
    f.repo.write("latin.txt", "caf\xe9\n");
    f.repo.write("ok.txt", "a\n");
    f.repo.commitAll();
    // One invalid byte replaces another, so both the removed and the added line of the patch are
    // invalid UTF-8.
    f.repo.write("latin.txt", "caf\xe8\n");
    f.repo.write("ok.txt", "b\n");
    // A tracked file like this throws, whereas an untracked one returns an empty patch with a
    // notice.
    Failure failure = failureOf([&] { f.git.diff(changeOf(f.git, "latin.txt"), ChangeArea::working); });
    EXPECT_EQ(failure.kind, TovakError::Kind::unsupported);
    EXPECT_EQ(failure.message, "差异包含非 UTF-8 文本，请使用整个文件暂存。");
    auto state = f.git.currentState();
    // In a batch the same file is dropped without an error, so a caller must expect fewer entries
    // than it asked for.
    auto batch = f.git.diffs(state.files, ChangeArea::working, state.fingerprint);
    EXPECT_EQ(batch.size(), 1u);
    EXPECT_TRUE(batch.count("ok.txt"));
}

// Builds a repository with many kinds of change in both areas.
void makeMixedChanges(Fixture& f) {
    f.repo.write("a.txt", numberedLines(30));
    f.repo.write("b.txt", numberedLines(10));
    f.repo.write("c d.txt", "space\n");
    f.repo.write("mode.sh", "echo\n");
    f.repo.write("gone.txt", "bye\n");
    f.repo.write("bin.dat", S("\0\1\2", 3));
    // Both the name and, later, the content of this file imitate a patch header. Splitting the
    // batch output at the wrong place would give a path another file's patch.
    f.repo.write("diff --git x", "tricky name\n");
    f.repo.commitAll();
    // The edits sit at the two ends of a 30-line file, too far apart to share context, so this
    // patch has two hunks.
    f.repo.write("a.txt", "new first\n" + numberedLines(30) + "tail\n");
    f.repo.write("b.txt", "x\n");
    f.repo.write("c d.txt", "space changed\n");
    f.repo.run("chmod +x mode.sh && rm gone.txt");
    f.repo.write("bin.dat", S("\0\1\3", 3));
    f.repo.write("diff --git x", "tricky\ndiff --git a/a b/a\n");
    f.repo.write("added.txt", "staged new\n");
    // Stages exactly three paths; everything else stays in the work tree only.
    f.repo.git({"add", "added.txt", "b.txt", "mode.sh"});
    // Changed again after staging, so b.txt has a different diff in each area.
    f.repo.write("b.txt", "y\n");
    f.repo.write("untracked.txt", "u\n");
}

TEST(DiffRead, BatchEqualsSingleReadsByteForByte) {
    Fixture f;
    makeMixedChanges(f);
    LoggingGit log;
    auto state = f.git.currentState();
    for (ChangeArea area : allChangeAreas) {
        std::vector<FileChange> wanted;
        for (const FileChange& c : state.files) {
            if (area == ChangeArea::working ? c.hasWorking() : c.hasStaged()) wanted.push_back(c);
        }
        // The staged area has just the three paths added above; fewer would mean the setup no
        // longer covers it.
        ASSERT_GE(wanted.size(), 3u);
        std::map<S, FileDiff> batch;
        {
            GitOverride use(log.path());
            // The log is shared by both rounds, so the first round's commands must go before the
            // second is counted.
            log.clear();
            batch = f.git.diffs(wanted, area, state.fingerprint);
        }
        auto commands = log.commands();
        // The single reads follow after the commands have been copied, so they cannot disturb
        // either count.
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, "--raw -z --patch"); }), 1);
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, " diff "); }), 1)
            << "everything came from the one batch run";
        ASSERT_EQ(batch.size(), wanted.size());
        for (const FileChange& c : wanted) {
            // The single read is the reference: any difference in a field means that a caller
            // could tell how the diff was obtained.
            FileDiff single = f.git.diff(c, area, state.fingerprint);
            const FileDiff& batched = batch.at(c.path);
            EXPECT_EQ(batched.rawPatch(), single.rawPatch()) << c.path;
            EXPECT_EQ(batched.fingerprint(), single.fingerprint()) << c.path;
            EXPECT_EQ(batched.hunks(), single.hunks()) << c.path;
            EXPECT_EQ(batched.notice(), single.notice()) << c.path;
            EXPECT_EQ(batched.versions(), single.versions()) << c.path;
            EXPECT_EQ(batched.area(), area);
        }
    }
}

TEST(DiffRead, ABatchOfMostChangesReadsTheWholeAreaAndKeepsWhatWasAsked) {
    Fixture f;
    for (int i = 0; i < 10; ++i) f.repo.write("f" + std::to_string(i) + ".txt", numberedLines(5));
    f.repo.commitAll();
    for (int i = 0; i < 10; ++i) f.repo.write("f" + std::to_string(i) + ".txt", "changed " + std::to_string(i) + "\n");
    f.repo.run("git add f0.txt f1.txt f2.txt f3.txt");
    // Puts f0 in the work-tree area as well as the staged one, which makes seven working changes
    // instead of six.
    f.repo.write("f0.txt", "again\n");
    const auto state = f.git.currentState();
    struct Case {
        const char* name;
        ChangeArea area;
        size_t wanted;        // the first so many changes of the area
        bool knownSnapshot;   // the fingerprint of the last status read
        bool wholeArea;
    } cases[] = {
        // Working tree: f0 and f4-f9; staged: f0-f3.
        {"all of the working tree", ChangeArea::working, 7, true, true},
        {"half of the working tree", ChangeArea::working, 4, true, true},
        {"less than half of the working tree", ChangeArea::working, 3, true, false},
        {"most of the staged area", ChangeArea::staged, 3, true, true},
        {"a snapshot this object did not read", ChangeArea::working, 7, false, false},
    };
    // The choice depends on the share of the area that is wanted: 4 of 7 working changes or 3 of 4
    // staged ones read the whole area, while 3 of 7 name their paths.
    LoggingGit log;
    for (const Case& c : cases) {
        std::vector<FileChange> wanted;
        for (const FileChange& fc : state.files) {
            if ((c.area == ChangeArea::working ? fc.hasWorking() : fc.hasStaged()) && wanted.size() < c.wanted) wanted.push_back(fc);
        }
        // Ensures that the area really held as many changes as the case needs, so the shares above
        // are the ones tested.
        ASSERT_EQ(wanted.size(), c.wanted) << c.name;
        // A new object that has never read a status. It gets the same fingerprint but cannot tell
        // how many changes the area holds, so it names its paths even when all seven are wanted.
        GitRepository other(f.repo.path());
        GitRepository& git = c.knownSnapshot ? f.git : other;
        std::map<S, FileDiff> batch;
        {
            GitOverride use(log.path());
            log.clear();
            batch = git.diffs(wanted, c.area, state.fingerprint);
        }
        auto commands = log.commands();
        auto run = std::find_if(commands.begin(), commands.end(), [](const S& cmd) { return contains(cmd, "--raw -z --patch"); });
        ASSERT_NE(run, commands.end()) << c.name;
        // Paths follow the final "--", so a command that ends there is not limited to any path.
        EXPECT_EQ(endsWith(*run, "--patch --"), c.wholeArea) << c.name << ": " << *run;
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& cmd) { return contains(cmd, " diff "); }), 1)
            << c.name << ": one git run";
        // A run over the whole area also returns files nobody asked for, such as 3 extra when 4 of
        // 7 are wanted, and they must not reach the caller.
        ASSERT_EQ(batch.size(), wanted.size()) << c.name << ": only what was asked";
        for (const FileChange& fc : wanted) {
            ASSERT_TRUE(batch.count(fc.path)) << c.name << ": " << fc.path;
            EXPECT_EQ(batch.at(fc.path).rawPatch(), f.git.diff(fc, c.area, state.fingerprint).rawPatch()) << c.name << ": " << fc.path;
        }
    }
}

TEST(DiffRead, BatchFallsBackOnTypeChangesAndConflicts) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.write("b.txt", "b\n");
    f.repo.write("c.txt", "c\n");
    f.repo.commitAll();
    // A regular file replaced by a link is a type change, which splitPatches refuses.
    f.repo.run("rm c.txt && ln -s a.txt c.txt");
    f.repo.write("a.txt", "a2\n");
    f.repo.write("b.txt", "b2\n");
    LoggingGit log;
    auto state = f.git.currentState();
    std::map<S, FileDiff> batch;
    {
        GitOverride use(log.path());
        batch = f.git.diffs(state.files, ChangeArea::working, state.fingerprint);
    }
    auto commands = log.commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, "--raw -z --patch"); }), 1);
    // The batch is tried once, its output is rejected as a whole, and then each of the three paths
    // is read by its own command.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, "--unified=3 -- "); }), 3)
        << "a type change makes every path be read alone";
    ASSERT_EQ(batch.size(), 3u);
    for (const FileChange& c : state.files) {
        EXPECT_EQ(batch.at(c.path).rawPatch(), f.git.diff(c, ChangeArea::working, state.fingerprint).rawPatch()) << c.path;
    }
    // Git shows the change as a deletion and a creation, whose index lines carry no mode. The link
    // rule looks for the mode there, so the rule for added and deleted files applies instead.
    EXPECT_EQ(batch.at("c.txt").notice(), "新增、删除或文件模式变化请使用整个文件操作。");
    EXPECT_TRUE(contains(batch.at("c.txt").rawPatch(), "\nnew file mode 120000")) << "both halves of the type change";

    // A conflict is read on its own; the rest still batches. A single qualifying file runs no batch.
    TestRepo repo;
    repo.write("x.txt", "base\n");
    repo.write("y.txt", "y\n");
    repo.write("z.txt", "z\n");
    repo.commitAll();
    // Both branches change the only line of x.txt, so the merge below must conflict.
    repo.run("git checkout -q -b side && echo side > x.txt && git commit -qam side && git checkout -q main");
    // The merge fails by design; "|| true" keeps that exit status from failing the setup.
    repo.run("echo main > x.txt && git commit -qam main && (git merge side >/dev/null 2>&1 || true)");
    // Written after the merge because the earlier "commit -qam" would have committed these edits.
    repo.write("y.txt", "y2\n");
    repo.write("z.txt", "z2\n");
    GitRepository conflicted(repo.path());
    auto s = conflicted.currentState();
    log.clear();
    {
        GitOverride use(log.path());
        batch = conflicted.diffs(s.files, ChangeArea::working, s.fingerprint);
    }
    commands = log.commands();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch.at("x.txt").notice(), "冲突文件暂不支持部分暂存，请先在编辑器中解决冲突。");
    auto batchRun = std::find_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, "--raw -z --patch"); });
    ASSERT_NE(batchRun, commands.end());
    // The conflicted x.txt must not be among the paths of the batch.
    EXPECT_TRUE(endsWith(*batchRun, "-- y.txt z.txt")) << *batchRun;

    log.clear();
    {
        GitOverride use(log.path());
        std::vector<FileChange> one;
        for (const FileChange& c : s.files)
            if (c.path != "z.txt") one.push_back(c);
        // With z.txt left out, x.txt is conflicted and only y.txt could be batched, so both are
        // read singly and both still come back.
        batch = conflicted.diffs(one, ChangeArea::working, s.fingerprint);
    }
    commands = log.commands();
    EXPECT_EQ(batch.size(), 2u);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, "--raw"); }), 0);
}

TEST(DiffRead, BatchLeavesOutOnlyThePathsThatFail) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.write("b.txt", "b\n");
    f.repo.commitAll();
    f.repo.write("a.txt", "a2\n");
    f.repo.write("b.txt", "b2\n");
    auto state = f.git.currentState();
    std::vector<FileChange> wanted = state.files;
    // Two entries that cannot be read: one claims to be untracked but has no file, the other has
    // no change in either area.
    wanted.push_back(FileChange("vanished.txt", std::nullopt, "?", "?", false));
    wanted.push_back(FileChange("clean.txt", std::nullopt, ".", ".", false));
    std::vector<std::pair<GitRepository::ReadStage, double>> timings;
    // Protects timings should the callback run on more than one thread.
    std::mutex lock;
    auto batch = f.git.diffs(wanted, ChangeArea::working, state.fingerprint,
                             [&](GitRepository::ReadStage stage, std::chrono::steady_clock::duration d) {
                                 std::lock_guard guard(lock);
                                 timings.emplace_back(stage, std::chrono::duration<double>(d).count());
                             });
    // The two bad entries are missing from the map; they neither throw nor cost the good ones
    // their result.
    EXPECT_EQ(batch.size(), 2u);
    EXPECT_TRUE(batch.count("a.txt") && batch.count("b.txt"));
    ASSERT_GE(timings.size(), 2u);
    // Only the first two reports have a fixed order, git and then parse. More may follow, so the
    // test does not fix their number.
    EXPECT_EQ(timings[0].first, GitRepository::ReadStage::git);
    EXPECT_EQ(timings[1].first, GitRepository::ReadStage::parse);
    for (const auto& t : timings) EXPECT_GE(t.second, 0);
}

TEST(DiffRead, StagedRenameAndAddedFileVersions) {
    Fixture f;
    f.repo.write("old.txt", numberedLines(20));
    f.repo.commitAll();
    // The content is unchanged, so git recognises the staged pair as a rename and not as a
    // deletion and an addition.
    f.repo.git({"mv", "old.txt", "new.txt"});
    f.repo.write("added.txt", "x\n");
    f.repo.git({"add", "added.txt"});
    FileChange renamed = changeOf(f.git, "new.txt");
    ASSERT_EQ(renamed.originalPath, "old.txt");
    FileDiff d = f.git.diff(renamed, ChangeArea::staged);
    EXPECT_EQ(d.notice(), "重命名请使用整个文件操作。");
    // HEAD knows the file only by its old name; looking up new.txt there would find nothing.
    EXPECT_EQ(d.versions()->old, FileVersion::object("HEAD:old.txt"));
    FileDiff added = f.git.diff(changeOf(f.git, "added.txt"), ChangeArea::staged);
    // HEAD has no added.txt, so the old side is empty and does not name an object that cannot be
    // read.
    EXPECT_FALSE(added.versions()->old);
    EXPECT_EQ(added.notice(), "新增、删除或文件模式变化请使用整个文件操作。");
}

} // namespace
