/*
 * Checks how a running process is tied to a launch command. The first tests compare argument
 * vectors with command lines and try the helpers for names, forms and word splitting. The rest
 * look for a service's origin, the process among the service and its ancestors that runs a listed
 * command in the right folder and is recent enough. They run on a made-up process table whose
 * chain is 300, 200, 100, and each test bends that chain a little.
 */
#include "TovakCore/services/LaunchCommandMatcher.h"
#include "tests/services/FakeProcessTable.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FakeProcessTable;
using V = std::vector<std::string>;

// An interpreter in front and the package manager's "run" do not count: {"node", ".../npm", "run",
// "dev"} and "npm run dev" both come down to npm, dev. Everything else must agree word for word,
// so an extra --inspect, a missing --port or "Dev" for "dev" is no match. A shell that got the
// whole line as one -c argument is no match either, nor is a blank command or an empty vector.
TEST(LaunchCommandMatcherTest, ArgumentVectorsAgainstCommandLines) {
    struct Case {
        V arguments;
        std::string command;
        bool match;
    } cases[] = {
        {{"node", "/opt/homebrew/bin/npm", "run", "dev"}, "npm run dev", true},
        {{"npm", "run", "dev"}, "npm run dev", true},
        {{"npm", "dev"}, "npm run dev", true},
        {{"node", "/usr/local/lib/node_modules/pnpm/bin/pnpm.cjs", "dev"}, "pnpm dev", true},
        {{"node", "/x/yarn.js", "dev"}, "yarn dev", true},
        {{"/usr/bin/python3.12", "manage.py", "runserver", "0.0.0.0:8000"}, "python3 manage.py runserver", true},
        {{"Python", "manage.py", "runserver"}, "python3 manage.py runserver", true},
        {{"python", "manage.py", "runserver"}, "python3 manage.py runserver", true},
        {{"ruby", "bin/rails", "server"}, "bin/rails server", true},
        {{"node", "/p/node_modules/.bin/vite"}, "vite", true},
        {{"node", "/p/node_modules/vite/bin/vite.mjs", "--port", "5173"}, "vite --port 5173", true},
        {{"node", "--inspect", "server.js"}, "node server.js", false},
        {{"node", "server.js"}, "node server.js --port 3000", false},
        {{"npm", "run", "dev"}, "npm run Dev", false},
        {{"npm", "run", "dev"}, "", false},
        {{"npm", "run", "dev"}, " \t\n ", false},
        {{}, "npm run dev", false},
        {{"npm", "run"}, "npm run", true},
        {{"npm", "run"}, "npm run dev", false},
        {{"npm", "run", "dev"}, "  npm   run\tdev  ", true},
        {{"bash", "-c", "npm run dev"}, "npm run dev", false},
        {{"sh", "bin/dev"}, "bin/dev", true},
        {{"/usr/bin/make", "dev"}, "make dev", true},
        // Commands the scanner wrote with quoted words match the process that received those words.
        {{"pnpm", "run", "dev:$(touch x)"}, "pnpm run 'dev:$(touch x)'", true},
        {{"deno", "task", "it's"}, "deno task 'it'\\''s'", true},
        {{"npm", "run", "my app"}, "npm run \"my app\"", true},
        {{"npm", "run", "my", "app"}, "npm run 'my app'", false},
        {{"node", "a b.js"}, "node a\\ b.js", true},
        {{"node", ""}, "node ''", true},
    };
    for (const auto& c : cases) {
        // Brackets show the word limits, which decide some rows: [npm][run][my app] matches the
        // quoted command, [npm][run][my][app] does not.
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(LaunchCommandMatcher::matches(c.arguments, c.command), c.match) << shown << " vs " << c.command;
    }
}

TEST(LaunchCommandMatcherTest, ProgramNamesAndForms) {
    // The folder goes first, then the minor version: /usr/bin/python3.12, python3.12, python3. A
    // bare python counts as python3 in any case, while python2 stays apart.
    EXPECT_EQ(LaunchCommandMatcher::programName("/usr/bin/python3.12"), "python3");
    EXPECT_EQ(LaunchCommandMatcher::programName("PYTHON"), "python3");
    EXPECT_EQ(LaunchCommandMatcher::programName("python2"), "python2");
    EXPECT_EQ(LaunchCommandMatcher::programName("pnpm.cjs"), "pnpm");
    EXPECT_EQ(LaunchCommandMatcher::programName("x.mjs.js"), "x.mjs"); // each suffix once, in order
    EXPECT_EQ(LaunchCommandMatcher::programName("x.js.mjs"), "x");     // ".mjs" first, then ".js"
    EXPECT_EQ(LaunchCommandMatcher::programName("bin/"), "bin");
    // "run" is dropped only between a package manager and a script name. Here nothing follows it,
    // and for make it is a target like any other.
    EXPECT_EQ(LaunchCommandMatcher::normalized({"npm", "run"}), (V{"npm", "run"}));
    EXPECT_EQ(LaunchCommandMatcher::normalized({"/x/bun", "run", "dev"}), (V{"bun", "dev"}));
    EXPECT_EQ(LaunchCommandMatcher::normalized({"make", "run", "dev"}), (V{"make", "run", "dev"}));
    // The vector as given comes first, then the normalized one without the interpreter.
    EXPECT_EQ(LaunchCommandMatcher::forms({"node", "/x/npm", "run", "dev"}),
              (std::vector<V>{{"node", "/x/npm", "run", "dev"}, {"npm", "dev"}}));
    // An option right after the interpreter means there is no script to take its place, so only
    // the vector as given is left.
    EXPECT_EQ(LaunchCommandMatcher::forms({"node", "-e", "x"}).size(), 1u);
    // Quotes join and escapes vanish: 'h'\''i' is one word, h'i, and '' stays as an empty word
    // instead of disappearing.
    EXPECT_EQ(LaunchCommandMatcher::commandWords("a 'b c' \"d\\\"e\" f\\ g 'h'\\''i' ''"),
              (V{"a", "b c", "d\"e", "f g", "h'i", ""}));
}

