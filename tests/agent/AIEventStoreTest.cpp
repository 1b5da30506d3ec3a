/*
 * Tests an append-only log of agent events, one JSON object per line, together with the rules for
 * naming and locating the files around it. The log tests write lines, some of them torn or cut
 * short, and check that reading from a byte offset returns each complete record and stops before
 * an unfinished one. The other tests cover turning batch ids into folder names, finding a path's
 * work tree and git directory, reducing a path to one relative to that tree, and pulling file
 * names out of patch text. Real repositories, links and processes are used wherever the file
 * system decides the result.
 */
#include "AgentTestHelpers.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/JsonLines.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Unicode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

namespace tovak::test {
namespace {

// Fixes the session and the agent, so two calls with equal arguments give equal events. The tests
// rely on this when they rebuild a line to know its length in bytes.
AIEvent event(double t, AIEvent::Kind kind, std::string batch, std::optional<std::string> path = std::nullopt) {
    return AIEvent(t, kind, "session-1", std::move(batch), std::move(path), std::nullopt, std::nullopt, "claude",
                   std::nullopt);
}

// Uses lstat so that a link is not taken for its target. The mask leaves the permission, set-id
// and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The written form is compared byte for byte, since other readers of the log depend on it. The
// decoding table then shows how tolerant reading is.
TEST(AIEvent, LineFormat) {
    // A quarter is exact in binary, so the time is printed without rounding digits.
    AIEvent withoutPath = event(1700000000.25, AIEvent::Kind::start, "turn-1");
    // The line feed in the prompt must be written as an escape. A raw one would split the record
    // in two, as the log is divided at line feeds.
    withoutPath.prompt = "修一下\n\"引号\" a/b";
    std::string line = withoutPath.toJson().data();
    EXPECT_EQ(line, R"({"agent":"claude","batch":"turn-1","kind":"start","prompt":"修一下\n\"引号\" a/b","session":"session-1","t":1700000000.25})");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(AIEvent::fromJson(*Json::parse(line)), withoutPath);

    struct Case {
        const char* line;
        bool decodes;
    };
    // A null optional field counts as absent, unknown keys are ignored, and an empty batch still
    // decodes at this level although no folder name can be made from it. Kinds are matched with
    // their case, and a wrong type in any of the fields tried here refuses the event, even in the
    // optional path.
    const std::vector<Case> cases = {
        {R"({"t":1,"kind":"edit","session":"s","batch":"b","path":null})", true},
        {R"({"kind":"stop","batch":"b","session":"s","t":2.5,"extra":[1]})", true},
        {R"({"t":1,"kind":"waiting","session":"s","batch":"","message":"等你"})", true},
        {R"({"t":"1","kind":"edit","session":"s","batch":"b"})", false},
        {R"({"t":1,"kind":"Edit","session":"s","batch":"b"})", false},
        {R"({"t":1,"kind":"edit","session":"s"})", false},
        {R"({"t":1,"kind":"edit","session":7,"batch":"b"})", false},
        {R"({"t":1,"kind":"edit","session":"s","batch":"b","path":3})", false},
        {R"([1])", false},
    };
    for (const auto& c : cases) {
        auto decoded = AIEvent::fromJson(*Json::parse(c.line));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.line;
    }
    // Takes the first case by its index, so that line has to stay at the top of the table.
    auto nullPath = AIEvent::fromJson(*Json::parse(cases[0].line));
    ASSERT_TRUE(nullPath);
    EXPECT_FALSE(nullPath->path);
}

// The count of consumed bytes tells a caller where to go on, so it must end just after the last
// line feed and leave an unfinished line for the next read.
TEST(AIEventStore, ParseTakesCompleteLinesOnly) {
    const std::string good1 = R"({"t":1,"kind":"start","session":"s","batch":"b","prompt":"p"})";
    const std::string good2 = R"({"t":2,"kind":"edit","session":"s","batch":"b","path":"a.txt"})";
    struct Case {
        std::string bytes;
        size_t events;
        // SIZE_MAX stands for the whole input and is replaced by the actual size in the
        // comparison.
        size_t consumed;
    };
    // A record without its line feed gives nothing, even when its JSON is complete. In the third
    // case one event is read and good1's length plus 1 is consumed, leaving good2 for later. In
    // the fourth, the blank line, the broken JSON and the unknown kind give no event but are
    // consumed, so a bad line can't block those after it.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {good1, 0, 0},
        {good1 + "\n" + good2, 1, good1.size() + 1},
        {good1 + "\n\n{oops\n" + R"({"t":3,"kind":"nope","session":"s","batch":"b"})" + "\n" + good2 + "\n", 2, SIZE_MAX},
        {"\n\n", 0, 2},
    };
    for (const auto& c : cases) {
        auto parsed = AIEventStore::parse(c.bytes);
        EXPECT_EQ(parsed.events.size(), c.events) << c.bytes;
        EXPECT_EQ(parsed.consumed, c.consumed == SIZE_MAX ? c.bytes.size() : c.consumed) << c.bytes;
    }
    // Again an index into the table: the fourth case must remain the one with the bad lines in the
    // middle.
    auto mixed = AIEventStore::parse(cases[3].bytes);
    ASSERT_EQ(mixed.events.size(), 2u);
    EXPECT_EQ(mixed.events[0].prompt, "p");
    EXPECT_EQ(mixed.events[1].path, "a.txt");
}

