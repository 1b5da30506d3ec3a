// The small files beside the personal configuration (palette usage, daily counts) and the AI
// settings: read at construction without writing anything back, written only on a real change.
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/model/DailyStats.h"
#include "Tovak/model/PaletteUsage.h"

#include "TovakCore/base/Time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace tovak {
namespace {

using test::ModelHarness;

// Checks the palette and daily count files and the AI settings as plain values turned into JSON,
// as files read when a model is built, and as assignments that may or may not cause a write. Later
// tests cover the attention reports drawn from agent sessions and the lookup of the GitHub tool.
// Model tests prepare the harness and its fake peers before makeModel, then call settle or advance
// so that queued work runs, and inspect what the peers recorded. Dates sit at local noon, so
// adding multiples of 24 hours keeps the intended calendar day across a daylight saving change.
std::chrono::system_clock::time_point localDay(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(DailyStats, CountsPerLocalDayAndKeepsTheNewestSixtyDays) {
    DailyStats stats;
    EXPECT_EQ(DailyStats::dayKey(localDay(2026, 3, 7)), "2026-03-07");
    stats.add(DailyStats::Counter::accepted, 2, localDay(2026, 3, 7));
    stats.add(DailyStats::Counter::aiUndone, 0, localDay(2026, 3, 8));  // a day is kept even for 0
    stats.add(DailyStats::Counter::rejected, 1, localDay(2026, 3, 7));
    // Day lists accepted, rejected and aiUndone in that order, so the two separate adds for the
    // 7th merge into {2, 1, 0}.
    EXPECT_EQ(stats.day(localDay(2026, 3, 7)), (DailyStats::Day{2, 1, 0}));
    EXPECT_EQ(stats.days.size(), 2u);
    EXPECT_EQ(stats.day(localDay(2026, 3, 9)), DailyStats::Day{});

    // The 7th and 8th of March already have entries and the loop covers the 8th up to 61 days
    // after the 7th, which makes 62 distinct days. Keeping 60 drops the 7th and the 8th, so the
    // oldest key left is the 7th plus two days.
    for (int d = 1; d <= 61; ++d) stats.add(DailyStats::Counter::accepted, 1, localDay(2026, 3, 7) + d * 24h);
    ASSERT_EQ(stats.days.size(), 60u);
    EXPECT_EQ(stats.days.begin()->first, DailyStats::dayKey(localDay(2026, 3, 7) + 2 * 24h));

    EXPECT_EQ(DailyStats::fromJson(stats.toJson()), stats);
    // Both sides are parsed before comparing, so key order and spacing in the text do not matter.
    // The values 1, 2, 3 differ on purpose: a swapped pair of counters would show.
    EXPECT_EQ(*Json::parse(DailyStats{{{"2026-03-07", {1, 2, 3}}}}.toJson().data()),
              *Json::parse(R"({"days":{"2026-03-07":{"accepted":1,"aiUndone":3,"rejected":2}}})"));
}

// Pruning, loading and the bad-file cases are the palette suite's; here the exact stored form.
TEST(PaletteUsage, CountsPicksInTheExactFileForm) {
    PaletteUsage usage;
    const auto t0 = std::chrono::system_clock::from_time_t(fromReferenceDate(800000000));
    usage.record("cmd.open", t0);
    usage.record("cmd.open", t0 + 5s);
    // A repeated pick raises the count and replaces the time, so only the moment of the latest
    // pick is kept.
    EXPECT_EQ(usage.records.at("cmd.open"), (PaletteUsage::Record{2, t0 + 5s}));
    // The stored time is a number of seconds on the scale fromReferenceDate takes: 800000000 plus
    // the 5 seconds of the second pick.
    EXPECT_EQ(*Json::parse(usage.encoded()), *Json::parse(R"({"records":{"cmd.open":{"count":2,"last":800000005}}})"));
    EXPECT_EQ(PaletteUsage::decode(*Json::parse(usage.encoded())), usage.records);
}

// One bad entry empties the whole value instead of being skipped, and a file that could not be
// used stays on disk byte for byte.
TEST(ModelConstruction, SideFilesAreReadAndBadOnesGiveEmptyValuesUntouched) {
    struct Case {
        const char* palette;
        const char* daily;
        size_t records;
        size_t days;
    };
    // In order: two good files; entries with one field missing ("last", then "aiUndone"); text
    // that is not JSON; valid JSON of the wrong shape, with no "records" key and with "days" as an
    // array.
    for (const Case& c : std::vector<Case>{
             {R"({"records":{"a":{"count":3,"last":7.5},"b":{"count":1,"last":0}}})",
              R"({"days":{"2026-01-02":{"accepted":1,"rejected":0,"aiUndone":4}}})", 2, 1},
             {R"({"records":{"a":{"count":3}}})", R"({"days":{"2026-01-02":{"accepted":1,"rejected":0}}})", 0, 0},
             {"[1,", "not json", 0, 0},
             {R"({"other":{}})", R"({"days":[]})", 0, 0},
         }) {
        // Each case gets its own harness, so no file or model state carries over from the one
        // before.
        ModelHarness h;
        ::mkdir((h.settings / "Tovak").c_str(), 0700);
        // Both files must exist before makeModel, because construction is when they are read.
        test::writeFile(h.settings / "Tovak/palette-usage.json", c.palette);
        test::writeFile(h.settings / "Tovak/daily-stats.json", c.daily);
        auto model = h.makeModel();
        EXPECT_EQ(model->settings.paletteUsage.records.size(), c.records) << c.palette;
        if (c.records) {
            // time_t carries whole seconds here, so the stored 7.5 is rebuilt as 7 seconds plus
            // 500 ms. This shows that the fraction survives loading.
            const auto at = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(fromReferenceDate(7))) + 500ms;
            EXPECT_EQ(model->settings.paletteUsage.records.at("a"), (PaletteUsage::Record{3, at}));
        }
        EXPECT_EQ(model->commit.dailyStats->days.size(), c.days) << c.daily;
        EXPECT_FALSE(model->project.errorMessage->has_value());
        // Moving the clock on gives a postponed save the chance to run before the files are
        // compared with their original text.
        h.advance(2s);
        EXPECT_EQ(test::readFile(h.settings / "Tovak/palette-usage.json"), c.palette);
        EXPECT_EQ(test::readFile(h.settings / "Tovak/daily-stats.json"), c.daily);
        EXPECT_FALSE(model->savePending());
    }
    ModelHarness h;
    auto model = h.makeModel();  // no files at all
    EXPECT_TRUE(model->settings.paletteUsage.records.empty());
    EXPECT_EQ(model->commit.dailyStats.get(), DailyStats{});
}

// Walks one model through five stages: loading, a change that is not stored, a change that is
// already saved, a real change, and a write that fails. The order matters, since every stage
// builds on the settings left by the previous one.
TEST(ModelAISettings, LoadedAtConstructionAndWrittenOnlyOnARealChange) {
    ModelHarness h;
    AIProvider local{"p1", "Ollama", AIProvider::Kind::openai, "http://127.0.0.1:11434/v1", "qwen", true};
    h.peers.storedAISettings.providers = {local};
    h.peers.storedAISettings.defaultAgent = "codex";
    h.peers.storedAISettings.migratedLegacyProvider = "imported";
    auto model = h.makeModel();
    EXPECT_EQ(h.peers.count("loadAISettings"), 1u);
    EXPECT_EQ(model->settings.aiSettings->defaultAgent, "codex");
    EXPECT_EQ(model->settings.aiSettings->migratedLegacyProvider, std::optional<std::string>("imported"));
    EXPECT_TRUE(h.peers.writtenAISettings.empty());  // restoring: nothing written back

    // A copy is edited and assigned back whole, so the model sees one change per assignment,
    // however many fields differ.
    AISettings next = model->settings.aiSettings;
    next.migratedLegacyProvider.reset();  // not part of the stored settings
    model->settings.aiSettings = next;
    EXPECT_TRUE(h.peers.writtenAISettings.empty());

    next.autoCommitMessage = false;
    // While this flag is set the new value is taken into the model but not written. It has to be
    // cleared again before the next assignment, or that one would not be written either.
    model->settings.applyingSavedAISettings = true;  // the settings sheet applying what was saved
    model->settings.aiSettings = next;
    EXPECT_TRUE(h.peers.writtenAISettings.empty());
    model->settings.applyingSavedAISettings = false;

    next.routes["commitMessage"] = "p1";
    model->settings.aiSettings = next;
    // Exactly one write, and it holds the full settings: the route just added and also
    // autoCommitMessage, which changed earlier under the flag without being written.
    ASSERT_EQ(h.peers.writtenAISettings.size(), 1u);
    EXPECT_EQ(h.peers.writtenAISettings[0].routes.at("commitMessage"), "p1");
    EXPECT_FALSE(h.peers.writtenAISettings[0].autoCommitMessage);

    // From here the fake peer refuses the write with this text. The failure must reach three
    // places: the project's error message, the newest activity entry and the performance events,
    // where title and text are joined by a colon.
    h.peers.failAISettingsWrite = "无法写入 AI 设置。";
    next.localOnlyProjects = {"/work/app"};
    model->settings.aiSettings = next;
    EXPECT_EQ(model->project.errorMessage.get(), "无法写入 AI 设置。");
    EXPECT_EQ(model->currentActivity().front().title, "AI 设置没有保存");
    EXPECT_TRUE(model->currentActivity().front().isError);
    EXPECT_EQ(h.peers.perfEvents.back(), (std::pair<std::string, std::string>{"error", "AI 设置没有保存: 无法写入 AI 设置。"}));
    EXPECT_EQ(model->settings.aiSettings->localOnlyProjects, next.localOnlyProjects);  // kept in memory
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// A session whose need the test can set and clear directly. Changing it notifies nobody, so the
// test has to call agentSessionChanged itself.
class FakeAgentSession final : public AgentSession {
public:
    // root belongs to the base class and so cannot appear in this initializer list; it is assigned
    // in the body.
    FakeAgentSession(std::string at, std::optional<AgentAttention> needs) : needs(std::move(needs)) { root = std::move(at); }
    std::optional<AgentAttention> attention() const override { return needs; }
    std::optional<AgentAttention> needs;
};

// Per project the strongest need wins (the earlier session on a tie); restored and read-only
// sessions say nothing; the board hears once per turn of changes, and nothing once the model is gone.
TEST(AgentAttentionTracking, TheBoardFollowsWhatTheSessionsNeed) {
    ModelHarness h;
    auto model = h.makeModel();
    ASSERT_EQ(h.peers.attentionReports.size(), 1u);  // evaluated once at construction
    EXPECT_TRUE(h.peers.attentionReports[0].empty());

    using K = AgentAttention::Kind;
    // For /p the waiting session comes second in the list and still wins, so the kind of need
    // decides before the position does.
    auto failed = std::make_shared<FakeAgentSession>("/p", AgentAttention{K::failed, "Claude 出错了"});
    auto waiting = std::make_shared<FakeAgentSession>("/p", AgentAttention{K::waiting, "Codex 等你确认"});
    // Both sessions of /q have failed; only their texts tell which one was taken.
    auto earlier = std::make_shared<FakeAgentSession>("/q", AgentAttention{K::failed, "Claude 出错了"});
    auto later = std::make_shared<FakeAgentSession>("/q", AgentAttention{K::failed, "Codex 出错了"});
    // /r has nothing but sessions that do not count and /s has one without a need, so neither
    // project may appear in the report at all.
    auto restored = std::make_shared<FakeAgentSession>("/r", AgentAttention{K::waiting, "旧的"});
    restored->restored = true;
    auto readOnly = std::make_shared<FakeAgentSession>("/r", AgentAttention{K::waiting, "只读"});
    readOnly->isReadOnly = true;
    auto quiet = std::make_shared<FakeAgentSession>("/s", std::nullopt);
    model->settings.agentSessions = AgentSessionList{failed, waiting, earlier, later, restored, readOnly, quiet};
    model->settings.agentSession = failed;  // a second change in the same turn
    h.settle();
    ASSERT_EQ(h.peers.attentionReports.size(), 2u);
    const std::map<std::string, AgentAttention> expected{{"/p", {K::waiting, "Codex 等你确认"}},
                                                         {"/q", {K::failed, "Claude 出错了"}}};
    EXPECT_EQ(h.peers.attentionReports[1], expected);

    // With the waiting need gone, the failed session of the same project shows through again.
    waiting->needs.reset();  // the permission was answered
    model->agentSessionChanged();
    h.settle();
    EXPECT_EQ(h.peers.attentionReports.back().at("/p").kind, K::failed);

    // The change is queued and the model destroyed before the queue runs. The count stays at
    // three: construction, the new list and the answered permission.
    model->agentSessionChanged();
    model.reset();
    h.settle();
    EXPECT_EQ(h.peers.attentionReports.size(), 3u);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST(ModelConstruction, TheGitHubLocatorIsKeptAndRunsInTheBackground) {
    ModelHarness h;
    auto model = h.makeModel();
    // The outer optional tells whether the callback has run, the inner one whether a path was
    // found. A finished lookup without a result is therefore different from no answer yet.
    std::optional<std::optional<std::string>> found;
    model->locateGitHubCLI().then([&](const Outcome<std::optional<std::string>>& r) { found = r.get(); });
    h.settle();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);  // the code host's own lookup: nothing yet

    int lookups = 0;
    // Set before the second makeModel, as the first model was built without a locator.
    h.locateGitHubCLI = [&lookups]() -> std::optional<std::string> {
        ++lookups;
        return "/opt/gh/bin/gh";
    };
    auto located = h.makeModel();
    // Cleared so that the first model's answer cannot pass for the second one's.
    found.reset();
    located->locateGitHubCLI().then([&](const Outcome<std::optional<std::string>>& r) { found = r.get(); });
    EXPECT_EQ(lookups, 0);  // a background task: nothing runs on the caller's turn
    h.settle();
    EXPECT_EQ(lookups, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::optional<std::string>("/opt/gh/bin/gh"));
}

} // namespace
} // namespace tovak
