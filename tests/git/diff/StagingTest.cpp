// Staging and unstaging of whole files, hunks and lines on real repositories, and the guards that
// refuse to act on a diff the repository no longer has.
#include "TovakCore/git/Staging.h"

#include "tests/git/diff/DiffTestSupport.h"

using namespace tovak;
using namespace tovak::test;

namespace {

using S = std::string;
using K = DiffLineKind;

// The order of the members matters: git is initialised from repo.path(), and members are built in
// declaration order, so repo has to stand first.
struct Fixture {
    TestRepo repo;
    GitRepository git{repo.path()};
    explicit Fixture(std::string_view options = "") : repo(options) {}
    // Compares the index with HEAD, so an empty result means that nothing is staged, whatever the
    // work tree holds.
    std::string cached() const { return repo.git({"diff", "--cached"}); }
    // The ":path" form names the index entry, so this text can differ from both HEAD and the file
    // on disk.
    std::string indexText(const S& path) const { return repo.git({"show", ":" + path}); }
};

// A committed file of 30 lines, then two changes far apart: two hunks in the working diff.
void twoHunks(Fixture& f) {
    f.repo.write("f.txt", numberedLines(30));
    f.repo.commitAll();
    S text = numberedLines(30);
    text.replace(text.find("l2\n"), 3, "two\n");
    text.replace(text.find("l28\n"), 4, "twenty-eight\n");
    f.repo.write("f.txt", text);
}

// A set keeps the ids sorted, so callers take begin() as the first line of a kind and rbegin() as
// the last, which relies on ids rising through the hunk.
std::set<std::int64_t> idsOf(const DiffHunk& hunk, K kind) {
    std::set<std::int64_t> ids;
    for (const auto& l : hunk.lines)
        if (l.kind == kind) ids.insert(l.id);
    return ids;
}

TEST(PartialStaging, StagesOneOfTwoHunks) {
    Fixture f;
    twoHunks(f);
    FileDiff d = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::working);
    ASSERT_EQ(d.hunks().size(), 2u);
    // No selection means the whole hunk, unlike an empty set, which is refused. The second hunk is
    // taken so that the first, unstaged one has to be left out of the new index text.
    f.git.apply(d, d.hunks()[1].id, std::nullopt);
    S expected = numberedLines(30);
    expected.replace(expected.find("l28\n"), 4, "twenty-eight\n");
    EXPECT_EQ(f.indexText("f.txt"), expected);
    // Position 3 is just behind "l1\n", so the edited second line is still on disk after the
    // stage.
    EXPECT_EQ(f.repo.read("f.txt").find("two\n"), 3u) << "the work tree is untouched";
    // The remaining working hunk is the first one.
    FileDiff rest = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::working);
    ASSERT_EQ(rest.hunks().size(), 1u);
    EXPECT_TRUE(contains(rest.rawPatch(), "+two"));
}

TEST(PartialStaging, StagesChosenLinesAndUnstagesFromAStagedDiff) {
    Fixture f;
    f.repo.write("f.txt", "a\nb\nc\n");
    f.repo.commitAll();
    f.repo.write("f.txt", "a\nB1\nB2\nc\n");
    FileDiff d = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::working);
    ASSERT_EQ(d.hunks().size(), 1u);
    const DiffHunk& h = d.hunks()[0];
    // The id is copied out of the temporary set before that set is destroyed at the end of the
    // statement.
    std::set<std::int64_t> firstAddition{*idsOf(h, K::addition).begin()};
    // The hunk is -b, +B1, +B2. With B1 alone chosen, the unchosen deletion keeps b as plain text
    // and B2 is left out, which gives a, b, B1, c.
    f.git.apply(d, h.id, firstAddition);
    EXPECT_EQ(f.indexText("f.txt"), "a\nb\nB1\nc\n") << "only the chosen addition, the deletion kept";

    // The first stage changed the index, so the diff has to be read again. It now holds a single
    // addition, B1, and taking that back brings the index to HEAD's text.
    FileDiff staged = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::staged);
    ASSERT_EQ(staged.hunks().size(), 1u);
    f.git.apply(staged, staged.hunks()[0].id, std::nullopt);
    EXPECT_EQ(f.indexText("f.txt"), "a\nb\nc\n");
    EXPECT_EQ(f.cached(), "");

    // Unstage one of two staged lines.
    f.repo.git({"add", "f.txt"});
    FileDiff all = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::staged);
    const DiffHunk& sh = all.hunks()[0];
    // The whole file is staged here, so the hunk is again -b, +B1, +B2. Unstaging B2 alone removes
    // it from the index, while the unchosen deletion of b stays staged: a, B1, c.
    f.git.apply(all, sh.id, std::set<std::int64_t>{*idsOf(sh, K::addition).rbegin()});
    EXPECT_EQ(f.indexText("f.txt"), "a\nB1\nc\n");
}