// Each step feeds the offset of the previous read into the next one, as a reader that polls the
// log would.
TEST(AIEventStore, ReadsIncrementallyFromAByteOffset) {
    TestRepo repo;
    std::string gitDir = repo / ".git";
    // The repository has no log yet: the first append creates the folder and the file with the
    // private modes checked below.
    AIEventStore::append(event(1, AIEvent::Kind::start, "t1"), gitDir);
    std::string log = AIEventStore::events(gitDir);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(AIEventStore::directory(gitDir)), 0700u);

    // Another writer is half-way through its line.
    std::string second = event(2, AIEvent::Kind::edit, "t1", "a.txt").toJson().data();
    {
        FILE* f = std::fopen(log.c_str(), "a");
        // Ten bytes are a torn start with no line feed, the state a reader may meet while another
        // process is writing.
        std::fwrite(second.data(), 1, 10, f);
        std::fclose(f);
    }
    auto first = AIEventStore::readEvents(gitDir, 0);
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_EQ(first.events[0].batch, "t1");
    std::string firstLine = event(1, AIEvent::Kind::start, "t1").toJson().data();
    // The 1 is the line feed. The offset stops there and not at the end of the file, or the ten
    // torn bytes would be lost to the next read.
    EXPECT_EQ(first.offset, firstLine.size() + 1);

    // Reading again from the same place gives nothing while the line is unfinished.
    EXPECT_TRUE(AIEventStore::readEvents(gitDir, first.offset).events.empty());
    {
        FILE* f = std::fopen(log.c_str(), "a");
        std::fwrite(second.data() + 10, 1, second.size() - 10, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
    // The same offset now gives the whole second line, including the ten bytes that were there
    // before.
    auto next = AIEventStore::readEvents(gitDir, first.offset);
    ASSERT_EQ(next.events.size(), 1u);
    EXPECT_EQ(next.events[0].path, "a.txt");
    EXPECT_EQ(next.offset, std::filesystem::file_size(log));
    EXPECT_TRUE(AIEventStore::readEvents(gitDir, next.offset).events.empty());

    // A log that was replaced by a shorter one is read from its start.
    writeFile(log, firstLine + "\n");
    // The offset lies beyond the end of the shorter file, which is how the replacement shows.
    // Without the restart the reader would wait until the file grew past the old offset.
    auto restarted = AIEventStore::readEvents(gitDir, next.offset);
    EXPECT_EQ(restarted.events.size(), 1u);
    EXPECT_EQ(restarted.offset, firstLine.size() + 1);

    // A line longer than one read's cap is stepped over, not read forever.
    writeFile(log, std::string(300, 'x') + "\n" + firstLine + "\n");
    // With a cap of 100, the first read sees 100 x's and no line feed. It still has to move on by
    // 100, or the next call would read the same bytes again.
    auto step = AIEventStore::readEvents(gitDir, 0, 100);
    EXPECT_TRUE(step.events.empty());
    EXPECT_EQ(step.offset, 100u);
    std::uint64_t offset = step.offset;
    std::vector<AIEvent> found;
    // The offset goes from 100 to 200 and then 300, where the read finds the line feed and the
    // short record after it. Ten rounds are more than needed, so the count of one also shows that
    // later rounds do not return the record again.
    for (int i = 0; i < 10; ++i) {
        auto more = AIEventStore::readEvents(gitDir, offset, 100);
        found.insert(found.end(), more.events.begin(), more.events.end());
        offset = more.offset;
    }
    EXPECT_EQ(found.size(), 1u);
}

// Starts real processes, because threads in one process would not show that appends from separate
// programs keep out of each other's lines.
TEST(AIEventStore, SeveralProcessesAppendingAtOnceLeaveIntactLines) {
    TestRepo repo;
    std::string gitDir = repo / ".git";
    constexpr int writers = 8, perWriter = 150;
    constexpr size_t padding = 6000; // lines well above the pipe atomicity size
    std::string command;
    for (int w = 0; w < writers; ++w) {
        // Each writer gets its own session name, w0 to w7, and the trailing "&" lets it run beside
        // the others.
        command += quote(AGENT_TEST_TOOL) + " append-events " + quote(gitDir) + " " + std::to_string(perWriter) + " w" +
                   std::to_string(w) + " " + std::to_string(padding) + " & ";
    }
    // Keeps the shell alive until the writers have finished, since the log would otherwise be read
    // too early. A bare wait does not pass on their exit status, so a failed writer shows up in
    // the counts below.
    command += "wait";
    shOk(command);
    std::string bytes = tovak::readFile(AIEventStore::events(gitDir));
    auto parsed = AIEventStore::parse(bytes);
    // Nothing is left over, so the log ends with a complete line.
    EXPECT_EQ(parsed.consumed, bytes.size());
    // 8 writers with 150 records each make 1200.
    ASSERT_EQ(parsed.events.size(), static_cast<size_t>(writers * perWriter));
    // A correct total could hide one writer's loss behind another's surplus, so the records are
    // also counted per session.
    std::map<std::string, int> perSession;
    for (const auto& e : parsed.events) {
        ++perSession[e.session];
        // Mixed lines that still happened to parse would carry a prompt of another length.
        EXPECT_EQ(e.prompt->size(), padding);
    }
    for (const auto& [session, count] : perSession) EXPECT_EQ(count, perWriter) << session;
    // Parsing passes over blank and broken lines without a word. An equal number of line feeds
    // proves that there were none.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), writers * perWriter);
}

TEST(AIEventStore, AppendAfterATornLineStartsOnANewLine) {
    TestRepo repo;
    std::string gitDir = repo / ".git";
    std::string log = AIEventStore::events(gitDir);
    ::mkdir(AIEventStore::directory(gitDir).c_str(), 0700);
    // Breaks off inside a key and has no line feed, as after a writer that died in the middle.
    writeFile(log, R"({"t":1,"kind":"start","session":"s","ba)");
    // The append has to notice that the file does not end in a line feed and put one before its
    // own record. Glued to the torn text, the new event would be lost as well.
    AIEventStore::append(event(2, AIEvent::Kind::stop, "t9"), gitDir);
    auto read = AIEventStore::readEvents(gitDir, 0);
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_EQ(read.events[0].batch, "t9");
    // The torn text is left as it was, with the line feed and the new record right behind it.
    EXPECT_NE(tovak::readFile(log).find("\"ba\n{"), std::string::npos);
}

TEST(AIEventStore, ShortWriteIsAnErrorAndTheNextRecordStaysWhole) {
    TempDir dir;
    std::string file = dir / "records.jsonl";
    // Seven characters and a line feed make 8 bytes, so the limit of 28 below leaves room for 20.
    appendJsonLine(file, R"({"n":1})");
    // Room for 20 more bytes: the next 100-byte record is cut by the file size limit.
    auto refused = sh(quote(AGENT_TEST_TOOL) + " append-limited " + quote(file) + " 28 100");
    // The tool reports the failed append by its exit status and names the file in its message.
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find(file), std::string::npos) << refused.err;
    // The bytes that did fit stay in the file: 8 of the first record and 20 of the cut one.
    EXPECT_EQ(std::filesystem::file_size(file), 28u);
    appendJsonLine(file, R"({"n":2})");
    auto lines = readJsonLines(file);
    // The first record, the 20 torn bytes and the new record: the second append put a line feed
    // before its own text.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"n":1})");
    EXPECT_FALSE(Json::parse(lines[1])) << "the torn record is its own, undecodable line";
    EXPECT_EQ(lines[2], R"({"n":2})");
}

