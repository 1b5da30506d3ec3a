// Notification capture: which notifications become a waiting event, and how the message is cut.
#include "HookTestSupport.h"

#include "TovakCore/base/Unicode.h"
#include "TovakHook/Hook.h"

namespace tovak::test {
namespace {

// Runs the real program's notify subcommand in a test repository and reads back what it recorded,
// then exercises the message cutter directly. notify() deletes the event log before it runs the
// hook, so the events it returns come from that run alone and one repository can serve a whole
// table of cases. The first test varies the notification type and the members a message can come
// from. The second checks the cut in process through hook::cutMessage and again in the recorded
// event.
std::vector<AIEvent> notify(const HookRepo& repo, const std::string& arguments, const std::string& payload) {
    ::unlink(AIEventStore::events(repo.gitDir).c_str());
    HookResult r = repo.run(arguments, payload);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    return events(repo.gitDir);
}

TEST(Notify, TheFilterAndTheMessageChoice) {
    HookRepo repo;
    struct Case {
        const char* name;
        std::string arguments;
        std::string payload;
        // When false the log must stay empty, and message is not looked at.
        bool recorded;
        // An empty optional on a recorded case means that the event exists but carries no message.
        std::optional<std::string> message;
    };
    const std::string root = repo.root;
    auto claude = [&](const Json::Object& changes) { return fixtureWith("claude-notification-permission-prompt", root, changes); };
    // fixtureWith() can replace or add members but not take one out, so this edits the parsed
    // object itself.
    auto withoutType = [&]() {
        Json json = *Json::parse(fixture("claude-notification-permission-prompt", root));
        json.objectPtr()->erase("notification_type");
        return json.data();
    };
    // The last three rows pin the fallback order for Codex: the description is used first, then
    // the tool name once tool_input holds only a command, then no message at all while the event
    // is still recorded.
    const Case cases[] = {
        {"the captured permission prompt", "notify", fixture("claude-notification-permission-prompt", root), true,
         std::string("Claude needs your permission")},
        {"elicitation_dialog", "notify", claude({{"notification_type", "elicitation_dialog"}}), true,
         std::string("Claude needs your permission")},
        {"elicitation_url_dialog", "notify", claude({{"notification_type", "elicitation_url_dialog"}}), true,
         std::string("Claude needs your permission")},
        {"agent_needs_input", "notify", claude({{"notification_type", "agent_needs_input"}}), true,
         std::string("Claude needs your permission")},
        {"idle_prompt is not recorded", "notify", claude({{"notification_type", "idle_prompt"}}), false, std::nullopt},
        {"a type of another JSON type lets it through", "notify", claude({{"notification_type", 7}}), true,
         std::string("Claude needs your permission")},
        {"no type lets it through", "notify", withoutType(), true, std::string("Claude needs your permission")},
        {"Codex is not filtered", "notify codex", fixtureWith("codex-permissionrequest", root, {{"notification_type", "idle_prompt"}}),
         true, std::string("need to create a file")},
        {"the description of the captured Codex request", "notify codex", fixture("codex-permissionrequest", root), true,
         std::string("need to create a file")},
        {"the tool name last", "notify codex",
         fixtureWith("codex-permissionrequest", root, {{"tool_input", Json::object({{"command", "touch x"}})}}), true,
         std::string("Bash")},
        {"nothing at all", "notify codex", fixture("codex-interrupt", root), true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto all = notify(repo, c.arguments, c.payload);
        if (!c.recorded) {
            EXPECT_TRUE(all.empty());
            continue;
        }
        // The checks below read all[0], so a wrong count has to end the test here.
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].kind, AIEvent::Kind::waiting);
        EXPECT_EQ(all[0].batch, "");
        EXPECT_EQ(all[0].path, std::nullopt);
        EXPECT_EQ(all[0].tool, std::nullopt) << "a waiting event names no tool, even when the input has one";
        EXPECT_EQ(all[0].prompt, std::nullopt);
        EXPECT_EQ(all[0].message, c.message);
        // The agent comes from the word after the subcommand; plain "notify" counts as claude.
        EXPECT_EQ(all[0].agent, std::optional<std::string>(startsWith(c.arguments, "notify codex") ? "codex" : "claude"));
    }
    // The notification leaves the turn alone.
    EXPECT_FALSE(exists(repo.tovak("batches")));
    EXPECT_FALSE(exists(repo.tovak("current-8d73e1b6-d488-4329-ad04-81ffa20e965c")));
}

TEST(Notify, TheMessageIsCutToTwoHundredCharactersAndTheEncodedLimit) {
    std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one character, 18 bytes
    std::string families;
    for (int i = 0; i < 200; ++i) families += family;
    // A quote takes two bytes once escaped, so the 200 that are kept encode to 402 bytes with the
    // enclosing pair.
    std::string quotes(250, '"');
    struct Case {
        std::string message;
        size_t characters;
    };
    const Case cases[] = {
        {std::string(250, 'm'), 200},
        {std::string(200, 'm'), 200},
        // 200 characters of 18 bytes are 3,602 bytes: characters go from the end until 183 are
        // left (3,294 bytes and two quotes).
        {families, 183},
        {quotes, 200},                    // 502 bytes once escaped: fits
        {std::string(200, '\x01'), 200}, // six bytes each once escaped: 1,202 bytes
        {std::string(600, '\x01'), 200},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::string cut = hook::cutMessage(c.message);
        // Counted in grapheme clusters: one family is five code points, so counting those would
        // give 915 for 183 families.
        EXPECT_EQ(graphemeCount(cut), c.characters) << i;
        std::string encoded;
        appendJsonString(encoded, cut);
        // The limit applies to the encoded string: 183 families take 183 * 18 + 2 = 3,296 bytes,
        // while 184 would take 3,314.
        EXPECT_LE(encoded.size(), 3300u);
        // The result is a plain prefix; no ellipsis stands for the part that was dropped.
        EXPECT_TRUE(startsWith(c.message, cut));
    }
    // Kept for the last comparison, which expects the recorded event to hold exactly what the
    // cutter returns in process.
    std::string cut = hook::cutMessage(families);

    HookRepo repo;
    auto all = notify(repo, "notify", fixtureWith("claude-notification-permission-prompt", repo.root,
                                                 {{"message", std::string(250, 'm')}}));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].message, std::optional<std::string>(std::string(200, 'm')));
    all = notify(repo, "notify", fixtureWith("claude-notification-permission-prompt", repo.root, {{"message", families}}));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].message, std::optional<std::string>(cut));
}

} // namespace
} // namespace tovak::test
