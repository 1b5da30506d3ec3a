/*
 * Checks what GitProcess hands to git and how it reports the result, mostly by running a shell
 * script in git's place. FakeGit writes that script, GitOverride points the process-wide git path
 * at it, and FAKE_* variables travel to it through the runner's explicit environment. Each run
 * overwrites the recorded arguments and environment, so a test has to read them before its next
 * run. The override is shared state and is declared after the fake, so it is undone before the
 * script's folder object goes away. Where git's own behaviour matters, the tests run the real
 * program on a temporary repository.
 */
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/TovakError.h"

#include "tests/git/GitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tovak;
using namespace tovak::test;

namespace {

// A fake git: writes its arguments (one per line) and environment to files, then prints and exits
// as the test says through FAKE_* variables.
struct FakeGit {
    TempDir dir{"fake-git-"};
    FakeGit() {
        // The record paths are written into the script when it is created, so it does not matter
        // which folder git is started in. Recording comes before any output, so the files are
        // complete even if a run is stopped for printing too much. An unset FAKE_* variable skips
        // its line, and without FAKE_EXIT the script ends with 0.
        writeFile(dir / "git",
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + quote(dir / "args") + "\n"
                  "env > " + quote(dir / "env") + "\n"
                  "[ -n \"$FAKE_STDOUT\" ] && printf '%s' \"$FAKE_STDOUT\"\n"
                  "[ -n \"$FAKE_STDERR\" ] && printf '%s' \"$FAKE_STDERR\" >&2\n"
                  "[ -n \"$FAKE_STDERR_BYTES\" ] && head -c \"$FAKE_STDERR_BYTES\" /dev/zero >&2\n"
                  "[ -n \"$FAKE_STDOUT_BYTES\" ] && head -c \"$FAKE_STDOUT_BYTES\" /dev/zero\n"
                  "exit ${FAKE_EXIT:-0}\n");
        sh("chmod +x " + quote(dir / "git"));
    }
    // Holds the arguments of the latest run only, because the script truncates the file each time.
    // An argument that contains a newline would show up as several entries.
    std::vector<std::string> args() const { return lines(readFile(dir / "args")); }
    std::string env() const { return readFile(dir / "env"); }
    // Each line must end in a newline, as the script's printf writes it. For "a\nb\n" the loop
    // cuts at 1 and 3, and start then reaches 4, the size, which ends it without an extra empty
    // entry. An empty argument is kept as an empty string.
    static std::vector<std::string> lines(const std::string& s) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < s.size()) {
            size_t e = s.find('\n', start);
            out.push_back(s.substr(start, e - start));
            start = e + 1;
        }
        return out;
    }
};

// Matches a whole line. The newline put in front lets the first variable match too, and the one
// after the value keeps "A=1" from matching "A=10".
bool hasVar(const std::string& env, const std::string& line) { return ("\n" + env).find("\n" + line + "\n") != std::string::npos; }