// An id becomes one folder name. An id that has to be changed or cut gets a digest of the whole
// id, which keeps apart two ids that look alike after the change.
TEST(AIEventStore, SafeNamesAreOneComponentAndNeverShared) {
    // An underscore and the first 16 hex digits of the SHA-256, 17 bytes in all. That is the 17
    // taken off the byte limit further down.
    auto digest = [](std::string_view id) { return "_" + sha256Hex(id).substr(0, 16); };
    struct Case {
        std::string id;
        std::string name;
    };
    const std::string long200(200, 'x');
    // 120 characters of 3 bytes each are 360 bytes: within the character limit but too long for a
    // file name.
    const std::string chinese120 = [] {
        std::string s;
        for (int i = 0; i < 120; ++i) s += "中";
        return s;
    }();
    // Letters and digits of any script, "-" and "_" stay as they are, and a name made of these
    // within the limits gets no digest. Other characters become one "_" each, counted as a reader
    // sees them, so the emoji with its skin tone gives a single one. A cut name keeps 120 - 17 =
    // 103 characters: 120 x's pass whole, 121 are cut to 103 plus the digest.
    const std::vector<Case> cases = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"turn_1-中文-٣", "turn_1-中文-٣"},
        {"cafe\xCC\x81", "cafe\xCC\x81"}, // a letter with its combining mark is one character
        {"a/b.c d", "a_b_c_d" + digest("a/b.c d")},
        {"..", "__" + digest("..")},
        {"👍🏽x", "_x" + digest("👍🏽x")},
        // Cut to make room for the digest: the whole name keeps to 120 characters.
        {long200, std::string(103, 'x') + digest(long200)},
        {std::string(120, 'x'), std::string(120, 'x')},
        {std::string(121, 'x'), std::string(103, 'x') + digest(std::string(121, 'x'))},
        {"bad\xFF", "bad_" + digest("bad\xFF")},
    };
    for (const auto& c : cases) EXPECT_EQ(AIEventStore::safe(c.id), c.name) << c.id;

    // 120 three-byte characters would pass 255 bytes: cut at the byte cap instead.
    std::string cut = AIEventStore::safe(chinese120);
    // The prefix gets what the byte limit leaves after the 17 bytes of the digest, in whole
    // characters of 3 bytes, so no character is split.
    EXPECT_EQ(cut, graphemePrefix(chinese120, (AIEventStore::maxNameBytes - 17) / 3) + digest(chinese120));
    EXPECT_LE(cut.size(), AIEventStore::maxNameBytes);

    // "a/b" and "a.b" both turn into "a_b" and differ by their digests, while the plain id "a_b"
    // has none. The long pairs differ just in their last character, which is cut away, so the
    // digest has to cover the full id.
    const std::vector<std::pair<std::string, std::string>> distinct = {
        {"a/b", "a.b"},
        {"a/b", "a_b"},
        {"a b", "a_b"},
        {long200 + "1", long200 + "2"},
        {chinese120 + "1", chinese120 + "2"},
    };
    for (const auto& [a, b] : distinct) EXPECT_NE(AIEventStore::safe(a), AIEventStore::safe(b)) << a << " / " << b;

    // An empty id must throw: an empty name would make the batch path point at the folder holding
    // all batches.
    EXPECT_THROW(AIEventStore::safe(""), InvalidBatchIdError);
    EXPECT_THROW(AIEventStore::batch("", "/repo/.git"), InvalidBatchIdError);
    EXPECT_EQ(AIEventStore::batch("a/b", "/repo/.git"), "/repo/.git/tovak/batches/a_b" + digest("a/b"));
    EXPECT_EQ(AIEventStore::events("/repo/.git"), "/repo/.git/tovak/events.jsonl");
    EXPECT_EQ(AIEventStore::errorLog("/repo/.git"), "/repo/.git/tovak/hook-errors.log");

    // Every name is usable as a folder.
    TempDir dir;
    // mkdir also fails on a name that exists already, so this shows as well that no two cases
    // share a folder.
    for (const auto& c : cases) EXPECT_EQ(::mkdir((dir / AIEventStore::safe(c.id)).c_str(), 0700), 0) << c.id;
    EXPECT_EQ(::mkdir((dir / cut).c_str(), 0700), 0);
}