TEST(PartialStaging, RefusesAStaleDiffAndLeavesTheIndexAlone) {
    // In the last case, seven lines of the zero-context patch are its four header lines, one hunk
    // header and the pair -l2, +two. So exactly the first hunk is staged from outside, and the
    // diff read earlier no longer describes what is left.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
    } cases[] = {
        {"an edit after the diff was read", [](Fixture& f) { f.repo.write("f.txt", f.repo.read("f.txt") + "more\n"); }},
        {"an outside git add", [](Fixture& f) { f.repo.git({"add", "f.txt"}); }},
        {"an outside partial stage", [](Fixture& f) { f.repo.run("git diff -U0 f.txt | head -7 | git apply --cached --unidiff-zero -"); }},
    };
    for (const auto& c : cases) {
        // A diff read by itself and one taken from a batch and bound to a fingerprint must both be
        // refused.
        for (bool cached : {false, true}) {
            Fixture f;
            twoHunks(f);
            FileDiff d = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::working);
            if (cached) {
                RepositorySnapshot snapshot = f.git.load();
                // The fingerprint that the batch is read for is also the one the diff is bound to,
                // so the diff is tied to the state before the change below.
                d = f.git.diffs(snapshot.files, ChangeArea::working, snapshot.fingerprint).at("f.txt").bound(snapshot.fingerprint);
            }
            c.change(f);
            // Taken after the outside change, because two of the cases move the index themselves.
            // The comparison then covers just what the refused apply did.
            S before = indexListing(f.repo);
            Failure failure = failureOf([&] { f.git.apply(d, d.hunks()[0].id, std::nullopt); });
            EXPECT_EQ(failure.kind, TovakError::Kind::staleSnapshot) << c.name << (cached ? " (cached)" : "");
            EXPECT_EQ(failure.message, "仓库或文件已变化，请刷新后重试。") << c.name;
            EXPECT_EQ(indexListing(f.repo), before) << c.name;
        }
    }
}

// A git that, the `nth` time a command containing `word` runs, first runs `change` in the
// repository (with the real git), as an agent working beside the user would.
class InterruptingGit {
public:
    // The script matches `word` literally within the arguments joined by spaces, so "ls-files -s"
    // works as one word. `change` is pasted in as shell code and runs in a subshell, which leaves
    // the directory of the real command alone.
    InterruptingGit(const std::string& repo, const std::string& word, int nth, const std::string& change) : dir_("git-cut-in-") {
        // Each match appends one line to "seen", and the change runs when the line count equals
        // nth, hence once: later matches count past it. The real git is called by its full path,
        // so the script does not call itself, and exec hands its output and exit status to the
        // caller.
        writeFile(dir_ / "git", "#!/bin/sh\ncase \"$*\" in *'" + word + "'*) echo >> " + quote(dir_ / "seen") +
                                    "; if [ \"$(wc -l < " + quote(dir_ / "seen") + ")\" -eq " + std::to_string(nth) +
                                    " ]; then (cd " + quote(repo) + " && " + change + "); fi;; esac\nexec /usr/bin/git \"$@\"\n");
        sh("chmod +x " + quote(dir_ / "git"));
        // Starts the count at zero and lets cutIn() read the file even if no command matched.
        writeFile(dir_ / "seen", "");
    }
    std::string path() const { return dir_ / "git"; }
    // Becomes true with the first matching command, not with the nth.
    bool cutIn() const { return !test::readFile(dir_ / "seen").empty(); }

private:
    // Holds the script and its count file, so this object has to outlive each use of path().
    TempDir dir_;
};