TEST(GitProcess, LeadingOptionsAndEnvironment) {
    FakeGit fake;
    GitOverride use(fake.dir / "git");
    ::setenv("GIT_DIR", "/elsewhere", 1);
    ::setenv("GIT_NOGLOB_PATHSPECS", "1", 1);
    // The base environment is computed once per process, so the variables above are in the
    // process environment before the first runner is made.
    GitProcess runner(fake.dir.path(), {{"GIT_INDEX_FILE", "/explicit"}, {"GIT_GLOB_PATHSPECS", "1"}, {"EXTRA", "x"}});
    // The expected list below also fixes the order: git accepts these global options only before
    // the subcommand.
    runner.run({"log", "-1"});
    EXPECT_EQ(fake.args(), (std::vector<std::string>{"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "color.ui=false", "log", "-1"}));
    std::string env = fake.env();
    // GIT_DIR came from the process environment and must not redirect git to another repository,
    // while a variable passed to the constructor is kept.
    EXPECT_FALSE(hasVar(env, "GIT_DIR=/elsewhere"));
    EXPECT_TRUE(hasVar(env, "GIT_INDEX_FILE=/explicit")) << "an explicit variable reaches git";
    // Searches for the bare name, so the variable is refused with any value. Git rejects literal
    // pathspecs combined with the glob or noglob setting, so both must go, even the one given
    // explicitly.
    EXPECT_EQ(env.find("GIT_GLOB_PATHSPECS"), std::string::npos);
    EXPECT_EQ(env.find("GIT_NOGLOB_PATHSPECS"), std::string::npos);
    EXPECT_TRUE(hasVar(env, "GIT_TERMINAL_PROMPT=0"));
    EXPECT_TRUE(hasVar(env, "GIT_LITERAL_PATHSPECS=1"));
    EXPECT_TRUE(hasVar(env, "GIT_OPTIONAL_LOCKS=0"));
    EXPECT_TRUE(hasVar(env, "EXTRA=x"));

    GitRunOptions glob;
    glob.literalPathspecs = false;
    runner.run({"add", "*.txt"}, glob);
    EXPECT_EQ(fake.env().find("GIT_LITERAL_PATHSPECS"), std::string::npos) << "must be absent, not 0";

    // For a large repository, status loses the leading --no-optional-locks. The list then starts
    // "-c", "core.fsmonitor=false", "-c", "core.untrackedCache=true", which is why the setting is
    // looked up at index 3. With optional locks allowed, status may write its refreshed index
    // back.
    runner.largeRepository = true;
    runner.run({"status"});
    EXPECT_EQ(fake.args()[0], "-c");
    EXPECT_EQ(fake.args()[1], "core.fsmonitor=false") << "never a monitor the repository's settings name";
    EXPECT_EQ(fake.args()[3], "core.untrackedCache=true");
    EXPECT_FALSE(hasVar(fake.env(), "GIT_OPTIONAL_LOCKS=0"));
    // Turning this off brings GIT_OPTIONAL_LOCKS=0 back for status although largeRepository is
    // still set.
    runner.refreshMonitorIndex = false;
    runner.run({"status"});
    EXPECT_TRUE(hasVar(fake.env(), "GIT_OPTIONAL_LOCKS=0"));
    // The log command gets the leading option even with largeRepository on.
    runner.run({"log"});
    EXPECT_EQ(fake.args()[0], "--no-optional-locks");
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_NOGLOB_PATHSPECS");
}

TEST(GitProcess, FailuresMapOntoTovakError) {
    FakeGit fake;
    GitOverride use(fake.dir / "git");
    // Standard error stays empty here, so the message has to come from standard output, with the
    // surrounding blanks trimmed.
    GitProcess runner(fake.dir.path(), {{"FAKE_EXIT", "128"}, {"FAKE_STDOUT", "  fatal on stdout \n"}});
    try {
        runner.run({"x"});
        FAIL();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.kind(), TovakError::Kind::git);
        EXPECT_EQ(e.exitCode(), 128);
        EXPECT_EQ(e.description(), "Git 执行失败（退出码 128）：fatal on stdout");
    }
    // When both streams have text, standard error wins and its final newline is dropped.
    GitProcess both(fake.dir.path(), {{"FAKE_EXIT", "1"}, {"FAKE_STDOUT", "out"}, {"FAKE_STDERR", "err\n"}});
    try {
        both.run({"x"});
        FAIL();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.message(), "err");
    }
    GitRunOptions allow;
    // With failures allowed, the same exit code 1 comes back as a status instead of an exception.
    allow.allowFailure = true;
    EXPECT_EQ(both.run({"x"}, allow).status, 1);
    // One byte more than 2 MiB, that is 2097153 bytes, on standard error. The run must end with
    // outputLimit even though the script itself would exit with 0.
    GitProcess noisy(fake.dir.path(), {{"FAKE_STDERR_BYTES", std::to_string(2 * 1024 * 1024 + 1)}});
    try {
        // The options are filled by position, so this line depends on the order of the members in
        // GitRunOptions.
        noisy.run({"x"}, {std::nullopt, false, true, 1 << 30, 60});
        FAIL();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.kind(), TovakError::Kind::outputLimit);
    }
    // A missing working folder has its own kind, so it is not mistaken for a git that cannot be
    // started.
    GitProcess missing(fake.dir / "gone", {});
    try {
        missing.run({"x"});
        FAIL();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.kind(), TovakError::Kind::projectDirectoryUnavailable);
    }
    // The runner used below was made while the fake was in place. That it now fails to launch
    // shows the path is looked up for each run, not stored at construction.
    GitOverride none("/no/such/git");
    try {
        runner.run({"x"});
        FAIL();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.kind(), TovakError::Kind::processLaunch);
        // ENOENT is 2 on Linux, which is the number written out in the expected text.
        EXPECT_EQ(e.description(), "未能启动 Git（/no/such/git）：" + systemErrorText(ENOENT) + "（2）。Git 命令尚未执行。");
    }
    // Has to run while the override to the missing path is still in scope.
    EXPECT_EQ(GitEnvironment::check().kind(), GitEnvironment::Kind::gitMissing);
}