// A batch id is built from names that are already safe and then made safe as a whole: every
// component finds the turn's folder under the id itself only when a safe name is its own.
TEST(AIEventStore, ASafeNameIsItsOwnSafeName) {
    // The difficult ids are those where a replacement moves a character boundary. A mark after a
    // line feed stands alone, but once the line feed has become "_" the mark joins it, and a
    // second pass would count differently.
    std::vector<std::string> ids = {
        "a/b",
        "turn_1-中文-٣",
        std::string(300, 'y'),
        "\n\xE0\xA4\xBF",           // a spacing mark that begins a character of its own after a line feed
        "a\xCC\x81\xCC\x81/x",      // stacked combining marks
        "🇺🇸🇫x",                      // an unpaired regional indicator
        "bad\xFF\xFEtail",
        "codex-01a28b44-9075-7261-8554-e69f137b9b27-" + std::string(100, 'z'),
    };
    std::string chinese;
    // 130 characters with a full stop at every seventh place: 390 bytes that need both replacing
    // and cutting.
    for (int i = 0; i < 130; ++i) chinese += (i % 7 == 0) ? "。" : "中";
    ids.push_back(chinese);
    // Random byte strings drawn from fragments of every kind the rules treat differently.
    const std::vector<std::string> fragments = {"a", "Z", "9", "-", "_", "/", ".", " ", "~", "中", "٣", "\xCC\x81",
                                             "\xE0\xA4\xBF", "\n", "👍", "🏽", "\xF0\x9F\x87\xBA", "\xFF", "é"};
    // A fixed seed gives the same ids on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps around, which this generator relies on.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 400; ++n) {
        std::string id;
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits, as the low bits of such a generator repeat after short cycles. The
        // length is 1 to 160, never 0, because an empty id throws.
        size_t length = 1 + (seed >> 16) % 160;
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Fragments are joined as bytes, so a combining mark or a skin tone may land after
            // anything, including an invalid byte.
            id += fragments[(seed >> 16) % fragments.size()];
        }
        ids.push_back(id);
    }
    for (const auto& id : ids) {
        std::string once = AIEventStore::safe(id);
        // A second pass must change nothing. Otherwise a component given the finished name would
        // look in another folder than one given the id.
        EXPECT_EQ(AIEventStore::safe(once), once) << id;
        EXPECT_LE(once.size(), AIEventStore::maxNameBytes) << id;
        EXPECT_LE(graphemeCount(once), AIEventStore::maxNameCharacters) << id;
        EXPECT_EQ(AIEventStore::batch(once, "/g"), "/g/tovak/batches/" + once);
    }
}

