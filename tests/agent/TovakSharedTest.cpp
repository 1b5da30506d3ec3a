/*
 * Pins down the JSON format, locations, permissions and decoding rules of the records kept in the
 * tovak folder of a git directory. Whole documents go out through write or writeDocument and come
 * back through read; logs grow by appendRecord and come back through lines, with readJsonLines
 * giving the raw text. Golden strings fix the exact bytes, and tables of JSON texts fix what is
 * accepted. Tests that touch the disk build their own temporary folder, so they share no state.
 */
#include "AgentTestHelpers.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/JsonLines.h"
#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace tovak::test {
namespace {

mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

timespec modificationTime(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// The golden bytes in GoldenDocuments are written out for exactly these values, so a change here
// needs the same change there. The slash in the path and the Chinese body show that slashes stay
// unescaped and other scripts stay raw UTF-8.
SharedComment sampleComment() {
    return {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "src/a b/x.ts", 3, 4, {"+let a = 1", "-let a = 2"},
            "别用 var，改成 const/let", false};
}

TEST(TovakShared, FileLocations) {
    EXPECT_EQ(TovakShared::comments("/r/.git"), "/r/.git/tovak/comments.json");
    EXPECT_EQ(TovakShared::replies("/r/.git"), "/r/.git/tovak/comment-replies.jsonl");
    EXPECT_EQ(TovakShared::status("/r/.git"), "/r/.git/tovak/review-status.json");
    EXPECT_EQ(TovakShared::decisions("/r/.git"), "/r/.git/tovak/decisions.jsonl");
    EXPECT_EQ(TovakShared::reasons("/r/.git"), "/r/.git/tovak/decision-reasons.jsonl");
    EXPECT_EQ(TovakShared::appState("/home/u/.config/Tovak"), "/home/u/.config/Tovak/app.json");
    // Set equality makes the list exhaustive: a new name in appWrittenFiles fails here until it is
    // added. The replies file has a location above but must stay out of this set.
    EXPECT_EQ(TovakShared::appWrittenFiles(),
              (std::set<std::string>{"comments.json", "review-status.json", "decisions.jsonl", "decision-reasons.jsonl",
                                     "note-log.jsonl", "learning.json"}));
    EXPECT_EQ(TovakShared::appWrittenFiles().count("comment-replies.jsonl"), 0u);
}

// The result of write tells whether the file was touched: true at first, false when the encoded
// bytes equal those on disk, true again once a field differs.
TEST(TovakShared, WriteLeavesEqualBytesAloneAndReplacesOthersAtomically) {
    TestRepo repo;
    std::string gitDir = repo / ".git";
    std::string path = TovakShared::comments(gitDir);
    std::vector<SharedComment> comments = {sampleComment()};
    EXPECT_TRUE(TovakShared::write(comments, path));
    EXPECT_EQ(modeOf(AIEventStore::directory(gitDir)), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    // Moves access and modification time to a fixed past second. Otherwise a needless rewrite
    // could fall within the same second as the first write and slip past the tv_sec check.
    timespec old[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    std::string before = tovak::readFile(path);
    EXPECT_FALSE(TovakShared::write(comments, path));
    EXPECT_EQ(tovak::readFile(path), before);
    EXPECT_EQ(modificationTime(path).tv_sec, 1500000000) << "an unchanged document keeps its time";

    comments[0].outdated = true;
    EXPECT_TRUE(TovakShared::write(comments, path));
    EXPECT_NE(modificationTime(path).tv_sec, 1500000000);
    EXPECT_EQ(TovakShared::read<std::vector<SharedComment>>(path), comments);
    // No temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(AIEventStore::directory(gitDir))) ++entries;
    EXPECT_EQ(entries, 1u);
}

// Documents have sorted keys, two-space indentation, a blank on both sides of the colon and no
// final line feed. Comparing whole strings catches a change in any of these, even one that would
// still parse to the same values.
TEST(TovakShared, GoldenDocuments) {
    struct Case {
        const char* name;
        Json value;
        std::string bytes;
    };
    SharedReviewStatus full;
    full.branch = "main";
    // The flags after the path are staged, working and untracked, whereas the output sorts them as
    // staged, untracked, working. So the second file, with its last flag set, is written with
    // "untracked" : true.
    full.files = {{"a.txt", true, false, false}, {"new/b.md", false, false, true}};
    full.remaining = 7;
    full.latestBatch = SharedReviewStatus::Batch{"T1", "改 README", {"README.md"}, true};
    // Left at its defaults: the empty file list is still written as [], while the unset branch,
    // remaining and latestBatch leave no key at all.
    SharedReviewStatus filesOnly;
    SharedAppState app{"local.tovak.app", "/usr/lib/tovak", "/home/u/src/repo"};
    const std::vector<Case> cases = {
        {"comments", TovakShared::encode(std::vector<SharedComment>{sampleComment()}),
         "[\n"
         "  {\n"
         "    \"body\" : \"别用 var，改成 const/let\",\n"
         "    \"excerpt\" : [\n"
         "      \"+let a = 1\",\n"
         "      \"-let a = 2\"\n"
         "    ],\n"
         "    \"firstLine\" : 3,\n"
         "    \"id\" : \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\n"
         "    \"lastLine\" : 4,\n"
         "    \"outdated\" : false,\n"
         "    \"path\" : \"src/a b/x.ts\"\n"
         "  }\n"
         "]"},
        {"status", full.toJson(),
         "{\n"
         "  \"branch\" : \"main\",\n"
         "  \"files\" : [\n"
         "    {\n"
         "      \"path\" : \"a.txt\",\n"
         "      \"staged\" : true,\n"
         "      \"untracked\" : false,\n"
         "      \"working\" : false\n"
         "    },\n"
         "    {\n"
         "      \"path\" : \"new/b.md\",\n"
         "      \"staged\" : false,\n"
         "      \"untracked\" : true,\n"
         "      \"working\" : false\n"
         "    }\n"
         "  ],\n"
         "  \"latestBatch\" : {\n"
         "    \"finished\" : true,\n"
         "    \"id\" : \"T1\",\n"
         "    \"paths\" : [\n"
         "      \"README.md\"\n"
         "    ],\n"
         "    \"prompt\" : \"改 README\"\n"
         "  },\n"
         "  \"remaining\" : 7\n"
         "}"},
        {"status with files only", filesOnly.toJson(), "{\n  \"files\" : []\n}"},
        {"app state", app.toJson(),
         "{\n"
         "  \"appPath\" : \"/usr/lib/tovak\",\n"
         "  \"bundleID\" : \"local.tovak.app\",\n"
         "  \"repository\" : \"/home/u/src/repo\"\n"
         "}"},
        {"empty app state", SharedAppState{}.toJson(), "{}"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The case name doubles as the file name, and the reads after the loop open three of these
        // files by it.
        std::string path = dir / c.name;
        TovakShared::writeDocument(c.value, path);
        EXPECT_EQ(tovak::readFile(path), c.bytes) << c.name;
    }
    EXPECT_EQ(TovakShared::read<SharedReviewStatus>(dir / "status"), full);
    EXPECT_EQ(TovakShared::read<SharedReviewStatus>(dir / "status with files only"), filesOnly);
    EXPECT_EQ(TovakShared::read<SharedAppState>(dir / "empty app state"), SharedAppState{});
}

// Log records are compact, with sorted keys and a line feed after each. An unset batch is left
// out, and a whole-second time such as 1700000001 gets no decimal point.
TEST(TovakShared, GoldenLines) {
    ReviewDecision decision{1700000000.5, "a.txt", ReviewDecision::Action::reject, ReviewDecision::Scope::lines, 2, 1,
                            false,        {"+x", "-y"}, std::nullopt};
    ReviewDecision withBatch = decision;
    withBatch.action = ReviewDecision::Action::accept;
    withBatch.scope = ReviewDecision::Scope::file;
    withBatch.batch = "T1";
    const std::vector<std::pair<Json, std::string>> cases = {
        {decision.toJson(),
         R"({"action":"reject","added":2,"commentOnly":false,"path":"a.txt","preview":["+x","-y"],"removed":1,"scope":"lines","t":1700000000.5})"},
        {withBatch.toJson(),
         R"({"action":"accept","added":2,"batch":"T1","commentOnly":false,"path":"a.txt","preview":["+x","-y"],"removed":1,"scope":"file","t":1700000000.5})"},
        {CommentReply{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "改成了 const", 1700000001}.toJson(),
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","note":"改成了 const","t":1700000001})"},
        {DecisionReason{1700000000.5, "a.txt", "太冒险"}.toJson(), R"({"path":"a.txt","reason":"太冒险","t":1700000000.5})"},
    };
    TempDir dir;
    std::string path = dir / "tovak/decisions.jsonl";
    std::string expected;
    for (const auto& [value, line] : cases) {
        TovakShared::appendRecord(value, path);
        expected += line + "\n";
    }
    EXPECT_EQ(tovak::readFile(path), expected);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir / "tovak"), 0700u);
    // This log mixes three kinds of record, and lines drops what does not decode as the requested
    // type. Of its four lines two are decisions and one has a reason field, hence the results of
    // two and one.
    EXPECT_EQ(TovakShared::lines<ReviewDecision>(path), (std::vector<ReviewDecision>{decision, withBatch}));
    EXPECT_EQ(TovakShared::lines<DecisionReason>(path).size(), 1u);
}

TEST(TovakShared, RecordsDecodeStrictly) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // The second argument just carries the type. The parse result is dereferenced unchecked, so
    // each case must be valid JSON; what varies is whether fromJson accepts the fields.
    auto decodes = [](const Case& c, auto type) {
        using T = decltype(type);
        return T::fromJson(*Json::parse(c.json)).has_value();
    };
    // A null batch and an unknown key are accepted. The rejected cases each break one rule: enum
    // names are case-sensitive and closed, commentOnly and preview are required, added must be a
    // whole number, 1 is not a boolean, and a quoted number is not a time.
    const std::vector<Case> decisions = {
        {R"({"t":1,"path":"a","action":"accept","scope":"hunk","added":1,"removed":0,"commentOnly":true,"preview":[]})", true},
        {R"({"t":1,"path":"a","action":"accept","scope":"hunk","added":1,"removed":0,"commentOnly":true,"preview":[],"batch":null,"x":1})", true},
        {R"({"t":1,"path":"a","action":"Accept","scope":"hunk","added":1,"removed":0,"commentOnly":true,"preview":[]})", false},
        {R"({"t":1,"path":"a","action":"accept","scope":"block","added":1,"removed":0,"commentOnly":true,"preview":[]})", false},
        {R"({"t":1,"path":"a","action":"accept","scope":"hunk","added":1,"removed":0,"preview":[]})", false},
        {R"({"t":1,"path":"a","action":"accept","scope":"hunk","added":1,"removed":0,"commentOnly":true})", false},
        {R"({"t":1,"path":"a","action":"accept","scope":"hunk","added":1.5,"removed":0,"commentOnly":true,"preview":[]})", false},
        {R"({"t":1,"path":"a","action":"accept","scope":"hunk","added":1,"removed":0,"commentOnly":1,"preview":[]})", false},
        {R"({"t":"1","path":"a","action":"accept","scope":"hunk","added":1,"removed":0,"commentOnly":true,"preview":[]})", false},
    };
    for (const auto& c : decisions) EXPECT_EQ(decodes(c, ReviewDecision{}), c.decodes) << c.json;
    const std::vector<Case> comments = {
        {R"({"id":"X","path":"a","firstLine":1,"lastLine":1,"excerpt":["+a"],"body":"b","outdated":false})", true},
        {R"({"id":"X","path":"a","firstLine":1,"lastLine":1,"excerpt":["+a"],"body":"b"})", false},
        {R"({"id":"X","path":"a","firstLine":1,"lastLine":1,"excerpt":[1],"body":"b","outdated":false})", false},
        {R"({"id":"X","path":null,"firstLine":1,"lastLine":1,"excerpt":[],"body":"b","outdated":false})", false},
    };
    for (const auto& c : comments) EXPECT_EQ(decodes(c, SharedComment{}), c.decodes) << c.json;
    // At the top level files is the one required key, but nested objects are strict: an element
    // without untracked or a batch without finished rejects the whole status. Optional keys may be
    // null, yet a wrong type such as "3" for remaining still fails.
    const std::vector<Case> statuses = {
        {R"({"files":[]})", true},
        {R"({"files":[],"latestBatch":{"id":"T","prompt":null,"paths":[],"finished":false},"remaining":null})", true},
        {R"({"files":[{"path":"a","staged":true,"working":false}]})", false},
        {R"({"files":[],"latestBatch":{"id":"T","paths":[]}})", false},
        {R"({"branch":"main"})", false},
        {R"({"files":[],"remaining":"3"})", false},
    };
    for (const auto& c : statuses) EXPECT_EQ(decodes(c, SharedReviewStatus{}), c.decodes) << c.json;
    // Index 1 is the status with a null prompt, so that case must stay second. Null decodes to an
    // unset prompt, and encoding it again omits the key.
    auto nullPrompt = SharedReviewStatus::fromJson(*Json::parse(statuses[1].json));
    ASSERT_TRUE(nullPrompt && nullPrompt->latestBatch);
    EXPECT_FALSE(nullPrompt->latestBatch->prompt);
    EXPECT_EQ(nullPrompt->latestBatch->toJson().find("prompt"), nullptr);
    EXPECT_TRUE(SharedAppState::fromJson(*Json::parse("{}")));
    EXPECT_FALSE(SharedAppState::fromJson(*Json::parse(R"({"repository":1})")));
    EXPECT_FALSE(CommentReply::fromJson(*Json::parse(R"({"id":"X","note":"n"})")));
    EXPECT_FALSE(DecisionReason::fromJson(*Json::parse(R"({"t":1,"path":"a"})")));
}

// A line counts once its line feed is there, so a half-appended record is not read. The limit
// selects the last complete, non-blank lines before decoding, so a broken line uses up a place
// although it yields no record.
TEST(TovakShared, LinesReadOnlyCompleteLinesAndTheLimitCountsLines) {
    TempDir dir;
    auto reply = [](int n) { return R"({"id":"c)" + std::to_string(n) + R"(","note":"n","t":1})"; };
    struct Case {
        const char* name;
        std::string content;
        std::optional<size_t> limit;
        std::vector<std::string> ids;
    };
    // With limit 2 the chosen lines are {broken and c5, which gives c5 alone. With limit 5 the
    // broken line is one of the five, which gives four ids.
    const std::string five = reply(1) + "\n" + reply(2) + "\n" + reply(3) + "\n{broken\n" + reply(5) + "\n";
    const std::vector<Case> cases = {
        {"empty", "", std::nullopt, {}},
        {"no line feed", reply(1), std::nullopt, {}},
        {"blank line between", reply(1) + "\n\n" + reply(2) + "\n", std::nullopt, {"c1", "c2"}},
        {"last line unfinished", reply(1) + "\n\n" + reply(2), std::nullopt, {"c1"}},
        {"limit 2 over a bad fourth line", five, 2, {"c5"}},
        {"limit 0", five, 0, {}},
        {"limit 5", five, 5, {"c1", "c2", "c3", "c5"}},
        {"limit 9", five, 9, {"c1", "c2", "c3", "c5"}},
        {"limit skips blank lines", reply(1) + "\n" + reply(2) + "\n\n\n" + reply(3) + "\n" + reply(4), 2, {"c2", "c3"}},
    };
    for (const auto& c : cases) {
        std::string path = dir / c.name;
        writeFile(path, c.content);
        std::vector<std::string> ids;
        for (const auto& r : TovakShared::lines<CommentReply>(path, c.limit)) ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    EXPECT_TRUE(TovakShared::lines<CommentReply>(dir / "absent").empty());
    EXPECT_FALSE(TovakShared::read<SharedAppState>(dir / "absent"));
    writeFile(dir / "invalid.json", "{\"bundleID\":");
    EXPECT_FALSE(TovakShared::read<SharedAppState>(dir / "invalid.json"));
    // The second element has a numeric id and lacks the other fields. Where lines would skip such
    // a record, read gives up the whole array.
    writeFile(dir / "one-bad.json", "[" + sampleComment().toJson().data() + ",{\"id\":1}]");
    EXPECT_FALSE(TovakShared::read<std::vector<SharedComment>>(dir / "one-bad.json")) << "one bad element spoils the array";
}

TEST(TovakShared, TailOfALongFileMatchesTheWholeRead) {
    // Lines of varied length, blank and broken ones among them, crossing the reader's chunks.
    TempDir dir;
    std::string path = dir / "decisions.jsonl";
    std::string content;
    // Pad lengths range from 0 to 299, for about a megabyte in total. Multiples of 211, 29 of them
    // from 0 to 5908, add a broken line each, so 6029 complete non-blank lines result; the blank
    // ones at multiples of 97 do not count.
    for (int i = 0; i < 6000; ++i) {
        if (i % 97 == 0) content += "\n";
        if (i % 211 == 0) content += "{broken " + std::string(static_cast<size_t>(i % 50), 'b') + "\n";
        content += R"({"n":)" + std::to_string(i) + R"(,"pad":")" + std::string(static_cast<size_t>(i * 37 % 300), 'p') +
                   "\"}\n";
    }
    content += R"({"n":"unfinished")";
    writeFile(path, content);
    std::vector<std::string> whole;
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        // For a blank line end equals start, and it is skipped. Broken lines stay, because
        // readJsonLines returns text without judging it.
        if (end > start) whole.push_back(content.substr(start, end - start));
    }
    // 6027 and 6028 stop two lines and one line short of the full 6029. For 100000 the min keeps
    // the iterator from moving before the beginning.
    for (size_t limit : {1, 2, 50, 999, 5999, 6027, 6028, 100000}) {
        std::vector<std::string> expected(whole.end() - static_cast<std::ptrdiff_t>(std::min(limit, whole.size())), whole.end());
        EXPECT_EQ(readJsonLines(path, limit), expected) << limit;
    }
}

TEST(TovakShared, DecisionKeysAndReasonText) {
    ReviewDecision decision{1700000000.123, "src/a.ts", ReviewDecision::Action::reject, ReviewDecision::Scope::hunk, 1, 0,
                            false,          {},         std::nullopt};
    DecisionReason reason{1700000000.123, "src/a.ts", "x"};
    // The key joins the time in short decimal form and the path, so a reason matches its decision
    // by string comparison. One millisecond of difference gives another key.
    EXPECT_EQ(decision.key(), "1700000000.123|src/a.ts");
    EXPECT_EQ(reason.key(), decision.key());
    EXPECT_NE(DecisionReason({1700000000.124, "src/a.ts", "x"}).key(), decision.key());
    EXPECT_EQ(DecisionReason({0.1, "a", ""}).key(), "0.1|a");

    // The pair \r\n becomes a single blank, as do a lone \r and a lone \n, and white space at both
    // ends is dropped.
    EXPECT_EQ(DecisionReason::oneLine("  太冒险\r\n先别改\r这里\n谢谢 \n"), "太冒险 先别改 这里 谢谢");
    EXPECT_EQ(DecisionReason::oneLine(" \n\t "), "");
}

} // namespace
} // namespace tovak::test