TEST(GitProcess, MessagesAreUntranslatedWhateverTheLocale) {
    FakeGit fake;
    // Held in an optional so that the override can end in the middle of the test, before real git
    // is needed.
    std::optional<GitOverride> use(std::in_place, fake.dir / "git");
    // Entries in present are compared as whole lines. Entries in absent are prefixes ending in
    // "=", so a variable left behind with an empty value fails as well.
    struct Case {
        const char* name;
        Environment given;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"LC_ALL moves to LANG and takes the categories it overrode along",
         {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"},
          {"LANGUAGE", "zh_CN:en"}},
         {"LANG=zh_CN.UTF-8", "LC_MESSAGES=C"},
         {"LC_ALL=", "LANGUAGE=", "LC_TIME="}},
        {"without LC_ALL every other category stays",
         {{"LANG", "zh_CN.UTF-8"}, {"LC_CTYPE", "zh_CN.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}},
         {"LANG=zh_CN.UTF-8", "LC_CTYPE=zh_CN.UTF-8", "LC_MESSAGES=C"},
         {"LANGUAGE=", "LC_ALL="}},
        {"an empty LC_ALL sets nothing", {{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, {"LANG=zh_CN.UTF-8", "LC_MESSAGES=C"}, {"LC_ALL="}},
    };
    // LC_ALL outranks every LC_* variable, so LC_MESSAGES=C could not take effect beside it. Its
    // value therefore moves to LANG. In the first case LC_TIME=de_DE.UTF-8 had been hidden by
    // LC_ALL and must go too, or it would suddenly apply.
    for (const Case& c : cases) {
        GitProcess runner(fake.dir.path(), c.given);
        // Both modes are tried because largeRepository changes the environment built for status.
        for (bool large : {false, true}) {
            runner.largeRepository = large;
            runner.run({"status"});
            std::string env = "\n" + fake.env();
            for (const std::string& line : c.present) EXPECT_TRUE(hasVar(fake.env(), line)) << c.name << ": " << line;
            for (const std::string& prefix : c.absent) EXPECT_EQ(env.find("\n" + prefix), std::string::npos) << c.name << ": " << prefix;
        }
    }
    // Real git under the users' locale: the English message comes back.
    use.reset();
    TestRepo repo;
    GitProcess chinese(repo.path(), {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}});
    try {
        // The repository has no such name, so git fails, and its message reveals the language it
        // ran in.
        chinese.run({"rev-parse", "--verify", "no-such-branch"});
        FAIL();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.message(), "fatal: Needed a single revision");
    }
}

TEST(GitProcess, ACommandThatChangesTheRepositoryKeepsTheTailOfAFlood) {
    FakeGit fake;
    GitOverride use(fake.dir / "git");
    // Has to equal the runner's own limit for standard error, since the sizes below are compared
    // with it exactly.
    const long long errLimit = 2 * 1024 * 1024;
    // The subcommand alone does not decide the answer: stash push changes the repository and stash
    // list does not, and the same split runs through tag, config and remote. A bare remote only
    // lists.
    struct Case {
        std::vector<std::string> args;
        bool changes;
    } cases[] = {
        {{"add", "--", "a.txt"}, true},
        {{"commit", "--file=-"}, true},
        {{"-c", "core.quotePath=false", "checkout", "-q", "x"}, true},
        {{"stash", "push", "-q"}, true},
        {{"stash", "drop", "stash@{0}"}, true},
        {{"branch", "-D", "--", "x"}, true},
        {{"tag", "--", "v1", "abc"}, true},
        {{"remote", "remove", "--", "origin"}, true},
        {{"config", "--local", "--add", "--", "k", "v"}, true},
        {{"update-ref", "refs/heads/x", "abc"}, true},
        {{"log", "-1"}, false},
        {{"stash", "list", "-z"}, false},
        {{"worktree", "list", "--porcelain"}, false},
        {{"tag", "--points-at", "abc"}, false},
        {{"config", "--get", "core.sshCommand"}, false},
        {{"remote"}, false},
        {{"status", "--porcelain=v2"}, false},
    };
    for (const Case& c : cases) {
        // Labels a failure with the subcommand. With a leading "-c" and its setting, that is the
        // third argument, here "checkout".
        std::string name = c.args.front() == "-c" ? c.args[2] : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(GitProcess::changesRepository(c.args), c.changes) << name;
        // Both streams go over: standard error by 4096 bytes, and standard output by one byte
        // against the 1 MiB limit set below.
        GitProcess flooding(fake.dir.path(), {{"FAKE_STDERR_BYTES", std::to_string(errLimit + 4096)},
                                              {"FAKE_STDOUT_BYTES", std::to_string(1024 * 1024 + 1)}});
        GitRunOptions options;
        options.stdoutLimit = 1024 * 1024;
        // Stopping a command that changes the repository could leave its work half done, so it
        // runs to its end and the output is cut to exactly the limit. A read can be stopped
        // without that risk and reports outputLimit.
        if (c.changes) {
            GitOutput out = flooding.run(c.args, options);
            EXPECT_EQ(out.stderr_.size(), static_cast<size_t>(errLimit)) << name;
            EXPECT_EQ(out.stdout_.size(), static_cast<size_t>(options.stdoutLimit)) << name;
        } else {
            try {
                flooding.run(c.args, options);
                ADD_FAILURE() << name << ": a read is stopped at its limit";
            } catch (const TovakError& e) {
                EXPECT_EQ(e.kind(), TovakError::Kind::outputLimit) << name;
            }
        }
    }
    // A failing command that flooded still fails, with the end of what it said.
    GitProcess failing(fake.dir.path(), {{"FAKE_STDERR_BYTES", std::to_string(errLimit + 1)}, {"FAKE_EXIT", "1"}});
    try {
        failing.run({"add", "x"});
        FAIL();
    } catch (const TovakError& e) {
        // The exit code decides the kind here: git, not outputLimit, although the limit was
        // passed.
        EXPECT_EQ(e.kind(), TovakError::Kind::git);
        EXPECT_EQ(e.exitCode(), 1);
    }
}

TEST(GitProcess, StreamedOutputArrivesInPiecesAndAThrowingReaderEndsTheRun) {
    TestRepo repo;
    for (int i = 0; i < 40; ++i) {
        repo.write("f.txt", std::to_string(i));
        repo.commitAll("commit " + std::to_string(i));
    }
    GitProcess runner(repo.path(), {});
    std::string streamed;
    GitRunOptions options;
    options.stdoutLimit = 10;  // does not apply to a stream
    options.onOutput = [&](std::string_view piece) { streamed += piece; };
    GitOutput out = runner.run({"log", "--format=%H %s"}, options);
    // Pieces given to onOutput are not collected a second time in the result.
    EXPECT_TRUE(out.stdout_.empty());
    EXPECT_EQ(streamed, repo.git({"log", "--format=%H %s"}));

    // The reader's own exception has to reach the caller of run.
    options.onOutput = [](std::string_view) { throw std::runtime_error("enough"); };
    EXPECT_THROW(runner.run({"log", "--format=%H %s"}, options), std::runtime_error);
}

TEST(GitProcess, LiteralPathspecsAgainstRealGit) {
    TestRepo repo;
    repo.write("a.txt", "a");
    repo.write("b.txt", "b");
    // No override is active, so this runner starts the real git.
    GitProcess runner(repo.path(), {});
    // Literal by default: "*.txt" names a file called "*.txt", which does not exist.
    EXPECT_THROW(runner.run({"add", "--", "*.txt"}), TovakError);
    // The refused add must leave nothing staged.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
    GitRunOptions glob;
    glob.literalPathspecs = false;
    // With literal pathspecs off, git expands the pattern itself; no shell is involved, so the
    // quoted "*.txt" arrives unchanged.
    runner.run({"add", "--", "*.txt"}, glob);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\nb.txt\n");
    EXPECT_TRUE(GitEnvironment::check().isReady());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(GitEnvironment::check().text().rfind("git version ", 0), 0u);
}

TEST(TovakError, TextTable) {
    // The expected text covers the full what() string, punctuation and line breaks included. An
    // empty git message still leaves the prefix with its exit code.
    struct Case { TovakError error; std::string text; };
    const Case cases[] = {
        {TovakError::git(128, "fatal: x"), "Git 执行失败（退出码 128）：fatal: x"},
        {TovakError::git(-1, ""), "Git 执行失败（退出码 -1）："},
        {TovakError::unsupported(""), ""},
        {TovakError::unsupported("不行。"), "不行。"},
        {TovakError::projectDirectoryUnavailable("/p", "没有权限。"), "无法打开项目目录：/p\n没有权限。 请重新定位项目文件夹，或将它从项目列表中移除。"},
        {TovakError::processLaunch("/usr/bin/git", "No such file"), "未能启动 Git（/usr/bin/git）：No such file。Git 命令尚未执行。"},
        {TovakError::processIO("断开"), "Git 进程通信异常：断开。操作可能已经完成，请刷新仓库确认。"},
        {TovakError::staleSnapshot(), "仓库或文件已变化，请刷新后重试。"},
        {TovakError::invalidSelection(), "请在当前块中选择至少一行新增或删除内容。"},
        {TovakError::outputLimit(), "Git 输出超过安全显示上限，请使用命令行处理此大文件或大仓库。"},
        {TovakError::timedOut(), "Git 命令超时，请检查进程、钩子或签名提示。"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.error.what()), c.text);
}

} // namespace
