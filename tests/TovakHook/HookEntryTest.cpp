// What every hook run does before its subcommand: the command line, the session key, the touched
// paths, the repository and its events folder, the lock, the shared writers, and the rule that a
// failure never reaches the agent.
#include "HookTestSupport.h"

#include "TovakCore/base/Regex.h"
#include "TovakHook/Hook.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <future>

namespace tovak::test {
namespace {

// Members are set over the defaults, so a test can replace session_id or tool_name as well as add
// cwd and tool_input. The default session s1 is also what names the marker current-s1.
std::string postInput(const Json::Object& members) {
    Json json = Json::object({{"session_id", "s1"}, {"hook_event_name", "PostToolUse"}, {"tool_name", "Edit"}});
    for (const auto& [k, v] : members) json.set(k, v);
    return json.data();
}

// The three runs share one repository, so the later ones also meet a folder and a lock file that
// already exist; the event log must still be absent after each.
TEST(HookEntry, WithoutASubcommandItOnlyPreparesTheEventsFolder) {
    HookRepo repo;
    for (std::string arguments : {std::string(""), std::string("codex"), std::string("unknown --check")}) {
        SCOPED_TRACE(arguments);
        HookResult r = repo.run(arguments, fixture("claude-posttooluse-edit", repo.root));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(modeOf(repo.tovak()), 0700);
        EXPECT_EQ(modeOf(repo.tovak("hook.lock")), 0600);
        EXPECT_FALSE(exists(AIEventStore::events(repo.gitDir)));
    }
}

TEST(HookEntry, SessionKeysAndMarkerNames) {
    const std::string longId(200, 'x');
    struct Case {
        const char* agent;
        std::optional<std::string> sessionId;
        std::string key;
    };
    // A missing and an empty id both become "session", and codex puts its prefix even before that
    // default. For ids that are rewritten the expected key comes from safe() itself; the checks
    // after the loop pin down what safe() returns.
    const Case cases[] = {
        {"", std::string("abc-1"), "abc-1"},
        {"codex", std::string("abc-1"), "codex-abc-1"},
        {"", std::nullopt, "session"},
        {"codex", std::nullopt, "codex-session"},
        {"", std::string(""), "session"},
        {"", std::string("a/b c.d"), AIEventStore::safe("a/b c.d")},
        {"", longId, AIEventStore::safe(longId)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + c.sessionId.value_or("(none)"));
        HookRepo repo;
        Json input = Json::object({{"prompt", "hello"}, {"cwd", repo.root}});
        if (c.sessionId) input.set("session_id", *c.sessionId);
        HookResult r = repo.run(std::string("prompt ") + c.agent, input.data());
        ASSERT_EQ(r.status, 0);
        auto all = events(repo.gitDir);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].session, c.key);
        EXPECT_EQ(all[0].agent, std::string(*c.agent ? c.agent : "claude"));
        EXPECT_TRUE(exists(repo.tovak("current-" + c.key)));
    }
    // What the key keeps of an unusual id: underscores for what cannot name a file, 120
    // characters in all with the digest.
    EXPECT_TRUE(startsWith(AIEventStore::safe("a/b c.d"), "a_b_c_d"));
    // The 103 characters kept and one underscore leave 120 - 103 - 1 = 16 characters for the
    // digest.
    EXPECT_TRUE(startsWith(AIEventStore::safe(longId), std::string(103, 'x') + "_"));
    EXPECT_EQ(AIEventStore::safe(longId).size(), 120u);
}

