/*
 * Checks how a LaunchCommand is stored and compared: it passes through JSON unchanged, takes its
 * id from folder and command line alone, and is refused when the shown keys are absent or
 * mistyped, though the port may be absent or null.
 */
#include "TovakCore/services/LaunchCommand.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovak {
namespace {

TEST(LaunchCommandTest, JsonRoundTripWritesPortOnlyWhenSet) {
    LaunchCommand noPort{"web", "dev", "npm run dev", "package.json", std::nullopt};
    Json json = noPort.toJson();
    EXPECT_EQ(json.find("port"), nullptr);
    // This compares exact text, so a change in key order (here alphabetical, unlike the field
    // order) or in spacing fails even if the JSON means the same.
    EXPECT_EQ(json.data(), R"({"command":"npm run dev","directory":"web","name":"dev","source":"package.json"})");
    EXPECT_EQ(LaunchCommand::fromJson(json), noPort);

    LaunchCommand withPort{"", "web", "bin/rails server -p 3000", "Procfile", 3000};
    auto back = LaunchCommand::fromJson(*Json::parse(withPort.toJson().data()));
    EXPECT_EQ(back, withPort);
}

TEST(LaunchCommandTest, IdentityIsFolderAndCommandLineButEqualityIsAllFields) {
    LaunchCommand a{"web", "dev", "npm run dev", "package.json", 5173};
    LaunchCommand b{"web", "other", "npm run dev", std::string(LaunchCommand::customSource), std::nullopt};
    EXPECT_EQ(a.id(), b.id());
    // The escape ends before the n only because n is no hex digit; a command starting with a to f
    // would be swallowed into it.
    EXPECT_EQ(a.id(), std::string("web\x1fnpm run dev"));
    EXPECT_NE(a, b);
    std::unordered_set<LaunchCommand> set{a, b, a};
    // The second a is dropped as a duplicate, while b stays because it is unequal despite its
    // equal id.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(LaunchCommand::customSource, "自己加的");
}

TEST(LaunchCommandTest, StrictReadingRejectsMissingOrMistypedKeys) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"({"directory":"","name":"n","command":"c","source":"s"})", true},
        {R"({"directory":"","name":"n","command":"c","source":"s","port":null})", true},
        {R"({"directory":"","name":"n","command":"c","source":"s","port":8080})", true},
        {R"({"directory":"","name":"n","command":"c","source":"s","port":"3000"})", false},
        {R"({"directory":"","name":"n","command":"c","source":"s","port":3000.5})", false},
        {R"({"directory":"","name":"n","command":"c","source":"s","port":99999999999})", false},
        {R"({"directory":"","name":"n","command":"c","source":"s","port":true})", false},
        {R"({"name":"n","command":"c","source":"s"})", false},
        {R"({"directory":1,"name":"n","command":"c","source":"s"})", false},
        {R"({"directory":"","name":"n","command":null,"source":"s"})", false},
        {R"(["directory"])", false},
    };
    for (const auto& c : cases) {
        auto json = Json::parse(c.json);
        // Every text must parse, so a refusal below comes from fromJson.
        ASSERT_TRUE(json) << c.json;
        EXPECT_EQ(LaunchCommand::fromJson(*json).has_value(), c.ok) << c.json;
    }
    // These indexes depend on the order of the table above.
    auto withPort = LaunchCommand::fromJson(*Json::parse(cases[2].json));
    EXPECT_EQ(withPort->port, 8080);
    EXPECT_EQ(LaunchCommand::fromJson(*Json::parse(cases[1].json))->port, std::nullopt);
}

} // namespace
} // namespace tovak
