// Commits and staged patches on real repositories.
#include "tests/git/diff/DiffTestSupport.h"

using namespace tovak;
using namespace tovak::test;

namespace {

using S = std::string;

// Ties a repository on disk to the object under test. The order of the members matters: git is
// built from repo.path(), so repo has to be declared first.
struct Fixture {
    TestRepo repo;
    GitRepository git{repo.path()};
    // Reads the state anew on each call, so a test must call it after its last change; a value
    // taken earlier would be refused as stale.
    S fingerprint() { return git.currentState().fingerprint; }
    // git log puts a newline after the message, so a message "made\n" is read here as "made\n\n".
    // The expectations below count on that extra line.
    S headMessage() const { return repo.git({"log", "-1", "--format=%B"}); }
};

TEST(Commit, KeepsTheMessageVerbatim) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.git({"add", "a.txt"});
    // Blank lines at both ends, leading blanks, a line starting with "#" and a trailing tab are
    // what git's usual message cleanup would remove or alter.
    const S message = "\n\n  Subject  \n\n# not a comment\nbody\t\n\n";
    std::optional<S> id = f.git.commit(message, false, f.fingerprint());
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, f.repo.head());
    // The headers of a raw commit end at the first empty line, so the message starts two bytes
    // after the first double newline. That holds even though this message itself begins with two
    // newlines.
    EXPECT_EQ(f.repo.git({"cat-file", "-p", "HEAD"}).substr(f.repo.git({"cat-file", "-p", "HEAD"}).find("\n\n") + 2), message);
    EXPECT_EQ(f.git.latestCommitMessage(), f.headMessage());
}

// Pins which refusal wins when several apply: a stale fingerprint comes before the message check,
// and a conflict comes before the check for staged content.
TEST(Commit, RefusesInOrder) {
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> setup;
        S message;
        bool amend;
        bool staleFingerprint;
        std::optional<S> expected;  // nothing: TovakError::staleSnapshot
    } cases[] = {
        {"stale wins over an empty message", [](TestRepo&) {}, "   ", false, true, std::nullopt},
        {"blank message", [](TestRepo& r) { r.git({"add", "a.txt"}); }, " \n\t\n ", false, false, S("提交信息不能为空。")},
        {"only untracked", [](TestRepo&) {}, "m", false, false, S("没有可提交的暂存内容。")},
        {"conflict wins over nothing staged",
         [](TestRepo& r) {
             r.commitAll("base");
             r.run("git checkout -q -b side && echo side > a.txt && git commit -qam side && git checkout -q main");
             // The failed merge leaves a.txt unmerged in the index. The final "|| true" is needed
             // because a merge with conflicts exits with an error, which is the wanted outcome
             // here.
             r.run("echo main > a.txt && git commit -qam main && (git merge side >/dev/null 2>&1 || true)");
         },
         "m", false, false, S("请先解决所有冲突后再提交。")},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.repo.write("a.txt", "a\n");
        c.setup(f.repo);
        S fingerprint = c.staleFingerprint ? S("stale") : f.fingerprint();
        // With no commit yet, rev-parse prints nothing and fails, so "|| true" turns that into an
        // empty string. Comparing it before and after shows that a refusal creates no commit.
        S before = f.repo.run("git rev-parse -q --verify HEAD || true");
        Failure failure = failureOf([&] { f.git.commit(c.message, c.amend, fingerprint); });
        if (c.expected) {
            EXPECT_EQ(failure.kind, TovakError::Kind::unsupported) << c.name;
            EXPECT_EQ(failure.message, *c.expected) << c.name;
        } else {
            EXPECT_EQ(failure.kind, TovakError::Kind::staleSnapshot) << c.name;
        }
        EXPECT_EQ(f.repo.run("git rev-parse -q --verify HEAD || true"), before) << c.name;
    }
}