TEST(PartialStaging, RefusesAChangeMadeWhileTheNewTextIsMade) {
    struct Case {
        const char* name;
        const char* word;
        int nth;
        const char* change;
        bool indexMoved;
    } cases[] = {
        {"an edit while the blob is written", "hash-object", 1, "printf 'more\\n' >> f.txt", false},
        {"an outside add while the blob is written", "hash-object", 1, "/usr/bin/git add f.txt", true},
        // The third entry read (after the undo's capture and the first read) runs beside the last
        // status read; the entry itself has moved, whenever that read looks.
        {"an outside add while the entry is read again", "ls-files -s", 3, "/usr/bin/git add f.txt", true},
        {"an outside add while the index text is read", "cat-file", 1, "/usr/bin/git add f.txt", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        twoHunks(f);
        // Read before the interruption, as the text the index must still hold when the outside
        // change touches just the work tree.
        const S committed = f.indexText("f.txt");
        FileDiff d = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::working);
        InterruptingGit git(f.repo.path(), c.word, c.nth, c.change);
        Failure failure;
        {
            // Installed after the diff has been read and for this block alone, so nth counts the
            // commands of applyCapturing and not those of the setup or of the checks below.
            GitOverride use(git.path());
            failure = failureOf([&] { f.git.applyCapturing(d, d.hunks()[0].id, std::nullopt, {"f.txt"}); });
        }
        // Ties the refusal to the interruption: it shows that the command being waited for did
        // run.
        EXPECT_TRUE(git.cutIn()) << c.name;
        EXPECT_EQ(failure.kind, TovakError::Kind::staleSnapshot) << c.name;
        // Nothing of the partial stage reached the index: it holds what was there, or what the
        // outside add put there.
        EXPECT_EQ(f.indexText("f.txt"), c.indexMoved ? f.repo.read("f.txt") : committed) << c.name;
    }
}