// An unacceptable path does not drop the event: the edit is still recorded, without a path. That
// goes for files outside the root, places under .git, symbolic links, folders and the root itself.
TEST(HookEntry, TouchedPathsAreSafeRepositoryPaths) {
    HookRepo repo;
    repo.repo.write("sub/inner.txt", "x\n");
    TempDir outside;
    writeFile(outside / "o.txt", "o\n");
    // This link points to a file inside the repository and is refused all the same; linkdir below
    // tests a link in the middle of a path, one that leads outside.
    ASSERT_EQ(::symlink((repo.root + "/a.txt").c_str(), (repo.root + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (repo.root + "/linkdir").c_str()), 0);
    struct Case {
        std::string filePath;
        std::string cwd;
        std::optional<std::string> path; // the edit event's path
    };
    // Relative paths are resolved against the cwd of the input, so ../a.txt from sub becomes
    // a.txt. new/file.txt is accepted although it does not exist.
    const Case cases[] = {
        {repo.root + "/a.txt", repo.root, "a.txt"},
        {"a.txt", repo.root, "a.txt"},
        {"../a.txt", repo.root + "/sub", "a.txt"},
        {"sub/../sub/inner.txt", repo.root, "sub/inner.txt"},
        {repo.root + "/new/file.txt", repo.root, "new/file.txt"},
        {outside / "o.txt", repo.root, std::nullopt},
        {repo.root + "/.git/config", repo.root, std::nullopt},
        {repo.root + "/sub/.git/x", repo.root, std::nullopt},
        {repo.root + "/link.txt", repo.root, std::nullopt},
        {repo.root + "/linkdir/o.txt", repo.root, std::nullopt},
        {repo.root + "/sub", repo.root, std::nullopt},
        {repo.root, repo.root, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filePath);
        ::unlink(AIEventStore::events(repo.gitDir).c_str());
        HookResult r = repo.run("post", postInput({{"cwd", c.cwd}, {"tool_input", Json::object({{"file_path", c.filePath}})}}));
        ASSERT_EQ(r.status, 0);
        auto all = events(repo.gitDir);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().kind, AIEvent::Kind::edit);
        EXPECT_EQ(all.back().path, c.path);
    }
    // notebook_path is read only when file_path is not a string; a patch names each file once.
    ::unlink(AIEventStore::events(repo.gitDir).c_str());
    repo.run("post", postInput({{"cwd", repo.root},
                                {"tool_name", "NotebookEdit"},
                                {"tool_input", Json::object({{"file_path", 3}, {"notebook_path", "nb.ipynb"}})}}));
    repo.run("post codex", postInput({{"cwd", repo.root},
                                      {"tool_name", "apply_patch"},
                                      {"tool_input", Json::object({{"command",
                                                                    "*** Begin Patch\n*** Update File: sub/inner.txt\n@@\n"
                                                                    "*** Update File: a.txt\n*** Update File: sub/inner.txt\n"
                                                                    "*** End Patch\n"}})}}));
    std::vector<std::string> paths;
    for (const auto& e : events(repo.gitDir)) {
        if (e.kind == AIEvent::Kind::edit && e.path) paths.push_back(*e.path);
    }
    // The patch names sub/inner.txt, a.txt and sub/inner.txt again; a.txt is recorded ahead
    // although the patch names it second. nb.ipynb leads because its run came first.
    EXPECT_EQ(paths, (std::vector<std::string>{"nb.ipynb", "a.txt", "sub/inner.txt"}));
}

TEST(HookEntry, ALinkedWorktreeKeepsItsOwnEvents) {
    HookRepo repo;
    TempDir parent;
    std::string worktree = parent / "wt";
    repo.repo.git({"worktree", "add", "-q", worktree});
    writeFile(worktree + "/a.txt", "changed\n");
    HookResult r = runHook("post", postInput({{"cwd", worktree}, {"tool_input", Json::object({{"file_path", "a.txt"}})}}),
                           worktree);
    ASSERT_EQ(r.status, 0);
    // Git keeps a linked worktree's private folder under worktrees in the main git directory, here
    // named after the last part of its path. The log belongs there, and the main one must stay
    // absent.
    std::string ownGitDir = repo.gitDir + "/worktrees/wt";
    auto own = events(ownGitDir);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].path, std::optional<std::string>("a.txt"));
    EXPECT_FALSE(exists(AIEventStore::events(repo.gitDir)));
}