class OriginTest : public ::testing::Test {
protected:
    // A server in the root started by "npm run dev" under a login shell.
    void SetUp() override {
        // The record holds the parent pid and the start second, so the records chain 300 to 200 to
        // 100 in the same order as service.ancestors, nearest first.
        table.add(300, {"/p", {3000}, ProcessRecord{200, 1000}, "node", {"node", "server.js"}});
        table.add(200, {"/p", {}, ProcessRecord{100, 995}, "npm", {"npm", "run", "dev"}});
        table.add(100, {"/p", {}, ProcessRecord{1, 900}, "zsh", {"-zsh"}});
        service.pid = 300;
        service.ancestors = {200, 100};
    }

    FakeProcessTable table;
    RunningService service;
    std::vector<LaunchCommand> commands = {{"", "dev", "npm run dev", "package.json", std::nullopt}};
};

TEST_F(OriginTest, ParentThatRunsTheCommandIsTheOrigin) {
    auto origin = LaunchCommandMatcher::origin(service, "/p", commands, 990, table);
    ASSERT_TRUE(origin);
    // The id is folder, 0x1f, command; the root's folder is empty, so it begins with the
    // separator.
    EXPECT_EQ(origin->commandID, std::string("\x1f") + "npm run dev");
    // Pid and start second together, so a later process that reuses pid 200 gets a different text.
    EXPECT_EQ(origin->process, "200@995");
}

TEST_F(OriginTest, StartTimeLeewayCoversTheWholeSecondBootTime) {
    // One second by design plus one for the whole-second boot time: 2 s before `since` counts,
    // 3 s before does not, and the decision is final even though a later candidate could match.
    EXPECT_TRUE(LaunchCommandMatcher::origin(service, "/p", commands, 997, table));
    EXPECT_TRUE(LaunchCommandMatcher::origin(service, "/p", commands, 996.5, table));
    EXPECT_FALSE(LaunchCommandMatcher::origin(service, "/p", commands, 998, table));
    table.processes[100].arguments = {"npm", "run", "dev"};
    // Long after the bound, so age cannot be what rules out 100. The search has already ended at
    // 200, the first process that matches.
    table.processes[100].record->startSeconds = 5000;
    EXPECT_FALSE(LaunchCommandMatcher::origin(service, "/p", commands, 998, table));
}

TEST_F(OriginTest, FolderIsComparedExactlyAndTheFirstCommandWins) {
    std::vector<LaunchCommand> list = {
        {"web", "dev", "npm run dev", "package.json", std::nullopt},
        {"web/", "dev", "npm run dev", "package.json", std::nullopt},
    };
    // The folder is compared as text: "web" under /p gives /p/web, while the entry "web/" does not
    // match although it names the same folder.
    table.processes[200].cwd = "/p/web";
    auto origin = LaunchCommandMatcher::origin(service, "/p", list, 0, table);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->commandID, list[0].id());
    std::swap(list[0], list[1]);
    EXPECT_EQ(LaunchCommandMatcher::origin(service, "/p", list, 0, table)->commandID, list[1].id());
    list.erase(list.begin() + 1);   // only "web/" is left: no match for a process in /p/web
    EXPECT_FALSE(LaunchCommandMatcher::origin(service, "/p", list, 0, table));

    // Both commands have a running process: a fits the service itself and b its parent. The
    // service is tried before its ancestors, so the origin is 300, not 200.
    std::vector<LaunchCommand> two = {{"web", "a", "node server.js", "x", {}}, {"web", "b", "npm run dev", "x", {}}};
    table.processes[300].cwd = "/p/web";
    EXPECT_EQ(LaunchCommandMatcher::origin(service, "/p", two, 0, table)->process, "300@1000");
}

TEST_F(OriginTest, UnreadableOrOutsideCandidatesArePassedOver) {
    // A missing record passes 200 over and the search goes on to 100, unlike a start time that is
    // too old, which ends it.
    table.processes[200].record.reset();            // exited meanwhile
    table.processes[100].arguments = {"npm", "run", "dev"};
    EXPECT_EQ(LaunchCommandMatcher::origin(service, "/p", commands, 0, table)->process, "100@900");
    table.processes[100].cwd = "/elsewhere";
    EXPECT_FALSE(LaunchCommandMatcher::origin(service, "/p", commands, 0, table));
    table.processes[100].cwd.reset();
    EXPECT_FALSE(LaunchCommandMatcher::origin(service, "/p", commands, 0, table));
    EXPECT_FALSE(LaunchCommandMatcher::origin(service, "/p", {}, 0, table));
}

} // namespace
} // namespace tovak
