/*
 * Tests the way from a Codex session id to a transcript: deriving the start date from the id,
 * locating the rollout file under the Codex home, reading it plain or zstd-compressed, and turning
 * its lines into entries. Each stage is tested separately, with files in temporary folders or
 * lines built in memory. The larger tests run a table of cases whose titles or file names appear
 * in the failure messages. Folder lookup depends on the local date, so that test pins the time
 * zone, which is state of the whole process.
 */
#include "AgentTestHelpers.h"

#include "TovakCore/agent/CodexRollout.h"
#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include <zstd.h>

namespace tovak::test {
namespace {

using Kind = ACPTranscript::Kind;
using Entry = ACPTranscript::Entry;

// 2025-03-07 20:00 UTC, which is already 2025-03-08 in Shanghai.
const std::string timeOrderedId = "01957231-7a00-7abc-8def-0123456789ab";

// Pins the process's time zone for one test.
class TimeZone {
public:
    // Copies the old value first, because setenv may invalidate the pointer getenv returned. tzset
    // makes the C library take up the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Runs on an early return from the test as well, so later tests in this process see the zone
    // they started with.
    ~TimeZone() {
        if (previous_) ::setenv("TZ", previous_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means TZ was not set at all, which is restored with unsetenv and differs from TZ set
    // to an empty string.
    std::optional<std::string> previous_;
};

// Returns one complete zstd frame, so joining two results gives a file of two frames.
// ZSTD_compressBound gives room for the worst case; the string is then cut to the size really
// used.
std::string compress(std::string_view bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

TEST(CodexRollout, HomeAndStartDate) {
    EXPECT_EQ(CodexRollout::home({{"CODEX_HOME", "/opt/codex"}}), "/opt/codex");
    // An empty CODEX_HOME counts as unset and falls back to the folder in the user's home.
    EXPECT_EQ(CodexRollout::home({{"CODEX_HOME", ""}}), homeDirectory() + "/.codex");
    EXPECT_EQ(CodexRollout::home({}), homeDirectory() + "/.codex");

    // The first 48 bits of the id are milliseconds since 1970: 0x019572317a00 is 1741377600000,
    // hence 1741377600 seconds.
    EXPECT_EQ(CodexRollout::startDate(timeOrderedId), 1741377600.0);
    // Neither dashes nor letter case matter.
    EXPECT_EQ(CodexRollout::startDate("019572317A007ABC8DEF0123456789AB"), 1741377600.0);
    // The version is the first digit of the third group: 4 here, 7 in the time-ordered id. Other
    // versions carry no such time stamp at the front.
    EXPECT_FALSE(CodexRollout::startDate("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")) << "version 4";
    EXPECT_FALSE(CodexRollout::startDate("0195723-7a00-7abc-8def-0123456789ab")) << "31 characters";
    EXPECT_FALSE(CodexRollout::startDate("0195723g-7a00-7abc-8def-0123456789ab")) << "not hexadecimal";
}

TEST(CodexRollout, LocateSearchesTheDaysAroundTheIdThenTheArchiveThenTheTree) {
    // Sessions are filed by local date. In Shanghai the id falls on 03/08, so the folders 03/07 to
    // 03/09 are searched; in UTC it would be 03/06 to 03/08, and the "day after" case would take
    // the archive instead.
    TimeZone shanghai("Asia/Shanghai");
    // The time in the name is local as well: 20:00 UTC is 04:00 the next day in Shanghai.
    const std::string name = "rollout-2025-03-08T04-00-00-" + timeOrderedId;
    struct Case {
        const char* title;
        std::string id;
        std::vector<std::string> files; // relative to the Codex home
        // Relative to the Codex home like `files`; no value means that nothing may be found.
        std::optional<std::string> expected;
    };
    // Where a case has two matching files, the expected one shows which place is searched first. A
    // file two days off loses to the archive, although the tree walk would find it. An id without
    // a date skips the day folders. In the last case one file has a wrong ending, and the other
    // has an x where the dash before the id belongs.
    const std::vector<Case> cases = {
        {"the day of the id in the pinned zone", timeOrderedId,
         {"sessions/2025/03/08/" + name + ".jsonl", "archived_sessions/" + name + ".jsonl"},
         "sessions/2025/03/08/" + name + ".jsonl"},
        {"the day after (in UTC it would be two days after)", timeOrderedId,
         {"sessions/2025/03/09/" + name + ".jsonl.zst", "archived_sessions/" + name + ".jsonl"},
         "sessions/2025/03/09/" + name + ".jsonl.zst"},
        {"the day before", timeOrderedId,
         {"sessions/2025/03/07/" + name + ".jsonl", "archived_sessions/" + name + ".jsonl"},
         "sessions/2025/03/07/" + name + ".jsonl"},
        {"two days off: the archive first", timeOrderedId,
         {"sessions/2025/03/10/" + name + ".jsonl", "archived_sessions/" + name + ".jsonl"},
         "archived_sessions/" + name + ".jsonl"},
        {"only the tree walk finds it", timeOrderedId, {"sessions/2024/.hidden/deep/" + name + ".jsonl"},
         "sessions/2024/.hidden/deep/" + name + ".jsonl"},
        {"not time-ordered: archive, then tree", "plain-id",
         {"sessions/2025/03/08/rollout-plain-id.jsonl.zst"}, "sessions/2025/03/08/rollout-plain-id.jsonl.zst"},
        {"endings must match exactly", timeOrderedId,
         {"sessions/2025/03/08/" + name + ".jsonl.bak", "sessions/2025/03/08/x" + timeOrderedId + ".jsonl"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so that files of an earlier one cannot be found.
        TempDir home;
        for (const auto& file : c.files) writeFile(home / file, "{}\n");
        auto found = CodexRollout::locate(c.id, home.path());
        if (c.expected) {
            EXPECT_EQ(found, home / *c.expected) << c.title;
        } else {
            EXPECT_FALSE(found) << c.title << ": " << found.value_or("");
        }
    }
    // A home that does not exist means "not found", not an error.
    TempDir empty;
    EXPECT_FALSE(CodexRollout::locate(timeOrderedId, empty / "missing-home"));
}

TEST(CodexRollout, TranscriptFromRolloutLines) {
    // Wraps a payload in the event_msg envelope and ends the line; lines of other types are
    // written out in full in the cases.
    auto line = [](const std::string& payload) { return R"({"type":"event_msg","payload":)" + payload + "}\n"; };
    // Lines naming another thread_id are dropped, while lines without a thread_id are kept.
    const std::string id = "S1";
    struct Case {
        const char* title;
        std::string bytes;
        // Changed files below this folder are shown relative to it; paths outside stay absolute,
        // such as /elsewhere/c.
        std::optional<std::string> root;
        std::vector<Entry> expected;
    };
    // The number in an entry's id counts kept entries of all kinds together, so an empty message
    // or a Reasoning item leaves no gap. One completed item is enough to hide the plain messages,
    // even those before it. For bash -lc the script itself is shown. Long commands are cut to 200
    // characters: "echo " takes 5, which leaves 195 of the 250 z. A single changed file is named,
    // any other number is counted, and the paths come out sorted.
    const std::vector<Case> cases = {
        {"messages, numbered together",
         line(R"({"type":"user_message","message":"fix it"})") + line(R"({"type":"agent_message","message":"done"})") +
             line(R"({"type":"user_message","message":"thanks"})"),
         std::nullopt,
         {{"user-0", Kind::user, "fix it"}, {"agent-1", Kind::agent, "done"}, {"user-2", Kind::user, "thanks"}}},
        {"ignored lines",
         std::string("not json\n[1]\n") + R"({"type":"response_item","payload":{"type":"user_message","message":"x"}})" + "\n" +
             line(R"("text")") + line(R"({"type":"token_count"})") + line(R"({"type":"agent_message","message":5})") +
             line(R"({"type":"user_message","message":"other","thread_id":"S2"})") +
             line(R"({"type":"agent_message","message":"kept","thread_id":"S1"})"),
         std::nullopt,
         {{"agent-0", Kind::agent, "kept"}}},
        {"items win over messages",
         line(R"({"type":"user_message","message":"hidden"})") +
             line(R"({"type":"item_completed","item":{"type":"UserMessage","content":[{"text":"a"},{"type":"image"},{"text":"b"}]}})") +
             line(R"({"type":"item_completed","item":{"type":"AgentMessage","content":[]}})") +
             line(R"({"type":"item_completed","item":{"type":"Reasoning"}})") +
             line(R"({"type":"item_completed","thread_id":"S2","item":{"type":"AgentMessage","content":[{"text":"no"}]}})") +
             line(R"({"type":"item_completed","item":{"type":"AgentMessage","content":[{"text":"yes"}]}})"),
         std::nullopt,
         {{"UserMessage-0", Kind::user, "a\nb"}, {"AgentMessage-1", Kind::agent, "yes"}}},
        {"commands",
         line(R"({"type":"item_completed","item":{"type":"CommandExecution","command":["bash","-lc","git status && ls"]}})") +
             line(R"({"type":"item_completed","item":{"type":"CommandExecution","command":["ls","-la"]}})") +
             line(R"({"type":"item_completed","item":{"type":"CommandExecution","command":["rg",3,"-n","needle"]}})") +
             line(R"({"type":"item_completed","item":{"type":"CommandExecution","command":"ls"}})") +
             line(R"({"type":"item_completed","item":{"type":"CommandExecution","command":["echo",")" + std::string(250, 'z') + R"("]}})"),
         std::nullopt,
         {{"CommandExecution-0", Kind::tool, "运行 git status && ls", "completed", "execute"},
          {"CommandExecution-1", Kind::tool, "运行 ls -la", "completed", "execute"},
          {"CommandExecution-2", Kind::tool, "运行 needle", "completed", "execute"},
          {"CommandExecution-3", Kind::tool, "运行 ", "completed", "execute"},
          {"CommandExecution-4", Kind::tool, "运行 echo " + std::string(195, 'z'), "completed", "execute"}}},
        {"file changes, made relative to the root",
         line(R"({"type":"item_completed","item":{"type":"FileChange","changes":{"/repo/src/b.ts":{},"/repo/a.md":{},"/elsewhere/c":{}}}})") +
             line(R"({"type":"item_completed","item":{"type":"FileChange","changes":{"/repo/one.txt":{}}}})") +
             line(R"({"type":"item_completed","item":{"type":"FileChange"}})"),
         "/repo",
         {{"FileChange-0", Kind::tool, "改了 3 个文件", "completed", "edit", {"/elsewhere/c", "a.md", "src/b.ts"}},
          {"FileChange-1", Kind::tool, "改了 one.txt", "completed", "edit", {"one.txt"}},
          {"FileChange-2", Kind::tool, "改了 0 个文件", "completed", "edit"}}},
        {"tool calls",
         line(R"({"type":"item_completed","item":{"type":"McpToolCall","server":"tovak","tool":"review_status"}})") +
             line(R"({"type":"item_completed","item":{"type":"McpToolCall","tool":"callers"}})") +
             line(R"({"type":"item_completed","item":{"type":"McpToolCall"}})"),
         std::nullopt,
         {{"McpToolCall-0", Kind::tool, "调用 tovak.review_status", "completed", "other"},
          {"McpToolCall-1", Kind::tool, "调用 callers", "completed", "other"},
          {"McpToolCall-2", Kind::tool, "调用 MCP 工具", "completed", "other"}}},
        {"a last line without its line feed counts",
         std::string(R"({"type":"event_msg","payload":{"type":"agent_message","message":"end"}})"), std::nullopt,
         {{"agent-0", Kind::agent, "end"}}},
        {"empty", "", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // The second call serves the failure message and runs only when the comparison fails.
        EXPECT_EQ(CodexRollout::transcript(c.bytes, id, c.root).entries, c.expected)
            << c.title << ": " << CodexRollout::transcript(c.bytes, id, c.root).toJson().data();
    }
}

TEST(CodexRollout, ReadsPlainAndCompressedFilesWithinTheLimit) {
    TempDir dir;
    const std::string text = R"({"type":"event_msg","payload":{"type":"agent_message","message":"hi"}})" "\n";
    writeFile(dir / "a.jsonl", text);
    EXPECT_EQ(CodexRollout::readFile(dir / "a.jsonl"), text);
    // Several frames, as an appending writer leaves them.
    writeFile(dir / "b.jsonl.zst", compress(text) + compress(text));
    // Reading must go on after the first frame ends; otherwise the text would come back only once.
    EXPECT_EQ(CodexRollout::readFile(dir / "b.jsonl.zst"), text + text);

    const std::string frame = compress(text);
    // Without its last three bytes the frame never ends, which must be reported instead of
    // returning the part that could be read.
    writeFile(dir / "cut.jsonl.zst", frame.substr(0, frame.size() - 3));
    writeFile(dir / "junk.jsonl.zst", "this is not zstd");
    // No bytes means no frame at all, so this counts as incomplete and not as an empty record.
    writeFile(dir / "empty.jsonl.zst", "");
    // A small file that inflates past the limit.
    writeFile(dir / "bomb.jsonl.zst", compress(std::string(size_t(3) << 20, '\n')));
    // One byte over the limit, 1048577, to check the exact boundary for plain files.
    writeFile(dir / "large.jsonl", std::string((size_t(1) << 20) + 1, 'x'));
    // The target is readable, as shown above, so the refusal can only come from the link itself.
    ASSERT_EQ(::symlink((dir / "a.jsonl").c_str(), (dir / "link.jsonl").c_str()), 0);
    struct Case {
        const char* name;
        // Only the start is compared; the path that follows is checked separately.
        std::string expectedStart;
    };
    const std::vector<Case> cases = {
        {"cut.jsonl.zst", "Codex 会话记录不完整"},
        {"junk.jsonl.zst", "Codex 会话记录无法解压"},
        {"empty.jsonl.zst", "Codex 会话记录不完整"},
        {"bomb.jsonl.zst", "Codex 会话记录超过 1 MiB"},
        {"large.jsonl", "Codex 会话记录超过 1 MiB"},
        {"missing.jsonl", "Codex 会话记录不存在"},
        {"link.jsonl", "Codex 会话记录不是普通文件"},
    };
    for (const auto& c : cases) {
        try {
            // The limit of 1 MiB applies to the text after decompression: the 3 MiB of line feeds
            // fit in a far smaller file and must still be refused.
            CodexRollout::readFile(dir / c.name, size_t(1) << 20);
            ADD_FAILURE() << c.name << " was read";
        } catch (const CodexRolloutError& e) {
            // rfind with position 0 can match only at the start, so this is a prefix check.
            EXPECT_EQ(std::string(e.what()).rfind(c.expectedStart, 0), 0u) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(dir / c.name), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace tovak::test