// Each case breaks one thing ahead of the first run, then five subcommands meet the same broken
// repository. Only the marker case still records events: a marker that cannot be written does not
// stop the log.
TEST(HookEntry, EveryFailureExitsZeroAndPrintsNothing) {
    struct Case {
        const char* name;
        std::function<void(HookRepo&)> setUp;
        bool writesEvents;
    };
    const Case cases[] = {
        {"events folder is a file", [](HookRepo& r) { writeFile(r.tovak(), "not a folder"); }, false},
        {"hook.lock is a folder", [](HookRepo& r) { ::mkdir(r.tovak().c_str(), 0700); ::mkdir(r.tovak("hook.lock").c_str(), 0700); }, false},
        {".git names no git directory", [](HookRepo& r) {
             r.repo.run("rm -rf .git && printf 'gitdir: /nonexistent/place\\n' > .git");
         }, false},
        {".git file is not a gitdir file", [](HookRepo& r) { r.repo.run("rm -rf .git && printf 'junk' > .git"); }, false},
        {"event log is a folder", [](HookRepo& r) {
             ::mkdir(r.tovak().c_str(), 0700);
             ::mkdir(AIEventStore::events(r.gitDir).c_str(), 0700);
         }, false},
        {"marker is a folder", [](HookRepo& r) {
             ::mkdir(r.tovak().c_str(), 0700);
             ::mkdir(r.tovak("current-s1").c_str(), 0700);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRepo repo;
        c.setUp(repo);
        for (const char* sub : {"prompt", "pre", "post", "stop --check", "notify"}) {
            SCOPED_TRACE(sub);
            // One input carries what the different subcommands read. The session stays s1, which
            // is why the folder current-s1 stands in the way of the marker.
            HookResult r = repo.run(sub, postInput({{"cwd", repo.root},
                                                    {"prompt", "p"},
                                                    {"hook_event_name", "Stop"},
                                                    {"tool_input", Json::object({{"file_path", "a.txt"}})}}));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(!events(repo.gitDir).empty(), c.writesEvents);
        EXPECT_FALSE(exists("/nonexistent/place"));
    }
}

TEST(HookEntry, OutsideEveryRepositoryNothingIsWritten) {
    TempDir folder;
    for (const char* sub : {"prompt", "pre", "post", "stop", "notify", ""}) {
        HookResult r = runHook(sub, postInput({{"cwd", folder.path()}, {"tool_input", Json::object({{"file_path", "x"}})}}),
                               folder.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
    }
    DIR* dir = ::opendir(folder.path().c_str());
    int count = 0;
    while (dirent* e = ::readdir(dir)) count += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(dir);
    EXPECT_EQ(count, 0);
}

TEST(HookEntry, InputThatIsNoObjectRunsWithTheDefaults) {
    HookRepo repo;
    for (std::string input : {std::string("not json"), std::string(""), std::string("[1,2]"), std::string("\"x\"")}) {
        SCOPED_TRACE(input);
        ::unlink(AIEventStore::events(repo.gitDir).c_str());
        ::unlink(repo.tovak("current-session").c_str());
        // The log and the default session's marker were removed first, so each run begins like a
        // first one and records its start. The input names no session or tool, hence the default
        // key and an event without a tool.
        HookResult r = repo.run("pre", input); // run in the repository's root: the process's folder
        ASSERT_EQ(r.status, 0);
        auto all = events(repo.gitDir);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].kind, AIEvent::Kind::start);
        EXPECT_EQ(all[0].session, "session");
        EXPECT_EQ(all[0].tool, std::nullopt);
    }
}

// The blocked run must be seen waiting in the kernel's lock table before the lock is let go.
bool blockedOn(const std::string& lockFile) {
    struct stat st;
    if (::stat(lockFile.c_str(), &st) != 0) return false;
    // In /proc/locks the inode follows a colon and is followed by a space. Keeping both in the
    // search text stops inode 123 from matching inside 5123 or 1234.
    std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // The arrow marks a waiting request; the holder's own line has none, so the lock taken by
        // the test itself does not count.
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(HookEntry, RunsOfOneRepositoryWaitForTheLock) {
    HookRepo repo;
    ::mkdir(repo.tovak().c_str(), 0700);
    // O_CREAT makes the file but not its folder, which is why the folder is made first. flock
    // belongs to the open file description, so this one shuts out a separate opening of the same
    // file.
    int fd = ::open(repo.tovak("hook.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // launch::async forces a thread of its own: a deferred run would start only at get(), after
    // the lock is released, and would not be seen waiting.
    auto run = std::async(std::launch::async, [&] { return repo.run("post", fixture("claude-posttooluse-edit", repo.root)); });
    ASSERT_TRUE(eventually([&] { return blockedOn(repo.tovak("hook.lock")); })) << "the hook never waited for the lock";
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_FALSE(exists(AIEventStore::events(repo.gitDir))) << "nothing is written before the lock is held";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    HookResult r = run.get();
    EXPECT_EQ(r.status, 0);
    auto all = events(repo.gitDir);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].path, std::optional<std::string>("a.txt"));
}

TEST(HookEntry, ConcurrentRunsNeverInterleave) {
    HookRepo repo;
    std::vector<std::future<HookResult>> runs;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop goes on changing it. repo is shared by reference
        // and outlives the runs, which are waited for below.
        runs.push_back(std::async(std::launch::async, [&repo, i] {
            return repo.run("post", postInput({{"cwd", repo.root},
                                               {"session_id", "s" + std::to_string(i)},
                                               {"tool_input", Json::object({{"file_path", "a.txt"}})}}));
        }));
    }
    for (auto& r : runs) EXPECT_EQ(r.get().status, 0);
    auto all = events(repo.gitDir);
    // Eight runs, each a new session with a start and an edit, give 16 events. Which session comes
    // first is left open, so the loop below compares only within the pairs 0 and 1, 2 and 3, and
    // so on.
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(lines(AIEventStore::events(repo.gitDir)).size(), 16u) << "every line is one whole event";
    // Each session's start comes right before its edit: the second run waited for the first.
    for (size_t i = 0; i < all.size(); i += 2) {
        EXPECT_EQ(all[i].kind, AIEvent::Kind::start);
        EXPECT_EQ(all[i + 1].kind, AIEvent::Kind::edit);
        EXPECT_EQ(all[i].session, all[i + 1].session);
    }
}

TEST(HookEntry, AShortWriteIsCutOffTheLogAndNoted) {
    HookRepo repo;
    HookResult first = repo.run("prompt", fixture("claude-userpromptsubmit", repo.root));
    ASSERT_EQ(first.status, 0);
    std::string log = AIEventStore::events(repo.gitDir);
    // Pad the log to just under 1024 bytes with whole lines, so the next event crosses a file-size
    // limit of 1024 bytes (ulimit counts 512-byte blocks) and is written only in part.
    std::string before = readFile(log);
    // The padding length below is an unsigned subtraction, so a log that is already too long would
    // wrap it round to a huge number.
    ASSERT_LT(before.size(), 900u);
    AIEvent pad(1, AIEvent::Kind::waiting, "pad", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::string());
    std::string line = pad.toJson().data();
    // line is the pad event with an empty message, its fixed cost; each p adds one byte, and the
    // last 1 is the line break. With a log of 300 bytes and a line of 100, 619 letters make 300 +
    // 100 + 619 + 1 = 1020.
    pad.message = std::string(1020 - before.size() - line.size() - 1, 'p');
    std::ofstream(log, std::ios::app) << pad.toJson().data() << "\n";
    before = readFile(log);
    ASSERT_EQ(before.size(), 1020u);

    // Four bytes are left up to the limit of 1024, so the event cannot fit. The limit applies to
    // each file by itself, which leaves room for the short error log, and it is set for this run
    // alone.
    HookResult r = repo.run("post", fixture("claude-posttooluse-edit", repo.root), "ulimit -f 2; ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(readFile(log), before) << "the torn line is cut away";
    auto errors = lines(AIEventStore::errorLog(repo.gitDir));
    ASSERT_EQ(errors.size(), 1u) << readFile(AIEventStore::errorLog(repo.gitDir));
    EXPECT_NE(errors[0].find(" 没能记下这次钩子的事件："), std::string::npos) << errors[0];
    EXPECT_EQ(modeOf(AIEventStore::errorLog(repo.gitDir)), 0600);

    // With room again, the next event lands as a whole line after the untouched ones.
    ASSERT_EQ(repo.run("post", fixture("claude-posttooluse-edit", repo.root)).status, 0);
    auto all = events(repo.gitDir);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].path, std::optional<std::string>("a.txt"));
}

TEST(HookEntry, TheErrorLogLineFormat) {
    // The fraction .75 is cut off, not rounded up to the next second.
    EXPECT_EQ(hook::errorLine(1735689600.75, "没能保存 a.txt 改之前的内容，这个文件不能整批撤回", "文件太大"),
              "2025-01-01T00:00:00Z 没能保存 a.txt 改之前的内容，这个文件不能整批撤回：文件太大\n");
    // A description over several lines still makes one line of the log.
    EXPECT_EQ(hook::errorLine(1735689600, "消息", "写入文件失败：/x\r\nInput/output error\n"),
              "2025-01-01T00:00:00Z 消息：写入文件失败：/x Input/output error \n");
    HookRepo repo;
    ::mkdir(repo.tovak().c_str(), 0700);
    hook::logHookError("消息", std::string_view("原因"), repo.gitDir);
    hook::logHookError("第二条", std::string_view("再一个"), repo.gitDir);
    auto written = lines(AIEventStore::errorLog(repo.gitDir));
    ASSERT_EQ(written.size(), 2u);
    // logHookError stamps the current time, so only the shape of the stamp can be checked. The
    // anchors make sure that nothing else is on the line.
    Regex format(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 消息：原因$)");
    EXPECT_TRUE(format.contains(written[0])) << written[0];
    EXPECT_EQ(modeOf(AIEventStore::errorLog(repo.gitDir)), 0600);
}

TEST(HookEntry, ShellPatchesAreRecognised) {
    struct Case {
        const char* command;
        bool patch;
    };
    // apply_patch must stand as a word of its own with the heredoc after it, with or without
    // blanks between. In the cat row the heredoc comes ahead of the word, so it does not count.
    const Case cases[] = {
        {"apply_patch <<'PATCH'\n*** Begin Patch\n*** End Patch\nPATCH\n", true},
        {"apply_patch<<EOF\nx\nEOF", true},
        {"cd sub && apply_patch\t<<'EOF'\nx\nEOF", true},
        {"echo apply_patch", false},
        {"my_apply_patch <<EOF", false},
        {"apply_patches <<EOF", false},
        {"cat <<EOF | apply_patch", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hook::isShellPatch(c.command), c.patch) << c.command;
}

} // namespace
} // namespace tovak::test