TEST(Commit, AmendNeedsAHeadButNoStagedChange) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.git({"add", "a.txt"});
    // Nothing has been committed yet, so there is no commit to amend, and the call is refused
    // although a.txt is staged.
    Failure failure = failureOf([&] { f.git.commit("m", true, f.fingerprint()); });
    EXPECT_EQ(failure.message, "没有可提交的暂存内容。");
    f.repo.commitAll("first");
    S first = f.repo.head();
    // An untracked file is no staged change, so the amend below succeeds on the new message alone.
    // The count of 1 afterwards shows that the first commit was replaced and not followed by a
    // second.
    f.repo.write("untracked.txt", "u\n");
    std::optional<S> id = f.git.commit("reworded\n", true, f.fingerprint());
    ASSERT_TRUE(id);
    EXPECT_NE(*id, first);
    EXPECT_EQ(f.headMessage(), "reworded\n\n");
    EXPECT_EQ(f.repo.git({"rev-list", "--count", "HEAD"}), "1\n");
}

TEST(Commit, ARefusingHookReachesTheError) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.git({"add", "a.txt"});
    // The hook writes to standard error and exits with 1, which makes git give up the commit. Its
    // own words must reach the user, since they may be the one explanation for the refusal.
    f.repo.run("printf '#!/bin/sh\\necho \"hook says no\" >&2\\nexit 1\\n' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit");
    Failure failure = failureOf([&] { f.git.commit("m", false, f.fingerprint()); });
    EXPECT_EQ(failure.kind, TovakError::Kind::git);
    EXPECT_TRUE(contains(failure.message, "hook says no")) << failure.message;
    EXPECT_EQ(f.repo.run("git rev-parse -q --verify HEAD || true"), "");
}

TEST(Commit, AMadeCommitIsNeverReportedAsFailed) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.git({"add", "a.txt"});
    S fingerprint = f.fingerprint();
    // A git whose read of HEAD fails once the commit has been made.
    TempDir dir("git-no-head-");
    // The pattern matches a command line that ends in "rev-parse HEAD" and fails it with 128;
    // every other command goes on to the real git, so the commit itself succeeds.
    writeFile(dir / "git", "#!/bin/sh\ncase \"$*\" in *' rev-parse HEAD') exit 128;; esac\nexec /usr/bin/git \"$@\"\n");
    sh("chmod +x " + quote(dir / "git"));
    std::optional<S> id;
    {
        GitOverride use(dir / "git");
        // Throwing here would invite a second try of a commit that already exists, so the call
        // returns without an id.
        EXPECT_NO_THROW(id = f.git.commit("made\n", false, fingerprint));
    }
    EXPECT_FALSE(id) << "the id is unknown";
    EXPECT_EQ(f.headMessage(), "made\n\n");
}

