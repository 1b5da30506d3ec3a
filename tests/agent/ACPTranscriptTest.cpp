/*
 * Checks how a stream of JSON session updates is folded into an ordered list of transcript
 * entries, and how that list is stored and read back. Updates are written as JSON text, parsed by
 * a small helper and applied one after another to a fresh transcript, whose entries are then
 * compared as a whole. Further tests cover the ids of tool calls, the extraction of file paths
 * from a call, and the strict reading of the stored form, where a single malformed entry makes the
 * result empty.
 */
#include "AgentTestHelpers.h"

#include "TovakCore/agent/ACPTranscript.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

#include <gtest/gtest.h>

namespace tovak::test {
namespace {

using Kind = ACPTranscript::Kind;
using Entry = ACPTranscript::Entry;

// Bad JSON marks the test as failed but does not stop it: the caller goes on with a default Json
// value.
Json json(std::string_view text) {
    auto value = Json::parse(text);
    if (!value) ADD_FAILURE() << "bad JSON in test: " << text;
    return value.value_or(Json());
}

// The text is put between the quotes as it is, without escaping, so callers must pass text that is
// valid inside a JSON string.
std::string chunk(std::string_view kind, std::string_view text) {
    return R"({"sessionUpdate":")" + std::string(kind) + R"(","content":{"type":"text","text":")" + std::string(text) +
           R"("}})";
}

// Each case starts from an empty transcript, so the numbers in the expected ids count from 0. An
// update that changes nothing uses up no number: the unknown "thought_x" lies between two resource
// links, and the next entry is still thought-2.
TEST(ACPTranscript, FoldsSessionUpdates) {
    struct Case {
        const char* name;
        std::vector<std::string> updates;
        // Fields left out of an expected entry keep their defaults and are compared too, so a
        // stray path or status fails the case.
        std::vector<Entry> expected;
    };
    // A repeated tool_call starts its fields afresh but merges paths: c1 goes from in_progress and
    // read back to pending with no kind, while "b" joined with "a" and "b" gives a, b. A
    // tool_call_update changes just the valid fields it carries: the numeric status is ignored,
    // "Edit 2" stays when the later update has no title, and diff path "a" joins "m", while "q" is
    // no diff and is left out. A plan replaces another one only when that is the last entry: "2"
    // takes the place of "1", but "3" comes after text and becomes plan-2.
    const std::vector<Case> cases = {
        {"consecutive chunks grow one entry", {chunk("agent_message_chunk", "Hel"), chunk("agent_message_chunk", "lo")},
         {{"agent-0", Kind::agent, "Hello"}}},
        {"another kind in between starts new entries",
         {chunk("agent_message_chunk", "a"), chunk("user_message_chunk", "u"), chunk("agent_message_chunk", "b")},
         {{"agent-0", Kind::agent, "a"}, {"user-1", Kind::user, "u"}, {"agent-2", Kind::agent, "b"}}},
        {"chunks without text change nothing",
         {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"image","data":"x"}})",
          chunk("agent_message_chunk", ""), R"({"sessionUpdate":"agent_message_chunk"})",
          R"({"sessionUpdate":"agent_message_chunk","content":"text"})",
          R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":5}})"},
         {}},
        {"resource links",
         {R"({"sessionUpdate":"user_message_chunk","content":{"type":"resource_link","name":"a.md","uri":"file:///a.md"}})",
          R"({"sessionUpdate":"agent_message_chunk","content":{"type":"resource_link","uri":"file:///b.md"}})",
          R"({"sessionUpdate":"thought_x"})",
          R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"resource_link","name":3}})"},
         {{"user-0", Kind::user, "[a.md]"}, {"agent-1", Kind::agent, "[file:///b.md]"}, {"thought-2", Kind::thought, "[链接]"}}},
        {"a thought after a plan starts a new thought",
         {chunk("agent_thought_chunk", "a"), R"({"sessionUpdate":"plan","entries":[]})", chunk("agent_thought_chunk", "b")},
         {{"thought-0", Kind::thought, "a"}, {"plan-1", Kind::plan, ""}, {"thought-2", Kind::thought, "b"}}},
        {"a tool call with nothing but its id",
         {R"({"sessionUpdate":"tool_call","toolCallId":"c1"})"},
         {{"tool-c1", Kind::tool, "工具", "pending", std::nullopt}}},
        {"the same tool call twice: second fields, merged paths",
         {R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Read","status":"in_progress","kind":"read","locations":[{"path":"b"}]})",
          R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Edit","locations":[{"path":"a"},{"path":"b"}]})"},
         {{"tool-c1", Kind::tool, "Edit", "pending", std::nullopt, {"a", "b"}}}},
        {"tool call updates",
         {R"({"sessionUpdate":"tool_call","toolCallId":"c1","title":"Edit","kind":"edit","locations":[{"path":"m"}]})",
          R"({"sessionUpdate":"tool_call_update","toolCallId":"zz","status":"completed","title":"other"})",
          R"({"sessionUpdate":"tool_call_update","toolCallId":"c1","status":3,"title":"Edit 2","content":[{"type":"diff","path":"a","newText":""},{"type":"content","path":"q"}]})",
          R"({"sessionUpdate":"tool_call_update","toolCallId":"c1","status":"failed","kind":"delete"})",
          R"({"sessionUpdate":"tool_call_update","status":"completed"})"},
         {{"tool-c1", Kind::tool, "Edit 2", "failed", "delete", {"a", "m"}}}},
        {"a plan's lines",
         {R"({"sessionUpdate":"plan","entries":[{"content":"A","status":"completed"},{"content":"B","status":"in_progress"},{"content":"C","status":"pending"},{"status":"completed"},"x"]})"},
         {{"plan-0", Kind::plan, "✓ A\n→ B\n· C\n✓ \n· "}}},
        {"plans replace the last plan only",
         {R"({"sessionUpdate":"plan","entries":[{"content":"1"}]})", R"({"sessionUpdate":"plan","entries":[{"content":"2"}]})",
          chunk("agent_message_chunk", "x"), R"({"sessionUpdate":"plan","entries":[{"content":"3"}]})"},
         {{"plan-0", Kind::plan, "· 2"}, {"agent-1", Kind::agent, "x"}, {"plan-2", Kind::plan, "· 3"}}},
        {"other updates change nothing",
         {R"({"sessionUpdate":"config_option_update","configOptions":[]})", R"({"content":{"type":"text","text":"a"}})",
          R"({})", R"([1])", R"("agent_message_chunk")", R"({"sessionUpdate":7})"},
         {}},
    };
    for (const auto& c : cases) {
        ACPTranscript transcript;
        for (const auto& update : c.updates) transcript.apply(json(update));
        // The case name and the stored form are printed on failure, as the comparison covers whole
        // entry lists.
        EXPECT_EQ(transcript.entries, c.expected) << c.name << ": " << transcript.toJson().data();
    }
}