TEST(PartialStaging, ACachedBoundDiffStages) {
    Fixture f;
    twoHunks(f);
    f.repo.write("g.txt", "g\n");
    f.repo.commitAll("second");
    // The commit above put the edited f.txt into HEAD. This second call commits the plain 30 lines
    // again before editing them, so the working diff has its two hunks once more.
    twoHunks(f);
    f.repo.write("g.txt", "g2\n");
    RepositorySnapshot snapshot = f.git.load();
    auto cache = f.git.diffs(snapshot.files, ChangeArea::working, snapshot.fingerprint);
    // The cached and the single diff are both bound to the snapshot taken before any stage. The
    // first apply succeeds and, by changing the index, makes that fingerprint out of date for the
    // other.
    FileDiff cached = cache.at("f.txt").bound(snapshot.fingerprint);
    FileDiff single = f.git.diff(changeOf(f.git, "f.txt"), ChangeArea::working, snapshot.fingerprint).bound(snapshot.fingerprint);
    f.git.apply(cached, cached.hunks()[0].id, std::nullopt);
    EXPECT_TRUE(contains(f.cached(), "+two"));

    // The same cached diff after the repository moved on (its own stage changed the index).
    S before = indexListing(f.repo);
    // The second hunk is still unstaged and its text still fits, yet the diff is refused because
    // it belongs to the earlier state.
    EXPECT_EQ(errorKind([&] { f.git.apply(single, single.hunks()[1].id, std::nullopt); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(indexListing(f.repo), before);

    // A diff bound to another snapshot never passes, even with an unchanged patch.
    FileDiff fresh = f.git.diff(changeOf(f.git, "g.txt"), ChangeArea::working);
    EXPECT_EQ(errorKind([&] { f.git.apply(fresh.bound("another snapshot"), fresh.hunks()[0].id, std::nullopt); }),
              TovakError::Kind::staleSnapshot);
    // The same diff passes once it is bound to the current fingerprint, so the refusal above came
    // from the binding and not from the patch.
    f.git.apply(fresh.bound(f.git.currentState().fingerprint), fresh.hunks()[0].id, std::nullopt);
    EXPECT_EQ(f.indexText("g.txt"), "g2\n");
}

TEST(PartialStaging, RefusesUnsupportedDiffsAndUnknownHunks) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.commitAll();
    f.repo.write("a.txt", "b\n");
    f.repo.write("new.txt", "n\n");
    FileDiff untracked = f.git.diff(changeOf(f.git, "new.txt"), ChangeArea::working);
    // A new file has no index entry from which a partial text could be built, so the answer is
    // "unsupported" and not a complaint about the hunk id.
    Failure failure = failureOf([&] { f.git.apply(untracked, "hunk-0", std::nullopt); });
    EXPECT_EQ(failure.kind, TovakError::Kind::unsupported);
    EXPECT_EQ(failure.message, "新文件请先按整个文件暂存。");
    FileDiff d = f.git.diff(changeOf(f.git, "a.txt"), ChangeArea::working);
    EXPECT_EQ(errorKind([&] { f.git.apply(d, "hunk-99", std::nullopt); }), TovakError::Kind::invalidSelection);
    // An empty set chooses nothing and is an error, whereas nullopt chooses the whole hunk.
    EXPECT_EQ(errorKind([&] { f.git.apply(d, d.hunks()[0].id, std::set<std::int64_t>{}); }),
              TovakError::Kind::invalidSelection);
    EXPECT_EQ(f.cached(), "");
}

TEST(PartialStaging, IndexThatIsNotUtf8IsRefused) {
    Fixture f;
    // The non-UTF-8 line lies outside the hunk's context, so the patch itself is valid text.
    f.repo.write("a.txt", "caf\xe9\n" + numberedLines(20));
    f.repo.commitAll();
    f.repo.write("a.txt", "caf\xe9\n" + numberedLines(19) + "changed\n");
    FileDiff d = f.git.diff(changeOf(f.git, "a.txt"), ChangeArea::working);
    // The diff itself allows partial staging, so the refusal below has to come from the index text
    // that apply reads.
    ASSERT_TRUE(d.isPartialSupported());
    Failure failure = failureOf([&] { f.git.apply(d, d.hunks()[0].id, std::nullopt); });
    EXPECT_EQ(failure.kind, TovakError::Kind::unsupported);
    EXPECT_EQ(failure.message, "暂存区内容不是 UTF-8 文本，请按整个文件操作。");
    EXPECT_EQ(f.cached(), "");
}

// ---------------------------------------------------------------------------------------------
// Whole files

TEST(FileStaging, StagesRenamesWithTheirOldPath) {
    Fixture f;
    f.repo.write("old.txt", numberedLines(20));
    f.repo.write("keep.txt", "keep\n");
    f.repo.commitAll();
    f.repo.git({"mv", "old.txt", "new.txt"});
    // The move is already staged and this edit is not. Twenty of 21 lines still agree, so git goes
    // on reporting a rename and the change carries both paths.
    f.repo.write("new.txt", numberedLines(20) + "more\n");
    FileChange renamed = changeOf(f.git, "new.txt");
    ASSERT_EQ(renamed.originalPath, "old.txt");
    f.git.stage(renamed, f.git.currentState().fingerprint);
    EXPECT_EQ(f.repo.git({"diff", "--name-only"}), "");
    EXPECT_EQ(f.repo.git({"ls-files", "old.txt"}), "");

    // The old path back on disk (an untracked file now): staging the rename adds it again.
    f.repo.write("old.txt", "back\n");
    // HEAD still has old.txt and the index does not, so the rename is reported even with an
    // untracked file at the old path. The write changed the state, hence the new fingerprint
    // below.
    renamed = changeOf(f.git, "new.txt");
    ASSERT_EQ(renamed.originalPath, "old.txt");
    f.git.stage(std::vector<FileChange>{renamed}, f.git.currentState().fingerprint);
    EXPECT_EQ(f.repo.git({"ls-files", "old.txt"}), "old.txt\n");
    EXPECT_EQ(f.indexText("old.txt"), "back\n");
}

TEST(FileStaging, GuardsAndEmptyRequests) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.write("[x].txt", "literal\n");
    f.repo.write("x.txt", "not a glob match\n");
    f.repo.commitAll();
    f.repo.write("a.txt", "b\n");
    f.repo.write("[x].txt", "changed\n");
    f.repo.write("x.txt", "changed\n");
    auto state = f.git.currentState();
    // The fingerprint is checked even when there is nothing to stage; with the right one, an empty
    // list passes and runs no add.
    EXPECT_EQ(errorKind([&] { f.git.stage(std::vector<FileChange>{}, "stale"); }), TovakError::Kind::staleSnapshot);
    LoggingGit log;
    {
        GitOverride use(log.path());
        f.git.stage(std::vector<FileChange>{}, state.fingerprint);
    }
    for (const S& c : log.commands()) EXPECT_FALSE(contains(c, " add ")) << c;
    // The fingerprint is current here, but status lists no such change, and that alone is enough
    // for a refusal.
    EXPECT_EQ(errorKind([&] { f.git.stage(FileChange("missing.txt", std::nullopt, ".", "M", false), state.fingerprint); }),
              TovakError::Kind::staleSnapshot);
    // As a glob, "[x].txt" would also match x.txt, which is changed too and would then show up in
    // the staged names.
    f.git.stage(changeOf(f.git, "[x].txt"), state.fingerprint);
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "[x].txt\n") << "paths are literal, never globs";

    // Unstaging needs something staged; one bad path unstages none of the list.
    state = f.git.currentState();
    // a.txt has just a work tree change, so there is nothing to unstage. The list is refused as a
    // whole, which leaves the fingerprint valid for the single unstage below.
    EXPECT_EQ(errorKind([&] {
                  f.git.unstage(std::vector<FileChange>{changeOf(f.git, "[x].txt"), changeOf(f.git, "a.txt")}, state.fingerprint);
              }),
              TovakError::Kind::staleSnapshot);
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "[x].txt\n");
    f.git.unstage(changeOf(f.git, "[x].txt"), state.fingerprint);
    EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(FileStaging, UnstagesInARepositoryWithoutCommits) {
    // SHA-256 repositories use object ids of 64 hex digits instead of 40, so both lengths are
    // covered.
    for (const char* options : {"", "--object-format=sha256"}) {
        Fixture f(options);
        f.repo.write("a.txt", "a\n");
        f.repo.write("b.txt", "b\n");
        f.repo.git({"add", "a.txt", "b.txt"});
        auto state = f.git.currentState();
        ASSERT_FALSE(state.head);
        LoggingGit log;
        {
            GitOverride use(log.path());
            // Without a commit there is no HEAD entry to restore, so unstaging has to drop the
            // entry from the index; the file on disk stays and becomes untracked.
            f.git.unstage(std::vector<FileChange>{changeOf(f.git, "a.txt")}, state.fingerprint);
        }
        EXPECT_EQ(f.repo.git({"ls-files"}), "b.txt\n") << options;
        EXPECT_TRUE(contains(f.repo.git({"status", "--porcelain"}), "?? a.txt")) << options;
        bool sawIndexInfo = false;
        for (const S& c : log.commands()) sawIndexInfo |= contains(c, "update-index -z --index-info");
        EXPECT_TRUE(sawIndexInfo) << options;
    }
}

