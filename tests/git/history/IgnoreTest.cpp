/*
 * Tests how paths become ignore rules, how such rules are added to `.gitignore`, and how a tracked
 * file is dropped from the index while staying on disk. Each repository test works in a `TestRepo`
 * of its own and reads files and index entries back to see what really changed. Stopping tracking
 * joins an index change and a new rule, so the tests check the success, the undo of both, and the
 * refusals that must leave index and rules as they were. Calls that take a fingerprint refuse one
 * that is not current.
 */
#include "tests/git/history/HistoryTestSupport.h"

#include <sys/stat.h>

using namespace tovak;
using namespace tovak::test;

namespace {

// `lstat` looks at a symbolic link itself, not at its target. A path that cannot be read gives 0.
unsigned mode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Mode, blob id and stage of the path, so equal texts mean that content and mode are both back. A
// path that is not in the index gives an empty text.
std::string indexEntry(const TestRepo& repo, const std::string& path) { return repo.git({"ls-files", "-s", "--", path}); }

TEST(Ignore, PatternTable) {
    struct Case {
        const char* path;
        bool folder;
        const char* line;
    };
    // The leading slash ties a rule to the root, and a folder gets a closing one. Spaces are
    // escaped just at the ends, since git drops a bare trailing one; `#` and `!` are escaped
    // wherever they stand here.
    for (const Case& c : std::vector<Case>{
             {"a b*", false, "/a b\\*"},
             {"build", true, "/build/"},
             {"#notes", false, "/\\#notes"},
             {"x ", false, "/x\\ "},
             {" ", false, "/\\ "},
             {" lead and trail ", false, "/\\ lead and trail\\ "},
             {"[!x]?\\y", false, "/\\[\\!x\\]\\?\\\\y"},
             {"dir/sub*dir/f#", false, "/dir/sub\\*dir/f\\#"},
             {"x*", false, "/x\\*"},
         }) {
        EXPECT_EQ(GitRepository::ignorePattern(c.path, c.folder), c.line) << c.path;
    }
}

TEST(Ignore, AppendRules) {
    TestRepo repo;
    GitRepository git(repo.path());
    git.addToGitignore("/build/", std::nullopt);
    EXPECT_EQ(repo.read(".gitignore"), "/build/\n");
    EXPECT_EQ(mode(repo / ".gitignore"), 0644u);
    git.addToGitignore("/build/", fingerprint(git));
    EXPECT_EQ(repo.read(".gitignore"), "/build/\n");  // already there: unchanged
    git.addToGitignore("/build/ ", std::nullopt);      // a trailing space makes another line
    EXPECT_EQ(repo.read(".gitignore"), "/build/\n/build/ \n");
    EXPECT_EQ(errorKind([&] { git.addToGitignore("/x", "stale"); }), TovakError::Kind::staleSnapshot);

    // The last line has no line break, so one must go in first or the rule would fuse into "b/c".
    // The CR LF already there stays.
    repo.write(".gitignore", "a\r\nb");
    git.appendToGitignore("/c");
    EXPECT_EQ(repo.read(".gitignore"), "a\r\nb\n/c\n");
    git.appendToGitignore("a");  // present, split at CR LF too
    EXPECT_EQ(repo.read(".gitignore"), "a\r\nb\n/c\n");

    repo.write(".gitignore", "");
    ::chmod((repo / ".gitignore").c_str(), 0600);
    // An empty file needs no line break in front of the rule, and a file that exists keeps its
    // permissions, here 0600.
    git.appendToGitignore("/d");
    EXPECT_EQ(repo.read(".gitignore"), "/d\n");
    EXPECT_EQ(mode(repo / ".gitignore"), 0600u);

    EXPECT_EQ(refusal([&] { git.appendToGitignore("/a\nb"); }), "文件名含有换行，无法添加到 .gitignore。");
    // U+2028, the Unicode line separator, counts as a line break too.
    EXPECT_EQ(refusal([&] { git.appendToGitignore("/a\u2028b"); }), "文件名含有换行，无法添加到 .gitignore。");
    // The byte E9 followed by a line feed is not valid UTF-8.
    repo.write(".gitignore", "caf\xe9\n");
    EXPECT_EQ(refusal([&] { git.appendToGitignore("/e"); }), ".gitignore 不是 UTF-8 文本，无法添加忽略规则。");
    // The target does not exist, so it is the link itself that is refused, not anything it leads
    // to.
    sh("rm .gitignore && ln -s elsewhere .gitignore", repo.path());
    EXPECT_EQ(refusal([&] { git.appendToGitignore("/e"); }), ".gitignore 是符号链接，不能添加忽略规则。");
}

TEST(Ignore, StopTrackingAndUndo) {
    TestRepo repo;
    repo.write("keep.log", "log\n");
    repo.write("other.txt", "x\n");
    repo.commitAll();
    GitRepository git(repo.path());
    EXPECT_TRUE(git.isTracked("keep.log"));
    const std::string entry = indexEntry(repo, "keep.log");

    EXPECT_FALSE(git.stopTrackingBlocker("keep.log"));
    EXPECT_EQ(git.stopTrackingBlocker("missing.txt"), "本机需要有这份文件。");
    // The root exists but is a folder, and gets the same answer as a missing file.
    EXPECT_EQ(git.stopTrackingBlocker("."), "本机需要有这份文件。");

    UndoStep step = git.stopTracking("keep.log", fingerprint(git));
    EXPECT_FALSE(git.isTracked("keep.log"));
    EXPECT_EQ(repo.read("keep.log"), "log\n");
    EXPECT_EQ(repo.read(".gitignore"), "/keep.log\n");
    ASSERT_TRUE(step.is<UndoStep::Group>());
    // One step for the index and one for `.gitignore`. The file itself was not touched, so no step
    // covers it.
    ASSERT_EQ(step.as<UndoStep::Group>().steps.size(), 2u);
    EXPECT_TRUE(step.as<UndoStep::Group>().steps[0].is<UndoStep::Index>());
    EXPECT_EQ(step.as<UndoStep::Group>().steps[1], UndoStep::worktree({WorktreeFile(".gitignore")}));

    git.undo(step);
    EXPECT_EQ(indexEntry(repo, "keep.log"), entry);
    EXPECT_NE(sh("test -e .gitignore", repo.path()).status, 0);  // there was none before
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    EXPECT_TRUE(git.isTracked("keep.log"));
}

TEST(Ignore, StopTrackingRollsBack) {
    TestRepo repo;
    repo.write("sub/keep.txt", "keep\n");
    repo.write("sub/.gitignore", "!keep.txt\n");
    repo.write("staged.txt", "head\n");
    repo.write("line\nbreak", "x\n");
    repo.write(".gitignore", "# rules\n");
    repo.commitAll();
    GitRepository git(repo.path());
    const std::string before = repo.read(".gitignore");

    // A nested "!" rule re-includes the file: everything goes back as it was.
    const std::string entry = indexEntry(repo, "sub/keep.txt");
    // The new rule goes into the root file, but git lets the `.gitignore` nearer to the file win,
    // so "!keep.txt" cancels it.
    EXPECT_EQ(refusal([&] { git.stopTracking("sub/keep.txt", fingerprint(git)); }),
              "这个文件被其他规则重新纳入跟踪。请检查目录里的 .gitignore。");
    EXPECT_EQ(indexEntry(repo, "sub/keep.txt"), entry);
    EXPECT_EQ(repo.read(".gitignore"), before);

    // A file name with a line break cannot be written as a rule: the index entry comes back.
    const std::string odd = indexEntry(repo, "line\nbreak");
    // Without this, two empty texts would compare equal below and a lost entry would go unnoticed.
    ASSERT_FALSE(odd.empty());
    EXPECT_EQ(refusal([&] { git.stopTracking("line\nbreak", fingerprint(git)); }), "文件名含有换行，无法添加到 .gitignore。");
    EXPECT_EQ(indexEntry(repo, "line\nbreak"), odd);
    EXPECT_EQ(repo.read(".gitignore"), before);

    // Staged content that matches neither HEAD nor the work tree: refused before anything changes.
    repo.write("staged.txt", "staged\n");
    repo.git({"add", "staged.txt"});
    // HEAD, index and work tree now hold three different texts, so the staged one is in neither of
    // the other two.
    repo.write("staged.txt", "work tree\n");
    const std::string staged = indexEntry(repo, "staged.txt");
    EXPECT_EQ(refusal([&] { git.stopTracking("staged.txt", fingerprint(git)); }),
              "Git 无法保留当前的暂存版本。请先取消这个文件的暂存。");
    EXPECT_EQ(indexEntry(repo, "staged.txt"), staged);
    EXPECT_EQ(errorKind([&] { git.stopTracking("sub/keep.txt", "stale"); }), TovakError::Kind::staleSnapshot);
}

} // namespace