// Two identical calls without an id must stay two entries. Were they given a shared or empty id,
// the second would be merged into the first, as happens for calls with equal ids.
TEST(ACPTranscript, ToolCallWithoutIdGetsAFreshUuidThatNoUpdateReaches) {
    ACPTranscript transcript;
    transcript.apply(json(R"({"sessionUpdate":"tool_call","title":"Run"})"));
    transcript.apply(json(R"({"sessionUpdate":"tool_call","title":"Run"})"));
    ASSERT_EQ(transcript.entries.size(), 2u);
    for (const auto& entry : transcript.entries) {
        // Five is the length of "tool-". The assertion comes first so that the substring taken
        // next starts at the UUID.
        ASSERT_EQ(entry.id.substr(0, 5), "tool-");
        std::string uuid = entry.id.substr(5);
        EXPECT_TRUE(isUuidText(uuid)) << uuid;
        // Uppercasing must change nothing, which means the UUID is already written in capitals.
        EXPECT_EQ(uuid, uppercased(uuid));
    }
    EXPECT_NE(transcript.entries[0].id, transcript.entries[1].id);
}

// Paths come from the locations and from content items of type diff. Items that are not objects,
// lack a path or have one that is no string are passed over without spoiling the rest.
TEST(ACPTranscript, PathsAreUniqueAndSorted) {
    // Trace: the locations give b and a, the diff gives a again, and the result is a, b. The "c"
    // items are left out, one being a bare string and the other of type text.
    EXPECT_EQ(ACPTranscript::paths(json(
                  R"({"locations":[{"path":"b"},{"path":"a"},{"line":3},"c"],"content":[{"type":"diff","path":"a"},{"type":"text","path":"c"},{"type":"diff","path":7}]})")),
              (std::vector<std::string>{"a", "b"}));
    // Canonically equivalent spellings are one path.
    EXPECT_EQ(ACPTranscript::paths(json(R"({"locations":[{"path":"caf\u00e9"},{"path":"cafe\u0301"},{"path":"Z"}]})")),
              (std::vector<std::string>{"Z", "caf\xC3\xA9"}));
    // A container of the wrong type counts as empty and is not an error.
    EXPECT_TRUE(ACPTranscript::paths(json(R"({"locations":{"path":"a"},"content":"x"})")).empty());
}

