/*
 * Checks the records that undo rests on: worktree files and index entries are captured, changed,
 * written back and compared with a second capture. A worktree record holds bytes, a link
 * destination or an on-disk backup, and one with just a path stands for an absent file. Backups
 * and the notes about unfinished temporary files live in one private folder per process, which the
 * tests share, so what one leaves there can disturb another. The last test plays the part of
 * processes that ended early and checks what the cleanup removes and what it must leave alone.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/ProcessIdentity.h"
#include "TovakCore/base/Uuid.h"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tovak;
using namespace tovak::test;

namespace {

// This is 32 * 1024 * 1024 bytes. A file of exactly this size is still held in memory; one byte
// more needs a backup.
constexpr std::int64_t limit = 33554432;

// lstat looks at a link itself instead of its destination. The mask drops the file type and keeps
// the permission bits along with setuid, setgid and sticky.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Names in a folder that a write-back may have left behind.
std::vector<std::string> temporaries(const std::string& folder) {
    // Subfolders are not searched, and a folder that cannot be opened gives an empty list.
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            // rfind with position 0 tests for a prefix, while .tmp- may stand anywhere in the
            // name.
            if (name.rfind(".tovak-", 0) == 0 || name.find(".tmp-") != std::string::npos) out.push_back(name);
        }
        ::closedir(d);
    }
    return out;
}

// Stretches an empty file to size - 1 zero bytes and appends one more, so a size of 10 gives nine
// zeros and the last character. Two files of equal size can thus differ in their final byte alone.
// The size must be at least 1.
void makeSized(const std::string& path, std::int64_t size, char last = 'x') {
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size - 1), 0);
    sh("printf " + std::string(1, last) + " >> " + quote(path));
}

} // namespace

TEST(CapturePaths, RefusalTable) {
    TestRepo repo;
    const std::string root = repo.path();
    repo.write("file.txt", "x");
    // One link stays inside the project and the other leaves it. Both are refused as parents,
    // since what counts is the link and not where it leads.
    repo.run("mkdir -p real/sub && ln -s real linked && ln -s /etc outside");
    // Paths with a .. that climbs to the root or above are refused by their text, before links
    // matter. Missing parents are accepted, because a write can create them, but a parent that is
    // a regular file is not.
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    } cases[] = {
        {"", "路径不在项目内："},
        {"/etc/passwd", "路径不在项目内：/etc/passwd"},
        {"../x", "路径不在项目内：../x"},
        {"a/../../x", "路径不在项目内：a/../../x"},
        {"a/..", "路径不在项目内：a/.."},
        {"./a.txt", ""},
        {"a//b.txt", ""},
        {"real/sub/x", ""},
        {"linked/x", "linked 不是普通文件夹，不能操作其中的文件。"},
        {"outside/passwd", "outside 不是普通文件夹，不能操作其中的文件。"},
        {"real/sub/../../linked/x", "路径不在项目内：real/sub/../../linked/x"},
        {"file.txt/inner", "file.txt 不是普通文件夹，不能操作其中的文件。"},
        {"missing/deeper/x", ""},
    };
    for (const Case& c : cases) {
        // errorText gives the text of what was thrown, or "(no error)" when nothing was.
        std::string got = errorText([&] { checkedFileURL(c.path, root); });
        if (c.error.empty()) {
            EXPECT_EQ(got, "(no error)") << c.path;
            // An accepted path is joined as it was given: ./a.txt becomes root/./a.txt, without
            // being tidied.
            EXPECT_EQ(checkedFileURL(c.path, root), root + "/" + c.path);
        } else {
            EXPECT_EQ(got, c.error) << c.path;
            // Capturing and writing must refuse with the same text as the path check itself, so
            // neither can go round it.
            EXPECT_EQ(errorText([&] { captureWorktreeFile(c.path, root, true); }), c.error) << c.path;
            EXPECT_EQ(errorText([&] { writeWorktreeFile(WorktreeFile(c.path, std::string("data")), root); }), c.error) << c.path;
        }
    }
    // A link itself is captured as a link; nothing is read through it.
    EXPECT_EQ(captureWorktreeFile("linked", root, false), WorktreeFile("linked", std::nullopt, std::nullopt, std::string("real")));
    EXPECT_EQ(pathExists("/etc/passwd"), true);
}

TEST(CapturePaths, AParentSwappedForALinkNeverLeadsOutOfTheProject) {
    TestRepo repo;
    TempDir outside("outside-");
    const std::string root = repo.path();
    repo.write("sub/f", "inside");
    writeFile(outside / "f", "secret");
    writeFile(outside / "victim", "keep");
    ASSERT_EQ(::symlink(outside.path().c_str(), (repo / "swap").c_str()), 0);

    int leaked = 0, captured = 0;
    // The folder sub and the link swap change places while the loop runs. Holding the swapper in
    // an optional allows it to be ended before the outside folder is inspected.
    std::optional<Swapper> swapper(std::in_place, repo / "sub", repo / "swap");
    for (int i = 0; i < 1500; ++i) {
        try {
            WorktreeFile got = captureWorktreeFile("sub/f", root, false);
            if (got.data == std::string("secret")) ++leaked;
            // Successful captures are counted as well, because a run in which each attempt was
            // refused would show nothing about leaks.
            if (got.data == std::string("inside")) ++captured;
        } catch (const std::exception&) {
            // Refused while the link was in place: fine.
        }
        // Each record would leave its own trace outside if it went through the link: a new file, a
        // missing victim or a new link. The two names expected below rule out all three.
        for (const WorktreeFile& record : {WorktreeFile("sub/new", std::string("written"), 0644u), WorktreeFile("sub/victim"),
                                           WorktreeFile("sub/link", std::nullopt, std::nullopt, std::string("x"))}) {
            try {
                writeWorktreeFile(record, root);
            } catch (const std::exception&) {
            }
        }
    }
    swapper.reset();
    EXPECT_EQ(leaked, 0) << "a capture read through the link";
    EXPECT_GT(captured, 0);
    EXPECT_EQ(names(outside.path()), (std::vector<std::string>{"f", "victim"})) << "a write went through the link";
    EXPECT_EQ(test::readFile(outside / "f"), "secret");
}

TEST(CaptureFiles, FormsEqualityAndModes) {
    TestRepo repo;
    const std::string root = repo.path();
    repo.write("exec.sh", "#!/bin/sh\n");
    ::chmod((repo / "exec.sh").c_str(), 0750);
    repo.write("empty", "");
    // Both links lead to the same file, one by a relative and one by an absolute destination.
    repo.run("ln -s exec.sh rel && ln -s \"$PWD/exec.sh\" abs && mkdir folder && mkfifo pipe");

    WorktreeFile exec = captureWorktreeFile("exec.sh", root, false);
    EXPECT_EQ(exec.data, "#!/bin/sh\n");
    EXPECT_EQ(exec.permissions, 0750u);
    EXPECT_EQ(captureWorktreeFile("missing", root, false), WorktreeFile("missing"));
    EXPECT_NE(captureWorktreeFile("empty", root, false), WorktreeFile("empty")) << "an empty file is not an absent one";
    WorktreeFile rel = captureWorktreeFile("rel", root, false);
    WorktreeFile abs = captureWorktreeFile("abs", root, false);
    EXPECT_EQ(rel.linkDestination, "exec.sh");
    EXPECT_FALSE(rel.permissions);
    // Both records get the path x, so the inequality can come from the destination text alone.
    // Links are compared by what they say, not by the file they reach.
    EXPECT_NE(WorktreeFile("x", std::nullopt, std::nullopt, rel.linkDestination),
              WorktreeFile("x", std::nullopt, std::nullopt, abs.linkDestination));
    // The last argument allows a backup, and a folder is still refused: a backup is for large
    // files, not for other kinds of item.
    EXPECT_EQ(errorText([&] { captureWorktreeFile("folder", root, true); }), "folder 不是普通文件，无法撤销。");
    // An ordinary read of a pipe that nobody writes to would wait, so a capture that tried it
    // would hang here instead of reporting its error.
    EXPECT_EQ(errorText([&] { captureWorktreeFile("pipe", root, true); }), "pipe 不是普通文件，无法撤销。");

    // Several paths: one record each, sorted and without duplicates, compared as bytes, so the
    // composed and decomposed spellings of one name are two files.
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    repo.write(nfc, "composed");
    repo.write(nfd, "decomposed");
    // Five paths are asked for and rel appears twice, which leaves four records.
    std::vector<WorktreeFile> all = captureWorktreeFiles({"rel", nfd, "exec.sh", nfc, "rel"}, root, false);
    ASSERT_EQ(all.size(), 4u);
    // The names first differ at the fourth byte, where the decomposed one has e (0x65) and the
    // composed one 0xC3. Bytes compare as unsigned, so the decomposed name sorts first.
    EXPECT_EQ(all[0].path, nfd);
    EXPECT_EQ(all[1].path, nfc);
    EXPECT_EQ(all[1].data, "composed");
    EXPECT_EQ(all[2].path, "exec.sh");
    EXPECT_EQ(all[3].path, "rel");

    // Modes are given exactly, whatever the umask, and survive a write-back.
    for (std::uint32_t mode : {0644u, 0755u, 0600u, 0640u}) {
        // The first pass creates the folder and the file. The later ones replace an existing file,
        // whose earlier mode must not carry over.
        writeWorktreeFile(WorktreeFile("m/mode.txt", std::string("m"), mode), root);
        EXPECT_EQ(modeOf(repo / "m/mode.txt"), mode);
        EXPECT_EQ(captureWorktreeFile("m/mode.txt", root, false).permissions, mode);
    }
    writeWorktreeFile(WorktreeFile("deep/er/new.txt", std::string("n")), root);
    EXPECT_EQ(repo.read("deep/er/new.txt"), "n") << "missing parents are made";
    // The record names no mode, so just the owner's read and write bits are checked.
    EXPECT_EQ(modeOf(repo / "deep/er/new.txt") & 0600, 0600u);
}

TEST(CaptureFiles, WriteBackReplacesInOneStepAndLeavesNoTemporaryItem) {
    TestRepo repo;
    const std::string root = repo.path();
    repo.write("target", "regular");
    // The path goes from file to link and back to file, so each write has to replace an item of
    // another kind.
    writeWorktreeFile(WorktreeFile("target", std::nullopt, std::nullopt, std::string("elsewhere")), root);
    EXPECT_EQ(captureWorktreeFile("target", root, false).linkDestination, "elsewhere");
    writeWorktreeFile(WorktreeFile("target", std::string("back"), 0644u), root);
    EXPECT_EQ(repo.read("target"), "back");

    // Every form written onto a folder that is not empty fails at the rename; nothing is left.
    repo.write("busy/inside", "keep");
    repo.write("big", "");
    // Extending an empty file is a quick way to one byte over the limit, which forces the backup
    // form.
    ASSERT_EQ(::truncate((repo / "big").c_str(), limit + 1), 0);
    WorktreeFile large = captureWorktreeFile("big", root, true);
    ASSERT_TRUE(large.backup);
    for (WorktreeFile record : {WorktreeFile("busy", std::nullopt, std::nullopt, std::string("x")),
                                WorktreeFile("busy", std::string("data"), 0644u), large}) {
        // The large record was captured as big and is aimed at the folder instead. The loop works
        // on copies, so this does not alter the original.
        record.path = "busy";
        // The wording of the rename failure is left open; what matters is that there is an error
        // and that the folder keeps its contents.
        EXPECT_NE(errorText([&] { writeWorktreeFile(record, root); }), "(no error)");
        EXPECT_EQ(repo.read("busy/inside"), "keep");
        // The message after << is evaluated when the check fails, and then the list has a first
        // element.
        EXPECT_TRUE(temporaries(root).empty()) << temporaries(root).front();
    }

    // An absent record removes a file or a link (not what it points at), leaves nothing alone
    // and refuses a folder.
    repo.write("pointed", "stays");
    repo.run("ln -s pointed alink");
    writeWorktreeFile(WorktreeFile("alink"), root);
    EXPECT_FALSE(pathExists(repo / "alink"));
    EXPECT_EQ(repo.read("pointed"), "stays");
    writeWorktreeFile(WorktreeFile("never/there"), root);
    EXPECT_FALSE(pathExists(repo / "never")) << "no folders are made for an absent record";
    EXPECT_EQ(errorText([&] { writeWorktreeFile(WorktreeFile("busy"), root); }), "busy 现在是文件夹，不能把它当作文件移除。");
}

TEST(CaptureFiles, LargeFilesGoToAPrivateBackupFreedWithTheLastHolder) {
    TestRepo repo;
    const std::string root = repo.path();
    makeSized(repo / "exact", limit);
    makeSized(repo / "over", limit + 1);
    ::chmod((repo / "over").c_str(), 0751);

    WorktreeFile exact = captureWorktreeFile("exact", root, false);
    ASSERT_TRUE(exact.data);
    EXPECT_EQ(exact.data->size(), static_cast<size_t>(limit));
    EXPECT_FALSE(exact.backup);
    // Without leave to make a backup, a file over the limit is an error and not a record with its
    // contents missing.
    EXPECT_EQ(errorText([&] { captureWorktreeFile("over", root, false); }), "over 超过 32 MiB，无法记录撤销。");

    // Declared outside the block so that the path can still be checked after the records and the
    // step inside are gone.
    std::string folder;
    {
        WorktreeFile first = captureWorktreeFile("over", root, true);
        ASSERT_TRUE(first.backup);
        EXPECT_FALSE(first.data);
        EXPECT_EQ(first.permissions, 0751u);
        folder = first.backup->directory();
        // Private and on disk: inside the cache folder, never the shared /tmp or the RAM runtime
        // folder, in a folder that names this process.
        const char* cache = std::getenv("XDG_CACHE_HOME");
        // The expected path is built from this variable, so the test needs it to be set.
        ASSERT_TRUE(cache);
        EXPECT_EQ(parentPath(folder), std::string(cache) + "/Tovak/tmp/" + ProcessIdentity::current().text());
        EXPECT_EQ(lastPathComponent(folder).rfind("tovak-undo-", 0), 0u);
        // The prefix has 11 characters and a uuid in text form has 36.
        EXPECT_EQ(lastPathComponent(folder).size(), 11u + 36u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(parentPath(folder)), 0700u);
        EXPECT_EQ(modeOf(parentPath(parentPath(folder))), 0700u);
        EXPECT_EQ(modeOf(first.backup->contentsPath()), 0600u);

        // A second capture of the unchanged file makes a folder of its own instead of sharing the
        // first one.
        WorktreeFile second = captureWorktreeFile("over", root, true);
        EXPECT_NE(second.backup->directory(), folder);
        EXPECT_EQ(first, second) << "backups compare by digest, not by folder";
        EXPECT_NE(first, WorktreeFile(first.path, std::nullopt, first.permissions)) << "with a backup never equals without";
        std::string otherFolder = second.backup->directory();
        // Assigning an empty record releases the one reference to this backup, and its folder is
        // deleted with it.
        second = WorktreeFile();
        EXPECT_FALSE(pathExists(otherFolder)) << "the folder goes with its last holder";

        UndoStep kept = UndoStep::worktree({first});
        // first is moved away and then cleared, so from here on the step is the last holder of the
        // backup.
        WorktreeFile dropped = std::move(first);
        dropped = WorktreeFile();
        EXPECT_TRUE(pathExists(folder)) << "a copy of the step keeps it alive";

        // One changed byte makes the captures unequal; writing the backup back restores the bytes
        // and the mode, and leaves the backup for the next time.
        makeSized(repo / "over", limit + 1, 'y');
        ::chmod((repo / "over").c_str(), 0600);
        const WorktreeFile& recorded = kept.as<UndoStep::Worktree>().files[0];
        EXPECT_NE(captureWorktreeFile("over", root, true), recorded);
        writeWorktreeFile(recorded, root);
        // Written a second time because the first write-back must not use up the backup: the
        // contents are copied out, not moved.
        writeWorktreeFile(recorded, root);
        EXPECT_EQ(captureWorktreeFile("over", root, true), recorded);
        EXPECT_EQ(modeOf(repo / "over"), 0751u);
        EXPECT_TRUE(pathExists(recorded.backup->contentsPath()));
    }
    // The step ended with the block, and the backup folder went with it.
    EXPECT_FALSE(pathExists(folder));

    // The private folder is narrowed when it was opened up, and refused when it is not ours.
    const std::string tmp = safetyTemporaryDirectory();
    ::chmod(tmp.c_str(), 0777);
    EXPECT_EQ(safetyTemporaryDirectory(), tmp);
    EXPECT_EQ(modeOf(tmp), 0700u);
    // Giving a folder to another user needs root, so this part is left out for other accounts.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(tmp.c_str(), 65534, 65534), 0);
        EXPECT_NE(errorText([&] { captureWorktreeFile("over", root, true); }), "(no error)");
        // The folder is shared by the tests of this process, so its owner has to be put back.
        ASSERT_EQ(::chown(tmp.c_str(), 0, 0), 0);
    }
}

TEST(CaptureFiles, JsonFormHasNoBackup) {
    // The length is passed because of the zero byte in the middle: 2 + 1 + 5 = 8. Without it the
    // string would end after hi.
    WorktreeFile file("a/b.txt", std::string("hi\0there", 8), 0644u);
    Json j = file.toJson();
    // JSON has no octal numbers, so mode 0644 appears as 420 (6 * 64 + 4 * 8 + 4). The contents
    // are base64, which carries the zero byte.
    EXPECT_EQ(j.data(), R"({"data":"aGkAdGhlcmU=","path":"a/b.txt","permissions":420})");
    EXPECT_EQ(WorktreeFile::fromJson(j), file);
    WorktreeFile link("l", std::nullopt, std::nullopt, std::string("../x"));
    // Fields without a value are left out and not written as null.
    EXPECT_EQ(link.toJson().data(), R"({"linkDestination":"../x","path":"l"})");
    EXPECT_EQ(WorktreeFile::fromJson(link.toJson()), link);

    TestRepo repo;
    makeSized(repo / "big", limit + 1);
    WorktreeFile large = captureWorktreeFile("big", repo.path(), true);
    // The backup belongs to a folder of the running process, so the JSON form keeps the path and
    // mode and drops the contents. Read back, such a record has neither data nor backup.
    EXPECT_EQ(large.toJson().data(), R"({"path":"big","permissions":420})");
    std::optional<WorktreeFile> back = WorktreeFile::fromJson(large.toJson());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->backup);
    EXPECT_FALSE(back->data);

    // A missing path, a mode given as text and data that is not base64 each make the whole record
    // unreadable, so no half-filled record comes back.
    EXPECT_FALSE(WorktreeFile::fromJson(*Json::parse(R"({"data":"x"})")));
    EXPECT_FALSE(WorktreeFile::fromJson(*Json::parse(R"({"path":"p","permissions":"420"})")));
    EXPECT_FALSE(WorktreeFile::fromJson(*Json::parse(R"({"path":"p","data":"!!"})")));
    // A null field counts as absent, which makes this the record of a missing file.
    EXPECT_EQ(WorktreeFile::fromJson(*Json::parse(R"({"path":"p","data":null})")), WorktreeFile("p"));
}

TEST(CaptureIndex, EntriesIntentToAddAndRestore) {
    // The two object formats have ids of different length, 40 and 64 hex digits, so code that
    // assumed one of them would fail in the other pass.
    for (const char* format : {"", "--object-format=sha256"}) {
        SCOPED_TRACE(format);
        RepoFixture f(format);
        f.repo.write("ita.txt", "");
        f.repo.write("empty.txt", "");
        f.repo.write("dir/one.txt", "1");
        f.repo.write("exec.sh", "x");
        // git add -N enters ita.txt in the index as a file to be added later, without its
        // contents.
        f.repo.run("chmod +x exec.sh && git add empty.txt dir exec.sh && git add -N ita.txt");

        // Of the six paths ita.txt is given twice, so five entries come back, sorted by path. A
        // name that is neither tracked nor present still gets an entry.
        UndoStep step = f.git.captureIndex({"ita.txt", "empty.txt", "dir", "exec.sh", "ita.txt", "nothing"});
        const auto& e = step.as<UndoStep::Index>().entries;
        ASSERT_EQ(e.size(), 5u);
        EXPECT_EQ(e[0].path, "dir");
        EXPECT_FALSE(e[0].mode) << "a folder lists files, not an entry of its own";
        EXPECT_EQ(e[1].path, "empty.txt");
        EXPECT_FALSE(e[1].intentToAdd) << "an ordinary entry of an empty file";
        EXPECT_EQ(e[1].object->size(), std::string(format).empty() ? 40u : 64u);
        EXPECT_TRUE(emptyBlobIds().count(*e[1].object));
        EXPECT_EQ(e[2].mode, "100755");
        EXPECT_EQ(e[3].path, "ita.txt");
        EXPECT_TRUE(e[3].intentToAdd);
        // Both entries carry the id of the empty blob, so the flag is what tells a file marked for
        // adding from a staged empty one.
        EXPECT_EQ(e[3].object, e[1].object);
        EXPECT_EQ(e[4], (IndexSnapshot{"nothing", std::nullopt, std::nullopt, false}));
        EXPECT_NE(e[4], (IndexSnapshot{"nothing", std::nullopt, std::nullopt, true}));

        // Removal lines carry the null id of the repository's format; the entries come back as
        // recorded, the intent-to-add one as such.
        f.git.restoreIndex({{"empty.txt", std::nullopt, std::nullopt, false}, {"ita.txt", std::nullopt, std::nullopt, false},
                            {"exec.sh", std::nullopt, std::nullopt, false}});
        EXPECT_EQ(f.repo.run("git ls-files -- empty.txt ita.txt exec.sh"), "");
        f.git.restoreIndex(e);
        // The repeated path is missing from this request, and the step still equals the first one,
        // since duplicates were dropped there.
        EXPECT_EQ(f.git.captureIndex({"ita.txt", "empty.txt", "dir", "exec.sh", "nothing"}), step);

        // A missing intent-to-add file is refused before the index is touched.
        f.repo.run("git rm -q --cached exec.sh && rm ita.txt");
        std::string before = f.repo.run("git ls-files -s");
        EXPECT_EQ(errorText([&] { f.git.restoreIndex(e); }), "找不到 ita.txt，无法恢复它的预添加状态。");
        // exec.sh was taken out of the index before the call. A restore that started before the
        // check would have brought it back, and this listing would differ.
        EXPECT_EQ(f.repo.run("git ls-files -s"), before);
    }
}

TEST(CaptureIndex, ConflictsRecaptureAndHeadReads) {
    // The fixture starts without a commit here, so HEAD has a branch name but no commit to report.
    RepoFixture f("", false);
    EXPECT_FALSE(f.git.currentHead());
    EXPECT_EQ(f.git.currentBranchRef(), "refs/heads/main");
    f.repo.write("c.txt", "base\n");
    std::string first = f.repo.commitAll("base");
    EXPECT_EQ(f.git.currentHead(), first);
    // Both branches change c.txt from the same base, so the merge stops with a conflict; || true
    // keeps that exit status from failing the setup.
    f.repo.run("git checkout -q -b other && echo other > c.txt && git commit -qam other && git checkout -q main && "
               "echo main > c.txt && git commit -qam main && git merge -q other || true");
    // One conflicted path refuses the whole capture, and no entries are returned for the others.
    EXPECT_EQ(errorText([&] { f.git.captureIndex({"base.txt", "c.txt"}); }), "c.txt 处于冲突状态，无法记录撤销。");
    f.repo.run("git merge --abort && git checkout -q --detach");
    EXPECT_FALSE(f.git.currentBranchRef());

    // Recapture reads files and entries again and hands every other case back as it is.
    f.repo.write("w.txt", "one");
    UndoStep files = f.git.captureWorktree({"w.txt"}, false);
    f.repo.write("w.txt", "two");
    // The group holds a second, empty group, which shows that recapture descends into nested steps
    // and keeps their order.
    UndoStep again = f.git.recapture(UndoStep::group({files, UndoStep::group({})}));
    EXPECT_EQ(again.as<UndoStep::Group>().steps[0].as<UndoStep::Worktree>().files[0].data, "two");
    EXPECT_EQ(again.as<UndoStep::Group>().steps[1], UndoStep::group({}));
    // These steps hold commits and refs instead of file contents, so there is nothing to read
    // again.
    for (const UndoStep& same : {UndoStep::head(first, std::nullopt, std::nullopt), UndoStep::ref("refs/tags/t", std::nullopt, first),
                                 UndoStep::stash(StashUndo::pop(first))}) {
        EXPECT_EQ(f.git.recapture(same), same);
    }
}

TEST(CaptureFiles, ATemporaryCopyIsPrivateUntilItGetsItsMode) {
    TestRepo repo;
    const std::string root = repo.path();
    repo.write("shared.txt", "old");
    ::chmod((repo / "shared.txt").c_str(), 0644);
    // A backup whose contents are a pipe holds the write-back open after the temporary file was
    // made, so its mode can be looked at halfway.
    TempDir folder("pipe-backup-");
    ASSERT_EQ(::mkfifo((folder / "contents").c_str(), 0600), 0);
    WorktreeFile record("shared.txt", std::nullopt, 0644u);
    // The digest is that of the three bytes sent through the pipe further down. The record has no
    // data of its own, so the write-back has to read the backup.
    record.backup = std::make_shared<const WorktreeBackup>(folder.path(), Sha256::digest("new"));
    // Set by the writer thread and read after join, so it needs no lock.
    std::string failure;
    std::thread writer([&] {
        try {
            writeWorktreeFile(record, root);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });

    std::string temporary;
    // Waits up to 2000 * 5 ms, about ten seconds, for the temporary file to appear.
    for (int i = 0; i < 2000 && temporary.empty(); ++i) {
        std::vector<std::string> names = temporaries(root);
        if (!names.empty()) temporary = root + "/" + names.front();
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An ASSERT would return from the test here and destroy the thread while it is still joinable,
    // which ends the whole process. The pipe also still has to be opened to release the writer.
    EXPECT_FALSE(temporary.empty());
    const std::string own = safetyTemporaryDirectory();
    if (!temporary.empty()) {
        EXPECT_EQ(modeOf(temporary), 0600u) << "never readable by others while it is written";
        // Until it is renamed, this process's private folder names it for the next process.
        std::string uuid = lastPathComponent(temporary).substr(7);
        // The note holds the project root, a zero byte and the path inside the project. The same
        // uuid links both names: cutting the 7 characters of .tovak- from the temporary name gives
        // the ending of the pending- file.
        EXPECT_EQ(test::readFile(own + "/pending-" + uuid), root + std::string(1, '\0') + lastPathComponent(temporary));
    }
    // Opening the other end lets the writer go on, and closing it afterwards marks the end of the
    // contents.
    int fd = ::open((folder / "contents").c_str(), O_WRONLY);
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(repo.read("shared.txt"), "new");
    EXPECT_EQ(modeOf(repo / "shared.txt"), 0644u);
    EXPECT_TRUE(temporaries(root).empty());
    EXPECT_EQ(names(own), std::vector<std::string>{}) << "the record goes with the temporary file";
}

TEST(SafetyLeftovers, EndedProcessesLoseTheirFoldersAndTheTemporaryFilesTheyLeftInProjects) {
    const std::string own = safetyTemporaryDirectory();
    const std::string base = parentPath(own);
    // A process that ran and ended, this process's number with another start time (a process
    // before it with the same number), and a running one.
    std::string stat = shOk("cat /proc/$$/stat");
    std::optional<std::uint64_t> ticks = parseStartTicks(stat);
    ASSERT_TRUE(ticks);
    // stol stops at the first character that is not a digit, and the stat line begins with the
    // process number. The shell that printed it has ended by now.
    const ProcessIdentity ended{static_cast<pid_t>(std::stol(stat)), *ticks};
    // The number belongs to a live process, but the start time does not fit, so this identity
    // counts as ended.
    const ProcessIdentity earlier{::getpid(), ProcessIdentity::current().startTicks + 1};
    // The parent process serves as one that is sure to be running besides this one.
    std::optional<ProcessIdentity> running = ProcessIdentity::of(::getppid());
    ASSERT_TRUE(running);
    ASSERT_FALSE(ended.isRunning());
    ASSERT_FALSE(earlier.isRunning());
    ASSERT_TRUE(running->isRunning());
    ASSERT_TRUE(ProcessIdentity::current().isRunning());

    TestRepo repo;
    TempDir outside("outside-");
    const std::string root = repo.path();
    ASSERT_EQ(::symlink(outside.path().c_str(), (repo / "linked").c_str()), 0);
    // One item left in the project, with the process that recorded it and whether the cleanup
    // should take it.
    struct Leftover {
        // Points at the identities declared above, which outlive the list.
        const ProcessIdentity* owner;
        std::string recorded;  // the path in the record
        std::string made;      // what is in the project
        bool link;
        bool goes;
    };
    std::vector<Leftover> leftovers;
    // Builds a fresh temporary name for each item. With recordMatches off, the record names
    // victim.txt in place of that item, so neither of the two may be removed.
    auto add = [&](const ProcessIdentity& owner, const std::string& folder, bool link, bool goes, bool recordMatches = true) {
        std::string name = ".tovak-" + makeUuid();
        std::string made = folder.empty() ? name : folder + "/" + name;
        leftovers.push_back({&owner, recordMatches ? made : (folder.empty() ? "victim.txt" : folder + "/victim.txt"), made, link, goes});
    };
    add(ended, "sub/deeper", false, true);
    add(ended, "", true, true);
    add(earlier, "sub", false, true);
    // The owner is still running and may yet finish its write, so its temporary file has to stay.
    add(*running, "sub", false, false);
    add(ended, "linked", false, false);  // through a link: never followed
    add(ended, "", false, false, false);  // a record whose name does not match: nothing of the user's goes
    repo.write("victim.txt", "mine");
    const std::string unrecorded = ".tovak-" + makeUuid();
    repo.write(unrecorded, "a name like ours without a record");
    for (const Leftover& l : leftovers) {
        std::string folder = joinPath(base, l.owner->text());
        ensurePrivateDirectory(folder);
        std::string uuid = lastPathComponent(l.made).substr(7);
        writeFile(folder + "/pending-" + uuid, root + std::string(1, '\0') + l.recorded);
        // Items under linked are created directly in the outside folder, where the link leads, so
        // that a cleanup following the link would be noticed.
        std::string at = l.made.rfind("linked/", 0) == 0 ? outside / lastPathComponent(l.made) : repo / l.made;
        if (l.link) ASSERT_EQ(::symlink("anything", at.c_str()), 0);
        else writeFile(at, "partial");
    }
    for (const ProcessIdentity* owner : std::initializer_list<const ProcessIdentity*>{&ended, &earlier, &*running}) {
        // Each owner also gets a backup folder, which should go for the two ended identities and
        // stay for the running one.
        writeFile(joinPath(base, owner->text()) + "/tovak-undo-" + makeUuid() + "/contents", "backup");
    }
    writeFile(base + "/tovak-undo-" + makeUuid() + "/contents", "from before folders per process");
    writeFile(base + "/unrelated/keep", "not ours");

    removeLeftoversOfEndedProcesses();

    for (const Leftover& l : leftovers) {
        std::string at = l.made.rfind("linked/", 0) == 0 ? outside / lastPathComponent(l.made) : repo / l.made;
        // Items that must stay are checked along with those that go, so removing too much fails as
        // well.
        EXPECT_EQ(pathExists(at), !l.goes) << l.made;
    }
    EXPECT_EQ(repo.read("victim.txt"), "mine");
    // The folders of both ended identities and the loose tovak-undo- folder are missing from this
    // list. This process has its folder because its path was asked for at the start.
    std::vector<std::string> kept{ProcessIdentity::current().text(), running->text(), "unrelated"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(base), kept);
    EXPECT_EQ(repo.read(unrecorded), "a name like ours without a record");
    // The cleanup leaves folders of running processes and unknown names alone, so the test has to
    // remove these two itself.
    removeTree(joinPath(base, running->text()));
    removeTree(base + "/unrelated");
}