// The search climbs from the given path to the nearest ".git", which is a folder in a main
// repository and a one-line file in a linked worktree.
TEST(AIEventStore, LocateFindsTheWorkTreeAndItsOwnGitDirectory) {
    TestRepo repo;
    repo.write("src/deep/file.txt", "x");
    // The worktree added below checks out a commit, so one has to exist first.
    repo.commitAll();
    // The temporary folder may itself be reached through a link. The expected paths are built from
    // the resolved form so that they can be compared as text.
    std::string root = *resolvedPath(repo.path());
    TempDir other;
    std::string worktree = *resolvedPath(other.path()) + "/wt";
    repo.git({"worktree", "add", "-q", worktree});
    // A folder inside the repository whose ".git" file is not a link to a git directory.
    repo.write("odd/.git", "not a gitdir line\n");
    // A submodule-style relative link.
    repo.write("mod/.git", "gitdir: ../.git/modules/mod\n");
    // The blanks around the path are dropped and ".." is folded, giving /elsewhere/git. That
    // folder does not exist, so the answer comes from the text of the file.
    repo.write("spaced/.git", "gitdir:   /elsewhere/x/../git  \n");

    struct Case {
        std::string from;
        std::optional<AIEventStore::Location> expected;
    };
    // A file that does not exist yet is still located through its parents. The unusable ".git"
    // file in odd ends the search with no result instead of letting it climb to the outer
    // repository, whose log would be the wrong one. The relative link in mod is resolved from the
    // folder that holds it.
    const std::vector<Case> cases = {
        {root + "/src/deep/file.txt", AIEventStore::Location{root, root + "/.git"}},
        {root + "/src/deep/../deep/", AIEventStore::Location{root, root + "/.git"}},
        {root, AIEventStore::Location{root, root + "/.git"}},
        {root + "/src/not-yet/new.txt", AIEventStore::Location{root, root + "/.git"}},
        {worktree, AIEventStore::Location{worktree, root + "/.git/worktrees/wt"}},
        {root + "/odd/sub", std::nullopt},
        {root + "/mod/x.txt", AIEventStore::Location{root + "/mod", root + "/.git/modules/mod"}},
        {root + "/spaced", AIEventStore::Location{root + "/spaced", "/elsewhere/git"}},
        {*resolvedPath(other.path()), std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = AIEventStore::locate(c.from);
        EXPECT_EQ(found.has_value(), c.expected.has_value()) << c.from;
        // Both sides must be present before they are read. A mismatch has already been reported by
        // the line above.
        if (found && c.expected) {
            EXPECT_EQ(found->root, c.expected->root) << c.from;
            EXPECT_EQ(found->gitDir, c.expected->gitDir) << c.from;
        }
    }
    // The worktree's events live in its own git directory, not in the main one.
    auto location = AIEventStore::locate(worktree);
    ASSERT_TRUE(location);
    EXPECT_EQ(AIEventStore::events(location->gitDir), root + "/.git/worktrees/wt/tovak/events.jsonl");
    EXPECT_TRUE(isDirectory(location->gitDir));
}

// Gives the path relative to the root, or nothing when the file must not be recorded. The path may
// be relative to the agent's current folder, absolute, or not existing yet.
TEST(AIEventStore, SafeRelativePathAcceptsOnlyPlainFilesInsideTheWorkTree) {
    TempDir dir;
    // The repository lies one level below the temporary folder, which leaves room for repo2 beside
    // it. That name begins with the same letters, so comparing paths as bare text prefixes would
    // take it for the inside of repo.
    std::string root = *resolvedPath(dir.path()) + "/repo";
    writeFile(root + "/a.txt", "a");
    writeFile(root + "/sub/f.txt", "f");
    writeFile(root + "/.git/config", "");
    writeFile(root + "/elsewhere/secret", "s");
    // Both links lead to places inside the work tree. They are refused for being links, not for
    // where they go.
    ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/a.txt").c_str(), (root + "/linkfile").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    writeFile(*resolvedPath(dir.path()) + "/repo2/a.txt", "");

    struct Case {
        std::string path;
        std::string cwd;
        std::optional<std::string> expected;
    };
    // Dots and doubled slashes are folded first, so "../a.txt" from sub is accepted as a.txt while
    // "../../x" leaves the tree. The root itself, folders, the fifo, anything below a .git at any
    // depth and a path that goes on below a plain file are refused. The last case has its length
    // given so that the zero byte stays in the string: a C call would see just "a".
    const std::vector<Case> cases = {
        {"a.txt", root, "a.txt"},
        {"sub/../a.txt", root, "a.txt"},
        {"../a.txt", root + "/sub", "a.txt"},
        {"./sub//f.txt", root, "sub/f.txt"},
        {root + "/sub/f.txt", "/", "sub/f.txt"},
        {"new/deeper/file.txt", root, "new/deeper/file.txt"},
        {"../../x", root + "/sub", std::nullopt},
        {"../repo2/a.txt", root, std::nullopt},
        {".", root, std::nullopt},
        {root, root, std::nullopt},
        {".git/config", root, std::nullopt},
        {"sub/.git/x", root, std::nullopt},
        {"link/secret", root, std::nullopt},
        {"linkfile", root, std::nullopt},
        {"sub", root, std::nullopt},
        {"a.txt/x", root, std::nullopt},
        {"fifo", root, std::nullopt},
        {"", root, std::nullopt},
        {std::string("a\0b", 3), root, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIEventStore::safeRelativePath(c.path, c.cwd, root), c.expected) << c.path << " from " << c.cwd;
    }
}

// Collects the files named by a patch in order of first mention, without checking that they exist.
TEST(AIEventStore, PatchPaths) {
    struct Case {
        std::string patch;
        std::vector<std::string> paths;
    };
    // In the first case src/a.ts is named twice but listed once, and a move adds its new name
    // after the old one. An empty name is dropped, blanks in a name belong to it, and the carriage
    // return of a Windows line end does not. The marker has to start the line with exact capitals,
    // so the indented and the lower-case lines give nothing.
    const std::vector<Case> cases = {
        {"*** Begin Patch\n*** Add File: new.txt\n+hi\n*** Update File: src/a.ts\n@@\n-x\n+y\n"
         "*** Update File: src/a.ts\n*** Move to: src/b.ts\n*** End Patch\n",
         {"new.txt", "src/a.ts", "src/b.ts"}},
        {"*** Delete File: gone.md\n*** Add File: \n*** Update File:  spaced name \n", {"gone.md", " spaced name "}},
        {"*** Begin Patch\r\n*** Add File: a.txt\r\n+x\r\n*** Add File: b.txt\r\n*** End Patch\r\n", {"a.txt", "b.txt"}},
        {"  *** Add File: indented\n*** add file: lower\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AIEventStore::patchPaths(c.patch), c.paths) << c.patch;
}

} // namespace
} // namespace tovak::test