// Writing is compared byte for byte, and reading is checked by a round trip and then by single
// entries that are each wrong in one way.
TEST(ACPTranscript, StoredFormRoundTripsAndRefusesBadEntries) {
    ACPTranscript transcript;
    transcript.append({"user-0", Kind::user, "改一下 README"});
    transcript.append({"tool-1", Kind::tool, "Edit", "completed", "edit", {"README.md", "docs/a.md"}});
    transcript.append({"permission-2", Kind::permission, "允许编辑吗？", std::nullopt, std::nullopt, {},
                       {{"allow", "允许", "allow_once"}, {"reject", "拒绝", "reject_once"}}});
    transcript.append({"notice-3", Kind::notice, "已取消"});
    // The keys come out in alphabetical order, which keeps the text stable and lets the test
    // compare it as a plain string.
    Json stored = transcript.toJson();
    // Absent status and tool kind leave no key; lists are always there.
    EXPECT_EQ(stored.data(),
              R"({"entries":[{"id":"user-0","kind":"user","options":[],"paths":[],"text":"改一下 README"},)"
              R"({"id":"tool-1","kind":"tool","options":[],"paths":["README.md","docs/a.md"],"status":"completed","text":"Edit","toolKind":"edit"},)"
              R"({"id":"permission-2","kind":"permission","options":[{"id":"allow","kind":"allow_once","name":"允许"},{"id":"reject","kind":"reject_once","name":"拒绝"}],"paths":[],"text":"允许编辑吗？"},)"
              R"({"id":"notice-3","kind":"notice","options":[],"paths":[],"text":"已取消"}]})");
    // Reads back from the text and not from the Json value, so that escaping and parsing take part
    // in the round trip.
    auto back = ACPTranscript::fromJson(*Json::parse(stored.data()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, transcript);

    struct Case {
        const char* entry;
        bool reads;
    };
    // A null status counts as absent and unknown keys are ignored, which is why the second line
    // reads. Both lists are required even when empty, options need a kind beside id and name, and
    // an unknown entry kind is refused, not mapped to another one.
    const std::vector<Case> cases = {
        {R"({"id":"a","kind":"agent","text":"t","paths":[],"options":[]})", true},
        {R"({"id":"a","kind":"agent","text":"t","status":null,"paths":[],"options":[],"extra":1})", true},
        {R"({"id":"a","kind":"robot","text":"t","paths":[],"options":[]})", false},
        {R"({"id":"a","kind":"agent","text":"t","options":[]})", false},
        {R"({"id":"a","kind":"agent","text":"t","paths":[1],"options":[]})", false},
        {R"({"id":"a","kind":"agent","text":"t","paths":[],"options":[{"id":"x","name":"y"}]})", false},
        {R"({"id":"a","kind":"agent","paths":[],"options":[]})", false},
        {R"({"id":"a","kind":"agent","text":"t","status":5,"paths":[],"options":[]})", false},
    };
    for (const auto& c : cases) {
        // The entry is alone in its list, so a refusal shows that a bad entry gives no transcript
        // at all, and not one with the entry dropped.
        auto read = ACPTranscript::fromJson(json(std::string(R"({"entries":[)") + c.entry + "]}"));
        EXPECT_EQ(read.has_value(), c.reads) << c.entry;
    }
    // A list that is missing or of the wrong type is refused, while an empty list below is a valid
    // transcript with no entries.
    EXPECT_FALSE(ACPTranscript::fromJson(json(R"({"entries":{}})")));
    EXPECT_FALSE(ACPTranscript::fromJson(json(R"({})")));
    auto empty = ACPTranscript::fromJson(json(R"({"entries":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
}

} // namespace
} // namespace tovak::test