// In each case the commit exists, although the output or exit status of git suggests trouble. The
// result must follow HEAD, so the returned id has to equal the new one.
TEST(Commit, HeadDecidesWhetherTheCommitWasMade) {
    struct Case {
        const char* name;
        std::string postCommitHook;  // shell, empty for none
        std::string gitWrapper;      // shell run instead of git's own exit status, empty for none
        bool amend;
        S message;
    } cases[] = {
        {"a post-commit hook floods standard error", "head -c 3000000 /dev/zero | tr '\\0' x >&2", "", false, "flood\n"},
        {"git reports failure after making the commit", "",
         "/usr/bin/git \"$@\"; s=$?; case \"$*\" in *' commit '*) exit 1;; esac; exit $s", false, "reported failed\n"},
        {"an amend whose summary passes the output limit", "", "", true, S(17 * 1024 * 1024, 's') + "\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.repo.write("a.txt", "a\n");
        f.repo.commitAll("base");
        f.repo.write("a.txt", "b\n");
        f.repo.git({"add", "a.txt"});
        if (!c.postCommitHook.empty()) {
            f.repo.write(".git/hooks/post-commit", "#!/bin/sh\n" + c.postCommitHook + "\n");
            f.repo.run("chmod +x .git/hooks/post-commit");
        }
        S fingerprint = f.fingerprint();
        TempDir dir("git-wrap-");
        // Held in an optional so that the override is set up just for the cases with a wrapper and
        // can be ended before HEAD is compared. The folder is declared first and so outlives it.
        std::optional<GitOverride> use;
        if (!c.gitWrapper.empty()) {
            writeFile(dir / "git", "#!/bin/sh\n" + c.gitWrapper + "\n");
            sh("chmod +x " + quote(dir / "git"));
            use.emplace(dir / "git");
        }
        std::optional<S> id;
        EXPECT_NO_THROW(id = f.git.commit(c.message, c.amend, fingerprint)) << c.name;
        use.reset();
        EXPECT_EQ(id.value_or("(none)"), f.repo.head()) << c.name;
        EXPECT_EQ(f.headMessage(), c.message + "\n") << c.name;
    }
}

TEST(StagedPatch, CutsAtTheLimitAndListsSubjects) {
    Fixture f;
    f.repo.write("a.txt", "a\n");
    f.repo.git({"add", "a.txt"});
    // Before the first commit there is no history to list, but the staged file must still appear
    // in the stat.
    auto unborn = f.git.stagedPatch(1000);
    EXPECT_TRUE(unborn.subjects.empty());
    EXPECT_TRUE(contains(unborn.stat, "a.txt"));
    f.repo.commitAll("one");
    f.repo.write("a.txt", "a\n汉字\n");
    f.repo.write("b.txt", "b\n");
    f.repo.git({"add", "a.txt", "b.txt"});
    S whole = f.git.stagedReviewPatch(1 << 20, std::nullopt);
    // Turning core.quotePath off makes git print names outside ASCII as they are; the expected
    // text is taken with that setting.
    EXPECT_EQ(whole, f.repo.git({"-c", "core.quotePath=false", "diff", "--cached", "--unified=2"}));
    // A limit equal to the size cuts nothing, while one byte less drops the last byte and adds the
    // marker. The limit covers the diff alone, so the cut text can be longer than the limit by the
    // marker's 24 bytes.
    EXPECT_EQ(f.git.stagedReviewPatch(static_cast<std::int64_t>(whole.size()), std::nullopt), whole);
    S cut = f.git.stagedReviewPatch(static_cast<std::int64_t>(whole.size()) - 1, std::nullopt);
    EXPECT_EQ(cut, whole.substr(0, whole.size() - 1) + "\n…（diff 已截断）");
    // A cut through a character leaves replacement characters, never broken UTF-8.
    size_t han = whole.find("汉");
    // The character takes three bytes, and this limit keeps the first of them. That lone byte
    // becomes one U+FFFD, written as EF BF BD.
    S mid = f.git.stagedReviewPatch(static_cast<std::int64_t>(han + 1), std::nullopt);
    EXPECT_EQ(mid, whole.substr(0, han) + "\xEF\xBF\xBD" + "\n…（diff 已截断）");
    // The 24 bytes are one for the newline, five for "diff" and its blank, and three for each of
    // the six other characters.
    EXPECT_EQ(S("\n…（diff 已截断）").size(), 24u);

    EXPECT_EQ(f.git.stagedReviewPatch(1 << 20, std::vector<S>{"b.txt"}), f.repo.git({"diff", "--cached", "--unified=2", "--", "b.txt"}));
    // An empty list means no restriction, the same as no list; taken literally, it would give an
    // empty patch.
    EXPECT_EQ(f.git.stagedReviewPatch(1 << 20, std::vector<S>{}), whole) << "an empty list still reads the whole index";
    auto patch = f.git.stagedPatch(1 << 20);
    EXPECT_EQ(patch.subjects, (std::vector<S>{"one"}));
    EXPECT_EQ(patch.patch, whole);
    EXPECT_EQ(patch.stat, f.repo.git({"diff", "--cached", "--stat=120"}));
}

} // namespace
