/*
 * Builds throwaway repositories and checks how GitRepository reads their state: the entries parsed
 * from git's status output, the fingerprint over the whole state, and the revision held by a
 * changed path. Parser tests replace git with a script that prints chosen bytes, while the
 * fingerprint tests edit real files between two reads and compare the results. A caller takes a
 * fingerprint from currentState and hands it back later through requireFingerprint, which throws
 * staleSnapshot when the repository has moved on. The last tests cover the cached runner and
 * paths, the exclusion between operations on one object, and the refusal of revisions that look
 * like options.
 */
#include "TovakCore/git/GitRepository.h"

#include "tests/git/GitTestSupport.h"

#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tovak;
using namespace tovak::test;

namespace {

using S = std::string;

// Runs the real parser on chosen bytes: the output goes to a file, and an executable script named
// git prints that file whatever arguments it gets. The bytes travel through a file because they
// contain NULs, which a shell script cannot carry in its text. Both the override and the folder
// last until the function returns, so the script is still there while readStatus runs.
GitRepository::StatusRead statusOf(const std::string& output) {
    TempDir dir("fake-status-");
    writeFile(dir / "out", output);
    writeFile(dir / "git", "#!/bin/sh\ncat " + quote(dir / "out") + "\n");
    sh("chmod +x " + quote(dir / "git"));
    GitOverride use(dir / "git");
    GitProcess runner(dir.path(), {});
    // These paths point into the temporary folder, where none of the files exist, so the index and
    // the attribute files add nothing to the result.
    GitRepository::GitPaths paths{dir / "index", dir / "rebase-merge", dir / "rebase-apply", dir / "MERGE_HEAD", dir / "attributes"};
    return GitRepository::readStatus(runner, paths, std::nullopt);
}

// Returns the description of the TovakError, or a fixed text when nothing is thrown, so a missing
// refusal shows up as a readable mismatch.
std::string statusError(const std::string& output) {
    try {
        statusOf(output);
    } catch (const TovakError& e) {
        return e.description();
    }
    return "(no error)";
}

TEST(Status, ParsesPorcelainTwoRecords) {
    // The length argument is needed: built from the bare literal, the string would end at the NUL
    // and be empty, and the records would run together.
    const S Z("\0", 1);
    // "(initial)" marks a branch with no commit yet, so head must be absent and not hold that
    // word. A detached head, by contrast, keeps git's "(detached)" as its branch.
    auto s = statusOf("# branch.oid (initial)" + Z + "# branch.head main" + Z);
    EXPECT_EQ(s.state.branch, "main");
    EXPECT_FALSE(s.state.head);
    EXPECT_TRUE(s.state.files.empty());

    s = statusOf("# branch.oid 1234" + Z + "# branch.head (detached)" + Z);
    EXPECT_EQ(s.state.branch, "(detached)");
    EXPECT_EQ(s.state.head, "1234");
    EXPECT_EQ(statusOf("").state.branch, "HEAD");

    s = statusOf("# branch.upstream origin/main" + Z + "# branch.ab +3 -1" + Z);
    EXPECT_EQ(s.state.upstream, "origin/main");
    EXPECT_EQ(s.state.ahead, 3);
    EXPECT_EQ(s.state.behind, 1);
    // The two counts are parsed independently: "+x" is no number and leaves ahead absent, while
    // "-1" beside it still gives behind 1.
    s = statusOf("# branch.ab +x -1" + Z);
    EXPECT_FALSE(s.state.ahead);
    EXPECT_EQ(s.state.behind, 1);
    EXPECT_FALSE(statusOf("# branch.ab +1" + Z).state.behind);

    // Seven records give five files, since the ignored entry and the unknown header are skipped.
    // Paths are the rest of the record after a fixed number of fields, which is why "a b  c.txt"
    // keeps both its blanks. The rename takes the next NUL-ended piece as its old name; read as a
    // record of its own, "old name" would break the parse.
    s = statusOf("1 .M N... 100644 100644 100644 h1 h2 a b  c.txt" + Z +
                 "2 R. N... 100644 100644 100644 h1 h2 R100 new name" + Z + "old name" + Z +
                 "u UU N... 100644 100644 100644 100644 h1 h2 h3 both.txt" + Z +
                 "1 .M SC.. 160000 160000 160000 h1 h2 sub" + Z +
                 "? un tracked" + Z + "! ignored" + Z + "# branch.other x" + Z);
    ASSERT_EQ(s.state.files.size(), 5u);
    const auto& f = s.state.files;
    EXPECT_EQ(f[0].path, "a b  c.txt");
    EXPECT_EQ(f[0].indexCode, ".");
    EXPECT_EQ(f[0].worktreeCode, "M");
    EXPECT_FALSE(f[0].submodule);
    EXPECT_EQ(f[1].path, "new name");
    EXPECT_EQ(f[1].originalPath, "old name");
    // rfind with position 0 is a starts-with test. A rename's revision opens with both pieces of
    // its record, so a change of either name changes it.
    EXPECT_EQ(f[1].revision->rfind("2 R. N... 100644 100644 100644 h1 h2 R100 new name" + Z + "old name" + Z, 0), 0u);
    EXPECT_TRUE(f[2].isConflict());
    EXPECT_TRUE(f[3].isSubmodule());
    EXPECT_FALSE(f[3].revision) << "submodules get no revision";
    EXPECT_TRUE(f[4].isUntracked());
    EXPECT_EQ(f[4].path, "un tracked");
    // Untracked entries carry no attributes part: the revision ends right after the tokens.
    EXPECT_EQ(f[4].revision, "? un tracked" + Z + Z + Z);
}

TEST(Status, RefusesWhatItCannotParseSafely) {
    // The four refusals are a record that ends before its path, a status code of one letter
    // instead of two, a rename with no following piece for the old name, and a path with a byte
    // that is not UTF-8. One bad record fails the whole read, so no partial list comes back.
    EXPECT_EQ(statusError("1 .M N... 100644 100644 100644 h1 h2"), "无法安全解析 Git 状态。");
    EXPECT_EQ(statusError("1 M N... 100644 100644 100644 h1 h2 path"), "无法安全解析 Git 状态。");
    EXPECT_EQ(statusError("2 R. N... 100644 100644 100644 h1 h2 R100 new"), "重命名状态缺少原文件名。");
    EXPECT_EQ(statusError(std::string("? bad\xFF", 6)), "仓库包含非 UTF-8 文件名，当前版本无法安全显示。");
}

// Starts from one commit with a file at the top and two in a folder, so that later edits show up
// as changes to tracked files.
struct Repo : TestRepo {
    Repo() {
        write("a.txt", "one\n");
        write("dir/b.txt", "bee\n");
        write("dir/c.txt", "sea\n");
        commitAll("base");
    }
};

TEST(Fingerprint, ChangesOnEveryOutsideChangeEvenWithinOneClockTick) {
    Repo repo;
    GitRepository git(repo.path());
    repo.write("a.txt", "two\n");
    std::string fp1 = git.currentState().fingerprint;
    // Same size, immediately: the stamp may well be identical on a coarse clock.
    repo.write("a.txt", "six\n");
    // "two" and "six" both make four bytes, so neither size nor a coarse time stamp is sure to
    // tell them apart; the content has to count.
    std::string fp2 = git.currentState().fingerprint;
    EXPECT_NE(fp1, fp2);
    repo.write("a.txt", "ten\n");
    // Going through "ten" and back leaves new stamps on the old content. The fingerprint returns
    // to fp1, so the stamps themselves must not enter it.
    repo.write("a.txt", "two\n");
    EXPECT_EQ(git.currentState().fingerprint, fp1) << "same content, same fingerprint";

    std::string before = git.currentState().fingerprint;
    repo.git({"add", "a.txt"});   // an outside git add
    std::string afterAdd = git.currentState().fingerprint;
    EXPECT_NE(before, afterAdd);

    // The listing of the index is compared after the refusal, to show that a stale fingerprint is
    // turned down without altering what is staged.
    std::string indexBefore = repo.git({"ls-files", "-s"});
    try {
        git.requireFingerprint(before);
        FAIL() << "stale fingerprint accepted";
    } catch (const TovakError& e) {
        EXPECT_EQ(e.kind(), TovakError::Kind::staleSnapshot);
        EXPECT_EQ(e.description(), "仓库或文件已变化，请刷新后重试。");
    }
    EXPECT_EQ(repo.git({"ls-files", "-s"}), indexBefore);
    EXPECT_EQ(git.requireFingerprint(afterAdd).fingerprint, afterAdd);

    // Attribute files: a folder's .gitattributes and the repository's info/attributes.
    repo.write("dir/b.txt", "changed\n");
    repo.write("dir/new.txt", "untracked\n");
    auto s1 = git.currentState();
    // The new attribute file changes no byte of b.txt, yet it can change how git treats that file,
    // so the tracked b.txt gets a new revision. The untracked new.txt in the same folder keeps its
    // own, because untracked entries carry no attributes part.
    repo.write("dir/.gitattributes", "*.txt text\n");
    auto s2 = git.currentState();
    EXPECT_NE(s1.fingerprint, s2.fingerprint);
    auto revisionOf = [](const GitRepository::State& s, const std::string& p) {
        for (const auto& f : s.files) if (f.path == p) return *f.revision;
        return std::string();
    };
    EXPECT_NE(revisionOf(s1, "dir/b.txt"), revisionOf(s2, "dir/b.txt"));
    EXPECT_EQ(revisionOf(s1, "dir/new.txt"), revisionOf(s2, "dir/new.txt"));
    // info/attributes applies to the whole repository, so even a.txt, which lies outside the
    // folder edited above, must get a new revision.
    repo.write(".git/info/attributes", "*.bin binary\n");
    auto s3 = git.currentState();
    EXPECT_NE(s2.fingerprint, s3.fingerprint);
    EXPECT_NE(revisionOf(s2, "a.txt"), revisionOf(s3, "a.txt"));
}

TEST(Fingerprint, StableAcrossReadsAsStampsSettle) {
    Repo repo;
    GitRepository git(repo.path());
    repo.write("a.txt", "edited\n");
    std::string fresh = git.currentState().fingerprint;
    // Once the change is older than the racy margin the stamp stands in for the content; the
    // fingerprint must not change kind when that happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(git.currentState().fingerprint, fresh);
    EXPECT_EQ(git.currentState().fingerprint, fresh);
    // touch moves the modification time and leaves the bytes alone, so a settled stamp that no
    // longer matches has to lead back to the same content token.
    repo.run("touch a.txt");
    EXPECT_EQ(git.currentState().fingerprint, fresh) << "touching without a content change";
    // "edite!" has the length of "edited", so the size gives no hint and the content must be read
    // again.
    repo.write("a.txt", "edite!\n");
    EXPECT_NE(git.currentState().fingerprint, fresh);
}

TEST(Fingerprint, RenamesAndDeletionsEnterTheFingerprint) {
    Repo repo;
    GitRepository git(repo.path());
    repo.git({"mv", "a.txt", "moved.txt"});
    repo.run("rm dir/c.txt");
    auto s = git.currentState();
    // The move counts as one entry holding both names, and the deletion is the second. A deleted
    // path has no content to read but must still be listed.
    ASSERT_EQ(s.files.size(), 2u);
    std::string fp = s.fingerprint;
    repo.write("moved.txt", "ONE\n");
    EXPECT_NE(git.currentState().fingerprint, fp);
}

// The fingerprint and the revisions recomputed from what they are made of, on a status large
// enough to be looked at on several threads: the status bytes, the index file, each entry's
// content tokens in output order, info/attributes; a revision ends with the chain of attribute
// files from the repository down to the entry's folder.
TEST(Fingerprint, IsMadeOfTheStatusTheIndexAndEveryChangedPathInOrder) {
    TestRepo repo;
    repo.write(".gitattributes", "*.txt text\n");
    repo.write("d/.gitattributes", "*.md diff\n");
    repo.write("d/e/f.txt", "f\n");
    repo.write("old.txt", "old\n");
    repo.write("gone.txt", "gone\n");
    // Spreads the files over 20 outer folders with up to 7 inner ones each, so there are many
    // attribute chains to work out. Number 3 lands at m3/n3/g3.txt, which is checked by name
    // below.
    auto spread = [](int i) { return "m" + std::to_string(i % 20) + "/n" + std::to_string(i % 7) + "/g" + std::to_string(i) + ".txt"; };
    for (int i = 0; i < 600; ++i) repo.write(spread(i), "g\n");
    repo.commitAll("base");
    for (int i = 0; i < 600; ++i) repo.write(spread(i), "g " + std::to_string(i) + "\n");
    repo.write("d/e/f.txt", "f changed\n");
    repo.write("d/.gitattributes", "*.md diff\n*.c diff=cpp\n");
    repo.write("u/new.txt", "untracked\n");
    // Staged by git mv, this makes one entry with an original path, whereas the plain rm on the
    // next line makes an unstaged deletion. Both bring in paths with no file behind them, whose
    // token must be empty.
    repo.git({"mv", "old.txt", "renamed.txt"});
    repo.run("rm gone.txt");
    repo.write(".git/info/attributes", "*.bin binary\n");

    GitRepository git(repo.path());
    GitRepository::State state = git.currentState();
    // The same bytes the fingerprint starts with. Listing all untracked files matters here: it
    // gives u/new.txt itself, where git's default would give only the folder u/.
    const std::string raw =
        GitProcess(repo.path(), {}).run({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"}).stdout_;
    // The token for a path is the base64 text of its content's SHA-256, or nothing when the path
    // does not exist. So gone.txt and old.txt give empty tokens but still take their place between
    // separators.
    auto token = [&](const S& relative) -> S {
        struct stat st;
        if (::lstat((repo / relative).c_str(), &st) != 0) return "";
        Sha256::Digest d = Sha256::digest(readFile(repo / relative));
        return base64Encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    };
    S tokens;
    // Each entry adds two tokens, each closed by a NUL, with the second left empty when there is
    // no original path. For renamed.txt the second is empty too, because old.txt is gone. Order
    // counts: the same tokens in another order would hash differently, so work split over threads
    // must be joined in status order.
    for (const FileChange& f : state.files) tokens += token(f.path) + '\0' + (f.originalPath ? token(*f.originalPath) : "") + '\0';
    // The index digest enters as raw bytes, unlike the base64 tokens of the other files.
    Sha256::Digest index = Sha256::digest(readFile(repo / ".git/index"));
    const S info = token(".git/info/attributes");
    // 605 is the 600 spread files plus d/e/f.txt, d/.gitattributes, u/new.txt, renamed.txt and
    // gone.txt. The file under .git is not a status entry and counts only through its token.
    EXPECT_EQ(state.files.size(), 605u);
    EXPECT_EQ(state.fingerprint,
              sha256Hex(raw + S(reinterpret_cast<const char*>(index.data()), index.size()) + tokens + info));
    EXPECT_EQ(git.currentState().fingerprint, state.fingerprint) << "stable while nothing changes";

    // Finds the status record for a path. The blank before the path ties the match to the start of
    // the name, so a longer path with the same ending does not match.
    auto record = [&](const S& path) {
        for (const S& piece : split(raw, '\0'))
            if (endsWith(piece, " " + path)) return piece;
        return S();
    };
    auto revisionOf = [&](const S& path) {
        for (const FileChange& f : state.files)
            if (f.path == path) return f.revision.value_or("(none)");
        return S("(missing)");
    };
    const S noOriginal(2, '\0');  // the original path's empty token between its two separators
    // The chain opens with the token of info/attributes, then gives each attribute file's token
    // and status record. The top-level .gitattributes is unchanged and has no record, so an empty
    // string follows its last NUL.
    const S root = info + '\0' + token(".gitattributes") + '\0';
    // d/.gitattributes was edited, so its own record joins its token: staging that file would
    // alter the revisions below it even with equal content.
    const S d = root + '\0' + token("d/.gitattributes") + '\0' + record("d/.gitattributes");
    // The folder d/e holds no attribute file and adds nothing to the chain, so the revision ends
    // with the part for d. In the same way m3 and n3 leave g3.txt with the top-level part alone.
    EXPECT_EQ(revisionOf("d/e/f.txt"), record("d/e/f.txt") + '\0' + token("d/e/f.txt") + noOriginal + d);
    EXPECT_EQ(revisionOf("m3/n3/g3.txt"), record("m3/n3/g3.txt") + '\0' + token("m3/n3/g3.txt") + noOriginal + root);
    EXPECT_EQ(revisionOf("u/new.txt"), "? u/new.txt" + S(1, '\0') + token("u/new.txt") + noOriginal);
}

TEST(Status, APathThatCannotBeExaminedIsUnreadableContentNotAFailedRead) {
    TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("dir/keep.txt", "k\n");
    repo.commitAll("base");
    // Staged from elsewhere (an index entry needs no file); here the name cannot even be looked
    // at (ENAMETOOLONG), in a folder that exists.
    const std::string path = "dir/" + std::string(300, 'n') + ".txt";
    std::string blob = repo.git({"hash-object", "-w", "--stdin"});
    blob = blob.substr(0, blob.find('\n'));
    // Writes the entry straight into the index from mode, blob id and path. A normal add would
    // need a file, and no file can have this name.
    repo.git({"update-index", "--add", "--cacheinfo", "100644," + blob + "," + path});

    GitRepository git(repo.path());
    GitRepository::State state;
    ASSERT_NO_THROW(state = git.currentState());
    auto entry = std::find_if(state.files.begin(), state.files.end(), [&](const FileChange& f) { return f.path == path; });
    ASSERT_NE(entry, state.files.end());
    // The marker takes the place of a content token, so the failed lookup stays visible in the
    // revision and does not pass for a deleted file.
    EXPECT_NE(entry->revision.value_or("").find("<unreadable "), std::string::npos);
    const std::string before = state.fingerprint;
    EXPECT_EQ(git.currentState().fingerprint, before) << "stable while nothing changes";
    repo.write("a.txt", "changed\n");
    EXPECT_NE(git.currentState().fingerprint, before) << "the other paths still count";
}

TEST(Repository, RunnerIsRootedAtTheTopLevelAndPathsAreCached) {
    Repo repo;
    LoggingGit logging;
    GitOverride use(logging.path());
    GitRepository git(repo / "dir");
    EXPECT_EQ(git.runner().directory, repo.path());
    auto paths = git.gitPaths(git.runner());
    EXPECT_EQ(paths.index, repo / ".git/index");
    EXPECT_EQ(paths.mergeHead, repo / ".git/MERGE_HEAD");
    // Clearing the log after the first lookups separates them from the repeated ones, which must
    // be answered from memory without starting git.
    logging.clear();
    git.runner();
    git.gitPaths(git.runner());
    EXPECT_EQ(logging.commands(), std::vector<std::string>{});
    git.setLargeRepository(true);
    EXPECT_TRUE(git.runner().largeRepository);

    // Creating a repository: refused inside a work tree and inside a git directory.
    for (const std::string& inside : {repo / "dir", repo / ".git"}) {
        try {
            GitRepository::initialize(inside, {});
            FAIL() << inside;
        } catch (const TovakError& e) {
            EXPECT_EQ(e.description(), "这个文件夹已经在 Git 仓库里了。");
        }
    }
    TempDir plain("plain-");
    GitRepository::initialize(plain.path(), {});
    EXPECT_EQ(sh("git rev-parse --is-inside-work-tree", plain.path()).out, "true\n");
}

// Four threads each enter five operations and record the highest number seen inside at once, which
// must stay 1.
TEST(Repository, OperationsOfOneObjectNeverInterleave) {
    Repo repo;
    GitRepository git(repo.path());
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                GitRepository::Operation op(git);
                int now = ++inside;
                most = std::max(most.load(), now);
                // currentState is called while the operation is already held, so entering again on
                // the same thread must succeed; a plain lock would hang here.
                git.currentState();  // nests on the same thread
                --inside;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(most.load(), 1);
    // A long read gives the executor up, so another operation can run meanwhile.
    std::atomic<bool> otherRan{false};
    {
        GitRepository::Operation op(git);
        // The callback waits for a thread that needs the same repository. If performRead kept the
        // executor during the callback, the join would never return.
        git.performRead([&](const GitProcess&) {
            std::thread t([&] { git.currentState(); otherRan = true; });
            t.join();
            return 0;
        }, git.runner());
    }
    EXPECT_TRUE(otherRan.load());
}

TEST(Repository, ResolveRevisionNeverPassesAnOption) {
    Repo repo;
    GitProcess runner(repo.path(), {});
    EXPECT_EQ(GitRepository::resolveRevision("HEAD", runner), repo.head());
    EXPECT_FALSE(GitRepository::resolveRevision("no-such-rev", runner));
    LoggingGit logging;
    GitOverride use(logging.path());
    // The refusal comes before any process is started, as the empty log shows. Passed on,
    // "--output=/tmp/x" could be taken by git as an option and not as a name.
    for (const char* hostile : {"--output=/tmp/x", "-h", "--all"}) EXPECT_FALSE(GitRepository::resolveRevision(hostile, runner));
    EXPECT_EQ(logging.commands(), std::vector<std::string>{}) << "a leading '-' never reaches git";
}

} // namespace