// ---------------------------------------------------------------------------------------------
// Index files

TEST(IndexFiles, ReadsAndReplacesRegularEntriesOnly) {
    Fixture f;
    f.repo.write("run.sh", "echo 1\n");
    f.repo.write("target.txt", "t\n");
    f.repo.run("chmod +x run.sh && ln -s target.txt link && printf '*.sh text eol=crlf\\n' > .gitattributes");
    f.repo.commitAll();
    auto entry = f.git.indexFile("run.sh");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mode, "100755");
    EXPECT_EQ(entry->data, "echo 1\n");
    EXPECT_EQ(entry->path, "run.sh");
    EXPECT_FALSE(f.git.indexFile("link")) << "a link is not a regular file";
    EXPECT_FALSE(f.git.indexFile("untracked.txt"));

    // The last argument is the object the caller expects in the index. A replacement goes through
    // if it matches the current entry, so a write based on an old read is refused.
    EXPECT_EQ(errorKind([&] { f.git.replaceIndexFile("run.sh", "x\n", "0000"); }), TovakError::Kind::staleSnapshot);
    // The attributes file marks *.sh as text, so a normal add would turn this CRLF into LF.
    f.git.replaceIndexFile("run.sh", "echo 2\r\n", entry->object);
    auto replaced = f.git.indexFile("run.sh");
    EXPECT_EQ(replaced->data, "echo 2\r\n") << "exact bytes: no line-ending filter ran";
    EXPECT_EQ(replaced->mode, "100755");
    // The first replacement gave the entry a new object, so the id read at the start is now out of
    // date.
    EXPECT_EQ(errorKind([&] { f.git.replaceIndexFile("run.sh", "x\n", entry->object); }), TovakError::Kind::staleSnapshot);

    TestRepo repo;
    repo.write("x.txt", "base\n");
    repo.commitAll();
    repo.run("git checkout -q -b side && echo side > x.txt && git commit -qam side && git checkout -q main");
    // Both branches rewrote the same line, so the merge stops with a conflict and leaves several
    // stages for x.txt. The merge then exits with an error, which "|| true" keeps from failing the
    // setup.
    repo.run("echo main > x.txt && git commit -qam main && (git merge side >/dev/null 2>&1 || true)");
    GitRepository conflicted(repo.path());
    EXPECT_FALSE(conflicted.indexFile("x.txt")) << "several stages";
    // The same conflict is reported in two ways: indexFile returns nothing, readIndexEntry throws.
    EXPECT_EQ(errorKind([&] { readIndexEntry("x.txt", conflicted.runner()); }), TovakError::Kind::staleSnapshot);
}

TEST(IndexFiles, PathspecInputIsNulTerminated) {
    EXPECT_EQ(pathspecInput({}), "");
    // The explicit length of 6 (four bytes for "a b" and its NUL, two for "c") is needed because a
    // string built from a plain literal would end at the first NUL.
    EXPECT_EQ(pathspecInput({"a b", "c"}), S("a b\0c\0", 6));
}

} // namespace
