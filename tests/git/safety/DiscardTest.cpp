/*
 * Tests the discarding of work-tree changes, by whole files and by hunks or single lines, together
 * with the undo of each. Whole-file requests carry changes read from the status plus a fingerprint
 * of it, and hunk requests carry a diff; when the repository no longer fits either, the request is
 * stale and must change nothing. A discard returns an UndoStep, which the tests hand to undo
 * before comparing bytes, modes and index entries with the state before. One test runs the discard
 * in a separate process and kills it at random moments, while others step into the git commands to
 * force a late edit or a failure.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/ProcessIdentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

// Handed to posix_spawn, so the tool sees the same environment as this process, including the
// variables that choose its cache folder.
extern char** environ;

using namespace tovak;
using namespace tovak::test;

namespace {

// Uses lstat, so a symbolic link is not followed. The mask drops the file type but keeps the
// set-id and sticky bits; a path that is missing gives 0, because the struct starts out zeroed.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The safety test tool running one operation in a process group of its own, so that killing the
// group also kills the git commands it runs, as a crash or a power cut would.
class ToolRun {
public:
    // Starts the tool and returns without waiting for it. The caller is expected to call waitFor
    // with a limit and then finish, which collects the processes.
    explicit ToolRun(const std::vector<std::string>& arguments) {
        static const std::string tool = TOVAK_BINARY_DIR "/tests/safety-test-tool";
        std::vector<std::string> words{tool};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `words`, which must not change or go away until
        // posix_spawn has returned. The list ends with a null pointer, as an argv must.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its own pid. That keeps
        // this test process out of the group that finish kills.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is dropped; error messages of the tool still reach the test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int spawned = ::posix_spawn(&pid_, tool.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        EXPECT_EQ(spawned, 0);
        // A pidfd becomes readable when the process ends, which gives a wait with a time limit
        // that does not reap the child. The pid therefore stays reserved until finish collects it.
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        EXPECT_GE(pidfd_, 0);
    }
    // Only closes the descriptor. Ending and reaping the processes is the job of finish.
    ~ToolRun() {
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    // Waits for the end of the run, at most `limit`; true when it ended by itself.
    bool waitFor(std::chrono::nanoseconds limit) {
        // Splits the limit into whole seconds and the rest: 1500000000 ns become 1 s and 500000000
        // ns.
        timespec timeout{static_cast<time_t>(limit.count() / 1000000000), static_cast<long>(limit.count() % 1000000000)};
        pollfd p{pidfd_, POLLIN, 0};
        while (true) {
            int n = ::ppoll(&p, 1, &timeout, nullptr);
            // A positive count means the process has ended and 0 means the time ran out. Only a
            // call interrupted by a signal is repeated; other errors count as not ended.
            if (n >= 0 || errno != EINTR) return n > 0;
        }
    }
    // Kills the whole group at once and reaps the tool and every git command of the group (this
    // process is their subreaper); the tool's exit status, or -1 when it was killed.
    int finish(bool kill) {
        // The negative pid addresses the whole group. Killing the tool alone would let a running
        // git command go on writing while the files are being checked.
        if (kill) ::kill(-pid_, SIGKILL);
        // The tool is collected first and by its own pid, so that its status is not mixed up with
        // that of a git command.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        int other = 0;
        // Blocks until no child of the group is left and waitpid fails with an error other than
        // EINTR. After this nothing from the run can still change the repository, so the next
        // round starts from a quiet state.
        while (::waitpid(-pid_, &other, 0) > 0 || errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Also the id of the process group, which is why its negative value is used above.
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

// Every name under `folder`, recursively, that a write-back or a checkout may have left.
void findTemporaries(const std::string& folder, std::vector<std::string>& out) {
    // A folder that cannot be opened adds no names.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // The dot entries would make the recursion endless, and git's own folder is not part of
        // the work tree.
        if (name == "." || name == ".." || name == ".git") continue;
        // rfind with position 0 tests for a prefix. The second prefix is the one git gives to its
        // temporary checkout files.
        if (name.rfind(".tovak-", 0) == 0 || name.rfind(".merge_file_", 0) == 0) out.push_back(folder + "/" + name);
        // The entry's own type is used, so a symbolic link to a folder is not entered.
        if (e->d_type == DT_DIR) findTemporaries(folder + "/" + name, out);
    }
    ::closedir(d);
}

} // namespace

// Times one undisturbed run, then starts 40 more and kills them at random moments within that
// time. After each, a file must hold exactly its old or its new content; mixed or shortened
// content fails. A final run that is not killed must clear the leftovers.
TEST(DiscardFiles, AKillAtAnyMomentLeavesEveryFileWholeOldOrNew) {
    // The git commands of a killed tool come to this process, which reaps them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Subreaping is a setting of the whole process, so it is switched off on every way out,
    // including the early returns of the ASSERT macros.
    struct Unset {
        ~Unset() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } unset;
    RepoFixture f;
    // Old: the edits being discarded (nothing: the file is missing). New: what the discard makes
    // of them (nothing: the file is deleted). Files of some size keep the writes going a while.
    struct File {
        std::string path;
        // No value means that the file does not exist in that state.
        std::optional<std::string> old, fresh;
    };
    std::vector<File> files;
    for (int i = 0; i < 6; ++i) {
        // Old and new differ in length and in letter: for i = 1 the new file is 1572864 times "b"
        // and the old one 1048653 times "B". A partly written file equals neither.
        std::string committed(1536 * 1024, static_cast<char>('a' + i)), edited(1024 * 1024 + 77 * i, static_cast<char>('A' + i));
        files.push_back({"dir" + std::to_string(i % 2) + "/file" + std::to_string(i) + ".bin", edited, committed});
    }
    files.push_back({"deleted.txt", std::nullopt, std::string("tracked, deleted in the work tree\n")});
    files.push_back({"untracked.txt", std::string("new and untracked\n"), std::nullopt});
    for (const File& file : files) {
        // Only files with a new state are committed, so untracked.txt stays unknown to git.
        if (file.fresh) f.repo.write(file.path, *file.fresh);
    }
    f.repo.commitAll("files");
    // Brings the files back to their old state from whatever mix a killed run has left, including
    // removing deleted.txt when it was already restored.
    auto edit = [&] {
        for (const File& file : files) {
            if (file.old) f.repo.write(file.path, *file.old);
            else ::unlink((f.repo / file.path).c_str());
        }
    };
    // Gives a missing file as no value, the same form as in File, so the result can be compared
    // directly with either state.
    auto present = [&](const std::string& path) -> std::optional<std::string> {
        if (!pathExists(f.repo / path)) return std::nullopt;
        return f.repo.read(path);
    };

    // One whole run gives the span within which the kills fall.
    edit();
    // The clock covers starting the process as well, so a kill can also fall before the first
    // write.
    auto started = std::chrono::steady_clock::now();
    ToolRun whole({"discard", f.repo.path()});
    ASSERT_TRUE(whole.waitFor(std::chrono::seconds(60)));
    ASSERT_EQ(whole.finish(false), 0);
    auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    // Proves that a whole run does reach the new state. Without this, a tool that does nothing
    // would pass the old-or-new check in all rounds.
    for (const File& file : files) ASSERT_EQ(present(file.path), file.fresh) << file.path;

    const unsigned seed = std::random_device()();
    // A failure prints the seed, from which the same series of moments can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> moment(0, span.count());
    int killed = 0;
    for (int round = 0; round < 40; ++round) {
        edit();
        ToolRun run({"discard", f.repo.path()});
        bool ended = run.waitFor(std::chrono::nanoseconds(moment(random)));
        // A run that ended before its moment came is only collected, and must then report success.
        int status = run.finish(!ended);
        if (ended) {
            EXPECT_EQ(status, 0);
        } else {
            ++killed;
        }
        for (const File& file : files) {
            std::optional<std::string> now = present(file.path);
            // Two missing values compare equal, so absence passes only for deleted.txt, as its old
            // state, and for untracked.txt, as its new one.
            EXPECT_TRUE(now == file.old || now == file.fresh)
                << "round " << round << ": " << file.path << " is " << (now ? std::to_string(now->size()) + " bytes" : "missing");
        }
        // A lock left behind would make later git commands that write the index fail, in the
        // user's repository as well as in the next round.
        EXPECT_FALSE(pathExists(f.repo / ".git/index.lock")) << "round " << round;
        // Stops at the first bad round, so the report is about the state that broke and not about
        // rounds built on it.
        if (HasFailure()) break;
    }
    // If every run had ended before its moment, the rounds would have shown nothing about kills.
    EXPECT_GT(killed, 0);

    // The next run clears what the killed ones left: their temporary files in the project and
    // their private folders.
    edit();
    ToolRun next({"discard", f.repo.path()});
    ASSERT_TRUE(next.waitFor(std::chrono::seconds(60)));
    EXPECT_EQ(next.finish(false), 0);
    std::vector<std::string> left;
    findTemporaries(f.repo.path(), left);
    EXPECT_TRUE(left.empty()) << left.front();
    // XDG_CACHE_HOME has to be set for this test, since a string cannot be built from a null
    // pointer.
    const std::string cache = std::string(std::getenv("XDG_CACHE_HOME")) + "/Tovak/tmp";
    if (DIR* d = ::opendir(cache.c_str())) {
        while (dirent* e = ::readdir(d)) {
            // Folder names that parse as a process identity belong to that process. One whose
            // owner still runs may stay, as it can be in use; names that do not parse are passed
            // over.
            if (std::optional<ProcessIdentity> owner = ProcessIdentity::parse(e->d_name)) {
                EXPECT_TRUE(owner->isRunning()) << "the folder of an ended run is left: " << e->d_name;
            }
        }
        ::closedir(d);
    }
    // An empty status shows that the tracked files match the index and that the untracked file is
    // gone.
    EXPECT_EQ(f.status(), "");
}

TEST(DiscardFiles, WritesWhatACheckoutOfTheIndexWouldWrite) {
    RepoFixture f;
    // On checkout the smudge filter turns letters to upper case and autocrlf turns LF into CRLF;
    // on add the clean filter goes the other way. Copying the raw index content into the work tree
    // would therefore give other bytes than a checkout.
    f.repo.run("git config core.autocrlf true && git config filter.up.smudge 'tr a-z A-Z' && git config filter.up.clean 'tr A-Z a-z'");
    f.repo.write(".gitattributes", "*.up filter=up\n");
    f.repo.write("crlf.txt", "one\ntwo\n");
    f.repo.write("shout.up", "hello\n");
    f.repo.write("exec.sh", "#!/bin/sh\n");
    f.repo.write("gone/deep/x.txt", "x\n");
    f.repo.run("chmod +x exec.sh && ln -s base.txt link && git add -A && git commit -qm files");
    f.repo.write("crlf.txt", "edited\r\n");
    f.repo.write("shout.up", "EDITED\n");
    // Adds a change of mode only, a link replaced by a plain file, and a file whose parent folders
    // are gone too.
    f.repo.run("chmod -x exec.sh && rm link && echo plain > link && rm -r gone");

    std::vector<FileChange> changes;
    for (const char* path : {"crlf.txt", "shout.up", "exec.sh", "link", "gone/deep/x.txt"}) changes.push_back(f.change(path));
    // The five changes go into one request and come back as one step, so the single undo below
    // reverts them together.
    UndoStep step = f.git.discardFiles(changes, f.fingerprint());
    EXPECT_EQ(f.repo.read("crlf.txt"), "one\r\ntwo\r\n") << "line endings converted as a checkout converts them";
    EXPECT_EQ(f.repo.read("shout.up"), "HELLO\r\n") << "through the smudge filter";
    EXPECT_NE(modeOf(f.repo / "exec.sh") & 0111, 0u) << "the index's mode";
    // The plain file has to be replaced by a link again; writing "base.txt" into it as content
    // would not do.
    EXPECT_EQ(captureWorktreeFile("link", f.repo.path(), false).linkDestination, "base.txt");
    EXPECT_EQ(f.repo.read("gone/deep/x.txt"), "x\r\n") << "missing folders are made";
    EXPECT_EQ(f.status(), "") << "git compares the content of files whose size changed in the checkout";

    f.git.undo(step);
    // The edited bytes come back as they were, with neither filter nor line-ending conversion
    // applied.
    EXPECT_EQ(f.repo.read("crlf.txt"), "edited\r\n");
    EXPECT_EQ(modeOf(f.repo / "exec.sh") & 0111, 0u);
    EXPECT_EQ(f.repo.read("link"), "plain\n");
}

TEST(DiscardFiles, CaseTable) {
    RepoFixture f;
    f.repo.write("mod.txt", "committed\n");
    f.repo.write("del.txt", "deleted later\n");
    f.repo.write("old.txt", "moved\n");
    f.repo.write("staged.txt", "committed\n");
    f.repo.write("idx-old.txt", "renamed in index\n");
    f.repo.commitAll("files");
    f.repo.write("mod.txt", "changed\n");
    f.repo.run("rm del.txt");
    f.repo.write("untracked.sh", "#!/bin/sh\n");
    ::chmod((f.repo / "untracked.sh").c_str(), 0755);
    f.repo.write("ita.txt", "intent\n");
    // An intent-to-add entry puts the path into the index without its content. After the move, git
    // can therefore pair new.txt with the missing old.txt and report a rename in the work tree.
    f.repo.run("git add -N ita.txt && mv old.txt new.txt && git add -N new.txt");
    f.repo.write("staged.txt", "staged only\n");
    // Here the rename itself is staged, and only the line added afterwards is a work-tree change.
    f.repo.run("git add staged.txt && git mv idx-old.txt idx-new.txt && echo more >> idx-new.txt");

    struct Case {
        std::string path;
        std::string code;  // index and work-tree codes the status must give
        // Runs after the discard and before its undo.
        std::function<void()> check;
        bool group;  // an intent-to-add entry makes the step a group
    } cases[] = {
        {"mod.txt", ".M", [&] { EXPECT_EQ(f.repo.read("mod.txt"), "committed\n"); }, false},
        {"del.txt", ".D", [&] { EXPECT_EQ(f.repo.read("del.txt"), "deleted later\n"); }, false},
        {"untracked.sh", "??", [&] { EXPECT_FALSE(pathExists(f.repo / "untracked.sh")); }, false},
        {"ita.txt", ".A",
         [&] {
             EXPECT_FALSE(pathExists(f.repo / "ita.txt"));
             EXPECT_EQ(f.repo.run("git ls-files -- ita.txt"), "") << "the intent-to-add entry left the index";
         },
         true},
        {"new.txt", ".R",
         [&] {
             EXPECT_EQ(f.repo.read("old.txt"), "moved\n") << "the original path comes back from the index";
             EXPECT_FALSE(pathExists(f.repo / "new.txt"));
         },
         true},
        {"idx-new.txt", "RM",
         [&] {
             EXPECT_EQ(f.repo.read("idx-new.txt"), "renamed in index\n");
             EXPECT_FALSE(pathExists(f.repo / "idx-old.txt")) << "the original path of an index rename is left alone";
         },
         false},
    };
    // The rows share one repository, so each undo has to restore it completely before the next row
    // can rely on its expected code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileChange change = f.change(c.path);
        // Confirms the setup first: if git reported another state, the row would test a different
        // case from the one it names.
        ASSERT_EQ(change.indexCode + change.worktreeCode, c.code);
        // A work-tree rename also touches the original path, so that is captured as well. Without
        // a rename the same path is simply given twice.
        UndoStep before = f.git.captureWorktree({c.path, change.originalPath.value_or(c.path)}, false);
        UndoStep indexBefore = f.git.captureIndex({c.path});
        std::string statusBefore = f.status();
        UndoStep step = f.git.discardFiles({change}, f.fingerprint());
        c.check();
        EXPECT_EQ(step.is<UndoStep::Group>(), c.group);
        if (c.group) {
            const auto& members = step.as<UndoStep::Group>().steps;
            ASSERT_EQ(members.size(), 2u);
            // The index part comes before the work-tree part in the group; both are needed to
            // bring the file back as intent-to-add.
            EXPECT_TRUE(members[0].is<UndoStep::Index>());
            EXPECT_TRUE(members[0].as<UndoStep::Index>().entries[0].intentToAdd);
            EXPECT_TRUE(members[1].is<UndoStep::Worktree>());
        }
        f.git.undo(step);
        EXPECT_EQ(f.git.recapture(before), before) << "undo writes the files back, modes included";
        EXPECT_EQ(f.git.captureIndex({c.path}), indexBefore) << "and re-adds intent-to-add entries";
        // The captures cover only the paths of this row; the status would also show a side effect
        // on other files.
        EXPECT_EQ(f.status(), statusBefore);
    }
    // Compares all permission bits and not just the executable one, since an untracked file has no
    // mode in the index to fall back on.
    EXPECT_EQ(modeOf(f.repo / "untracked.sh"), 0755u);

    // Only staged: no work-tree change, so the request is stale and nothing changes.
    std::string statusBefore = f.status();
    EXPECT_EQ(errorKind([&] { f.git.discardFiles({f.change("staged.txt")}, f.fingerprint()); }), TovakError::Kind::staleSnapshot);
    FileChange gone = f.change("mod.txt");
    // Mimics a list that has gone out of date: the fingerprint is current, but the status says the
    // file is modified, not deleted.
    gone.worktreeCode = "D";
    EXPECT_EQ(errorKind([&] { f.git.discardFiles({gone}, f.fingerprint()); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(f.status(), statusBefore);

    // A deleted intent-to-add file must be un-added first.
    f.repo.run("rm ita.txt");
    EXPECT_EQ(errorText([&] { f.git.discardFiles({f.change("ita.txt")}, f.fingerprint()); }),
              "预添加的文件已删除，请先取消预添加。");

    // Nothing asked: an empty worktree step after both checks.
    EXPECT_EQ(f.git.discardFiles({}, f.fingerprint()), UndoStep::worktree({}));
    // An empty request does not skip the comparison of fingerprints.
    EXPECT_EQ(errorKind([&] { f.git.discardFiles({}, "stale"); }), TovakError::Kind::staleSnapshot);
}

TEST(DiscardFiles, ConflictsAndSubmodulesRefuseTheWholeRequest) {
    RepoFixture f;
    f.repo.write("c.txt", "base\n");
    f.repo.write("other.txt", "base\n");
    f.repo.commitAll("c");
    // Both branches change the same line, so the merge stops and leaves c.txt unmerged.
    f.repo.run("git checkout -q -b theirs && echo theirs > c.txt && git commit -qam theirs && git checkout -q main && "
               "echo ours > c.txt && git commit -qam ours && (git merge -q theirs || true)");
    f.repo.write("other.txt", "edited\n");
    std::string before = f.status();
    ASSERT_EQ(f.change("c.txt").indexCode + f.change("c.txt").worktreeCode, "UU");
    // other.txt comes first and could be discarded on its own, so its edit survives only if the
    // whole list is examined before anything is written.
    EXPECT_EQ(errorText([&] { f.git.discardFiles({f.change("other.txt"), f.change("c.txt")}, f.fingerprint()); }),
              "先解决冲突。子模块的改动请在子模块里处理。");
    EXPECT_EQ(f.status(), before);
    EXPECT_EQ(f.repo.read("other.txt"), "edited\n");
    f.repo.run("git merge --abort");

    RepoFixture s;
    // The outer repository records the first commit of sub, and sub then moves on to a second one,
    // which shows as a change of the submodule. The redirection hides git's warning about adding a
    // nested repository.
    s.repo.run("git init -q sub && cd sub && git commit -q --allow-empty -m one && cd .. && git add sub 2>/dev/null && "
               "git commit -qm sub && cd sub && git commit -q --allow-empty -m two");
    FileChange sub = s.change("sub");
    ASSERT_TRUE(sub.isSubmodule());
    EXPECT_EQ(errorText([&] { s.git.discardFiles({sub}, s.fingerprint()); }), "先解决冲突。子模块的改动请在子模块里处理。");
}

TEST(DiscardFiles, AnEditBetweenTheChecksIsStaleAndChangesNothing) {
    RepoFixture f;
    f.repo.write("base.txt", "edited\n");
    f.repo.write("new.txt", "untracked\n");
    // The changes and the fingerprint are taken before the late edit, so the first check finds
    // them valid.
    std::vector<FileChange> files{f.change("base.txt"), f.change("new.txt")};
    std::string fingerprint = f.fingerprint();
    {
        // The second status read of the discard sees an agent's edit made after the captures.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false status \"*)\n"
                           "  n=$(cat \"$WRAP/n\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$WRAP/n\"\n"
                           "  [ $n -eq 2 ] && printf 'agent\\n' >> new.txt ;;\nesac");
        EXPECT_EQ(errorKind([&] { f.git.discardFiles(files, fingerprint); }), TovakError::Kind::staleSnapshot);
    }
    EXPECT_EQ(f.repo.read("base.txt"), "edited\n");
    // The late line is kept: a stale request neither deletes the file nor writes an older copy
    // over it.
    EXPECT_EQ(f.repo.read("new.txt"), "untracked\nagent\n");
}

TEST(DiscardFiles, AFailedRestorePutsEverythingBack) {
    RepoFixture f;
    f.repo.write("base.txt", "edited\n");
    f.repo.write("ita.txt", "intent\n");
    f.repo.write("untracked.txt", "mine\n");
    f.repo.run("git add -N ita.txt");
    // A tracked edit, an intent-to-add file and an untracked one go into one request, so putting
    // things back involves written files, deleted files and an index entry.
    std::vector<FileChange> files{f.change("base.txt"), f.change("ita.txt"), f.change("untracked.txt")};
    std::string before = f.status();
    std::string fingerprint = f.fingerprint();
    {
        // git checks the files out and then reports a failure.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false checkout-index \"*) /usr/bin/git \"$@\"; exit 1 ;; esac");
        // The real checkout runs in full and only the exit status 1 tells of the failure, so files
        // it produced must not be taken as success.
        EXPECT_EQ(errorKind([&] { f.git.discardFiles(files, fingerprint); }), TovakError::Kind::git);
    }
    EXPECT_EQ(f.repo.read("base.txt"), "edited\n");
    EXPECT_EQ(f.repo.read("ita.txt"), "intent\n");
    EXPECT_EQ(f.repo.read("untracked.txt"), "mine\n");
    EXPECT_EQ(f.status(), before) << "the intent-to-add entry is back";
}

TEST(DiscardFiles, LargeFilesAreBackedUp) {
    RepoFixture f;
    f.repo.write("big.bin", "");
    // 33554433 bytes is 32 MiB plus one, the size markResolved refuses to record; a discard has to
    // accept it.
    ASSERT_EQ(::truncate((f.repo / "big.bin").c_str(), 33554433), 0);
    UndoStep step = f.git.discardFiles({f.change("big.bin")}, f.fingerprint());
    EXPECT_FALSE(pathExists(f.repo / "big.bin"));
    // The step refers to a backup for this file, and undo has to bring the full length back from
    // it.
    ASSERT_TRUE(step.as<UndoStep::Worktree>().files[0].backup);
    f.git.undo(step);
    struct stat st {};
    ::stat((f.repo / "big.bin").c_str(), &st);
    EXPECT_EQ(st.st_size, 33554433);
}

TEST(DiscardHunks, HunksLinesAndByteExactUndo) {
    RepoFixture f;
    std::string original;
    // Lines end in CRLF and the last has no line break, so a rewrite that normalizes either would
    // show up in the byte comparisons.
    for (int i = 1; i <= 20; ++i) original += "line " + std::to_string(i) + "\r\n";
    original += "last without newline";
    f.repo.write("text.txt", original);
    ::chmod((f.repo / "text.txt").c_str(), 0755);
    f.repo.commitAll("text");

    std::string edited = original;
    edited.replace(edited.find("line 2\r\n"), 8, "line two\r\nextra\r\n");
    edited.replace(edited.find("line 18\r\n"), 9, "");
    edited += " now";
    f.repo.write("text.txt", edited);
    const std::string exact = f.repo.read("text.txt");

    FileDiff diff = f.git.currentDiff(f.change("text.txt"), ChangeArea::working);
    ASSERT_TRUE(diff.isPartialSupported()) << diff.notice().value_or("");
    ASSERT_EQ(diff.hunks().size(), 2u);

    // A selection of context lines only changes nothing and writes nothing.
    std::set<std::int64_t> context;
    for (const DiffLine& l : diff.hunks()[0].lines) {
        if (l.kind == DiffLineKind::context) context.insert(l.id);
    }
    EXPECT_EQ(errorKind([&] { f.git.discard(diff, diff.hunks()[0].id, context); }), TovakError::Kind::invalidSelection);
    // An unknown hunk id gives the same error as a selection without changes, and again nothing is
    // written.
    EXPECT_EQ(errorKind([&] { f.git.discard(diff, "hunk-999", std::nullopt); }), TovakError::Kind::invalidSelection);
    EXPECT_EQ(f.repo.read("text.txt"), exact);

    // One added line of the first hunk: only that line goes.
    std::set<std::int64_t> extra;
    for (const DiffLine& l : diff.hunks()[0].lines) {
        // The text of a diff line lacks the LF but keeps the CR, hence "extra\r".
        if (l.kind == DiffLineKind::addition && l.text == "extra\r") extra.insert(l.id);
    }
    ASSERT_EQ(extra.size(), 1u);
    UndoStep lineStep = f.git.discard(diff, diff.hunks()[0].id, extra);
    std::string withoutExtra = edited;
    // The replacement "line two" belongs to the same hunk but was not selected, so it has to stay.
    withoutExtra.replace(withoutExtra.find("extra\r\n"), 7, "");
    EXPECT_EQ(f.repo.read("text.txt"), withoutExtra);
    EXPECT_EQ(modeOf(f.repo / "text.txt"), 0755u);

    // The old diff no longer matches the file.
    EXPECT_EQ(errorKind([&] { f.git.discard(diff, diff.hunks()[1].id, std::nullopt); }), TovakError::Kind::staleSnapshot);

    // The whole second hunk, then the undo of both, byte for byte.
    FileDiff fresh = f.git.currentDiff(f.change("text.txt"), ChangeArea::working);
    // Takes its hunk from a new diff, because the first discard changed the file and made the old
    // diff stale.
    UndoStep hunkStep = f.git.discard(fresh, fresh.hunks()[1].id, std::nullopt);
    std::string firstOnly = original;
    firstOnly.replace(firstOnly.find("line 2\r\n"), 8, "line two\r\n");
    EXPECT_EQ(f.repo.read("text.txt"), firstOnly);
    // The steps are undone newest first: this one restores the file as it was after the line
    // discard, the state the older step expects.
    f.git.undo(hunkStep);
    f.git.undo(lineStep);
    EXPECT_EQ(f.repo.read("text.txt"), exact);
    EXPECT_EQ(modeOf(f.repo / "text.txt"), 0755u);

    // The staged area and untracked files are not discarded by hunk.
    f.repo.write("u.txt", "u\n");
    FileDiff untracked = f.git.currentDiff(f.change("u.txt"), ChangeArea::working);
    EXPECT_EQ(errorText([&] { f.git.discard(untracked, "hunk-0", std::nullopt); }), "只能丢弃工作区里已跟踪文件的改动块。");
}

TEST(DiscardHunks, ConvertedAndChangedFilesAreRefusedUntouched) {
    RepoFixture f;
    f.repo.write("crlf.txt", "one\ntwo\nthree\n");
    f.repo.commitAll("lf");
    f.repo.run("git config core.autocrlf true");
    f.repo.write("crlf.txt", "one\r\nTWO\r\nthree\r\n");
    const std::string bytes = f.repo.read("crlf.txt");
    // Git converts the line endings before comparing, so the diff shows only the changed word
    // while the file on disk has CRLF throughout.
    FileDiff diff = f.git.currentDiff(f.change("crlf.txt"), ChangeArea::working);
    ASSERT_TRUE(diff.isPartialSupported()) << diff.notice().value_or("");
    // Hunk text in LF form does not match the bytes on disk, so writing it back could change line
    // endings outside the hunk.
    EXPECT_EQ(errorText([&] { f.git.discard(diff, diff.hunks()[0].id, std::nullopt); }),
              "文件经过换行或过滤器转换，无法安全按块丢弃；请在编辑器里修改。");
    EXPECT_EQ(f.repo.read("crlf.txt"), bytes);
    // Switches the conversion off and resets the file, so the cases below are not refused for the
    // same reason.
    f.repo.run("git config core.autocrlf false && git checkout -- crlf.txt");

    // Not UTF-8 far from the hunk: the diff itself is fine, the file is not.
    std::string invalid = "\xFF\xFE\n";
    // Ten rows keep the invalid bytes out of the context lines around the appended line, so the
    // diff itself holds only valid text.
    for (int i = 0; i < 10; ++i) invalid += "row " + std::to_string(i) + "\n";
    f.repo.write("bin.txt", invalid);
    f.repo.commitAll("bin");
    f.repo.write("bin.txt", invalid + "appended\n");
    FileDiff binary = f.git.currentDiff(f.change("bin.txt"), ChangeArea::working);
    ASSERT_TRUE(binary.isPartialSupported()) << binary.notice().value_or("");
    EXPECT_EQ(errorText([&] { f.git.discard(binary, binary.hunks()[0].id, std::nullopt); }), "文件不是 UTF-8 文本，无法按块丢弃。");
    EXPECT_EQ(f.repo.read("bin.txt"), invalid + "appended\n");

    // The counterpart to the refusals: a plain UTF-8 file without conversion is accepted through
    // the same calls.
    f.repo.write("base.txt", "base\nchanged\n");
    FileDiff edit = f.git.currentDiff(f.change("base.txt"), ChangeArea::working);
    UndoStep step = f.git.discard(edit, edit.hunks()[0].id, std::nullopt);
    EXPECT_EQ(f.repo.read("base.txt"), "base\n");
    // The step holds the complete content from before the discard, not just the removed line.
    EXPECT_EQ(step.as<UndoStep::Worktree>().files[0].data, "base\nchanged\n");
}
