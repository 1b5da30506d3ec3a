/*
 * Checks which commit each line of a file in HEAD is credited to, and which commits touched a
 * range of lines. The blame tests build small histories and compare the text, the list of commits
 * and the per-line positions that point into that list. A logging git stands in where the commands
 * themselves matter: which options were passed, or that no log ran at all. The porcelain parser is
 * also fed hand-written bytes, since real git would not produce the malformed ones.
 */
#include "tests/git/history/HistoryTestSupport.h"

using namespace tovak;
using namespace tovak::test;

namespace {

const char* const kNotText = "这个文件不是文本，读不出每行的作者。";

TEST(Blame, NothingWithoutHeadOrOutsideHead) {
    TestRepo repo;
    repo.write("a.txt", "one\n");
    GitRepository git(repo.path());
    EXPECT_FALSE(git.blame("a.txt"));  // no commit yet
    repo.commitAll("first");
    repo.write("new.txt", "not committed\n");
    // The file exists on disk, but blame looks at HEAD, so the result is absent and not an error.
    EXPECT_FALSE(git.blame("new.txt"));
    EXPECT_FALSE(git.blame("missing.txt"));
    // Deleted from the work tree, still in HEAD: HEAD's lines.
    sh("rm a.txt", repo.path());
    std::optional<FileBlame> blame = git.blame("a.txt");
    ASSERT_TRUE(blame);
    EXPECT_EQ(blame->text, "one\n");
}

TEST(Blame, LinesCommitsAndTextShapes) {
    TestRepo repo;
    repo.write("f.txt", "a\nb\nc\n");
    std::string first = repo.commitAll("first commit");
    repo.write("f.txt", "a\nB\nc\n");
    std::string second = repo.commitAll("second commit");
    repo.write("crlf.txt", "x\r\ny\r\n");
    repo.write("nolf.txt", "p\nq");
    repo.write("empty.txt", "");
    repo.commitAll("third");
    GitRepository git(repo.path());

    std::optional<FileBlame> blame = git.blame("f.txt");
    ASSERT_TRUE(blame);
    EXPECT_EQ(blame->path, "f.txt");
    EXPECT_EQ(blame->head, repo.head());
    EXPECT_EQ(blame->text, "a\nB\nc\n");
    ASSERT_EQ(blame->commits.size(), 2u);
    EXPECT_EQ(blame->commits[0].id, first);  // order of first appearance
    EXPECT_EQ(blame->commits[1].id, second);
    EXPECT_EQ(blame->lineCommits, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(blame->commits[1].subject, "second commit");
    EXPECT_EQ(blame->commits[1].author, "Tovak Test");
    EXPECT_EQ(blame->commits[1].email, "test@tovak.invalid");
    EXPECT_GT(blame->commits[1].date, 1e9);
    EXPECT_EQ(blame->commits[1].shortID(), second.substr(0, 7));
    EXPECT_EQ(blame->userEmail, "test@tovak.invalid");
    // Positions count from zero. Both -1 and 3 lie outside the two commits and also outside the
    // three lines, and give nothing.
    EXPECT_EQ(blame->commit(1)->id, second);
    EXPECT_EQ(blame->commit(0)->id, first);
    EXPECT_FALSE(blame->commit(-1));
    EXPECT_FALSE(blame->commit(3));

    struct Case {
        const char* path;
        const char* text;
        size_t lines;
    };
    // CRLF becomes LF and a missing final line break is added, so the text has one break per entry
    // of lineCommits. An empty file has no lines and therefore no commits.
    for (const Case& c : std::vector<Case>{{"crlf.txt", "x\ny\n", 2}, {"nolf.txt", "p\nq\n", 2}, {"empty.txt", "", 0}}) {
        std::optional<FileBlame> b = git.blame(c.path);
        ASSERT_TRUE(b) << c.path;
        EXPECT_EQ(b->text, c.text) << c.path;
        EXPECT_EQ(b->lineCommits.size(), c.lines) << c.path;
        EXPECT_EQ(b->commits.size(), c.lines ? 1u : 0u) << c.path;
        for (int position : b->lineCommits) EXPECT_EQ(position, 0) << c.path;
    }
}

TEST(Blame, NonTextFilesAreRefused) {
    TestRepo repo;
    // The length is given so that the NUL byte stays in the content; a plain literal would end
    // after "a".
    repo.write("nul.bin", std::string("a\0b\n", 4));
    repo.write("latin1.txt", "caf\xe9\n");
    repo.commitAll("binary");
    GitRepository git(repo.path());
    EXPECT_EQ(refusal([&] { git.blame("nul.bin"); }), kNotText);
    EXPECT_EQ(refusal([&] { git.blame("latin1.txt"); }), kNotText);
}

TEST(Blame, IgnoreRevsFileIsPassedOnlyWhenPresent) {
    TestRepo repo;
    repo.write("f.txt", "a\n");
    repo.commitAll("first");
    LoggingGit logging;
    GitOverride use(logging.path());
    GitRepository git(repo.path());
    ASSERT_TRUE(git.blame("f.txt"));
    // Returns the first blame command in the log, so the log has to be cleared before the second
    // run or the old command would be found again.
    auto blameLine = [&] {
        for (const auto& c : logging.commands()) {
            if (c.find(" blame ") != std::string::npos) return c;
        }
        return std::string();
    };
    EXPECT_EQ(blameLine().find("--ignore-revs-file"), std::string::npos);
    // An empty, uncommitted file is enough: what counts is that it exists in the work tree.
    repo.write(".git-blame-ignore-revs", "");
    logging.clear();
    ASSERT_TRUE(git.blame("f.txt"));
    EXPECT_NE(blameLine().find("--ignore-revs-file .git-blame-ignore-revs"), std::string::npos) << blameLine();
}

TEST(Blame, UserEmailAbsentWithoutAddress) {
    TestRepo repo;
    repo.write("f.txt", "a\n");
    repo.commitAll("first");
    // The empty address reaches git through this repository's own environment. Blame still
    // succeeds; just the user's address is missing.
    GitRepository git(repo.path(), Environment{{"GIT_AUTHOR_EMAIL", ""}});
    std::optional<FileBlame> blame = git.blame("f.txt");
    ASSERT_TRUE(blame);
    EXPECT_FALSE(blame->userEmail);
}

TEST(Blame, PorcelainParserRejectsMalformedOutput) {
    const std::string id(40, 'a');
    // The header holds the commit id, the line in the original file, the line in the final file
    // and the size of the group. The content line starts with a tab.
    const std::string good = id + " 1 1 1\nauthor A\nauthor-mail <a@x>\nauthor-time 5\nsummary s\nfilename f\n\tline\n";
    std::optional<FileBlame> parsed = parseBlamePorcelain(good, "f", "h", std::nullopt);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->commits[0].email, "a@x");
    EXPECT_EQ(parsed->commits[0].date, 5);

    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each input breaks one rule: a header precedes the content, final line numbers start at 1
    // without gaps (here the first is 2), the text is UTF-8, and an id is longer than 39 digits.
    for (const Case& c : std::vector<Case>{
             {"content line without a header", "\tline\n"},
             {"lines out of order", id + " 2 2 1\nauthor A\n\tsecond\n"},
             {"invalid UTF-8 in a line", id + " 1 1 1\n\t\xff\n"},
             {"short id", std::string(39, 'a') + " 1 1 1\n\tline\n"},
         }) {
        EXPECT_FALSE(parseBlamePorcelain(c.bytes, "f", "h", std::nullopt)) << c.name;
    }
}

TEST(LineHistory, RangesAndRecords) {
    TestRepo repo;
    repo.write("f.txt", "a\nb\nc\n");
    std::string first = repo.commitAll("first");
    repo.write("f.txt", "a\nB\nc\n");
    repo.git({"add", "f.txt"});
    repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
    // This commit is made by hand for its empty message, so its id is read from HEAD.
    std::string second = repo.head();
    repo.write("f.txt", "A\nB\nc\n");
    repo.commitAll("third");

    LoggingGit logging;
    GitOverride use(logging.path());
    GitRepository git(repo.path());
    std::vector<FileBlame::Commit> commits = git.lineHistory("f.txt", 2, 2, 20);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].id, second);  // newest first; an empty subject still counts
    EXPECT_EQ(commits[0].subject, "");
    EXPECT_EQ(commits[1].id, first);
    // All three commits touch this range, and the limit cuts the list to one.
    EXPECT_EQ(git.lineHistory("f.txt", 1, 3, 1).size(), 1u);
    EXPECT_TRUE(git.lineHistory("f.txt", 9, 9, 20).empty());  // past the end: git fails, nothing listed

    logging.clear();
    // A start below 1 and an end before the start are turned away before git runs, as the log
    // check below shows.
    EXPECT_TRUE(git.lineHistory("f.txt", 0, 2, 20).empty());
    EXPECT_TRUE(git.lineHistory("f.txt", 3, 2, 20).empty());
    for (const auto& c : logging.commands()) EXPECT_EQ(c.find(" log "), std::string::npos) << c;
}

} // namespace
