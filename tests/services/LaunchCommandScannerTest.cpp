/*
 * Checks the scan that turns a project folder into a list of launch commands, using real files.
 * Table cases describe a small tree, which is written to a temporary folder, scanned with a depth
 * and a folder limit, and compared with the complete expected list, order included. Further tests
 * look at the folder budget, at quoting in a real shell, at file size and file type, and at the
 * port guess and script name rules by themselves.
 */
#include "TovakCore/base/FileIO.h"
#include "TovakCore/services/LaunchCommandScanner.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

namespace tovak {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LaunchCommand and outside the unnamed one below. Without it a failed comparison would print raw
// bytes.
void PrintTo(const LaunchCommand& c, std::ostream* os) {
    *os << "{" << c.directory << " | " << c.name << " | " << c.command << " | " << c.source << " | "
        << (c.port ? std::to_string(*c.port) : "-") << "}";
}

namespace {

constexpr std::optional<int> none = std::nullopt;

// Parent folders of files and links are made on the way, so folders lists just those that would
// otherwise be missing, such as an empty bin.
struct Tree {
    std::vector<std::pair<std::string, std::string>> files;   // relative path, content
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links;   // relative path, target
};

// A fresh project folder "root" next to a folder "outside" that only symbolic links reach.
struct Fixture {
    // Must stay declared before root, whose initializer uses it; members are initialized in
    // declaration order.
    test::TempDir dir;
    std::string root = dir / "root";
    explicit Fixture(const Tree& tree) {
        createDirectories(root);
        createDirectories(dir / "outside");
        // Bait: if the scan entered a linked folder, this target would turn up as an extra "make
        // dev".
        test::writeFile(dir / "outside/Makefile", "dev:\n");
        test::writeFile(dir / "outside/package.json", R"({"scripts":{"dev":"from outside"}})");
        for (const auto& f : tree.folders) createDirectories(root + "/" + f);
        for (const auto& [path, content] : tree.files) {
            createDirectories(parentPath(root + "/" + path));
            test::writeFile(root + "/" + path, content);
        }
        for (const auto& [path, target] : tree.links) {
            createDirectories(parentPath(root + "/" + path));
            // symlink does not look at its target, so a case can also create a dangling link.
            EXPECT_EQ(::symlink(target.c_str(), (root + "/" + path).c_str()), 0) << path;
        }
    }
};

// depth is how many levels below the root may be entered, and limit is how many folders may be
// visited, the root included.
struct Case {
    const char* title;
    Tree tree;
    int depth;
    int limit;
    // Compared with order, so a case also fixes which source comes first and which of two
    // duplicates stays. Duplicates are judged by folder and command line, not by name: web and api
    // that both run "npm run dev" in one folder give one entry, while the same line in a subfolder
    // is kept.
    std::vector<LaunchCommand> expected;
};

// Serves both as the path a case writes and as the source the scanner reports.
const std::string claude = ".claude/launch.json";

// Two rules meet in the package.json cases. Script names are filtered, so build, test, Dev and
// develop drop out. The program in front comes from packageManager, then from a lock file in the
// folder or above it: with npm@10 in web and bun.lock in the root, the result is "bun run dev".
// Without either it is npm. Yarn's line has no "run".
TEST(LaunchCommandScanTest, FixtureTrees) {
    // Makefile targets must start in the first column and have a colon, so the indented "dev:" and
    // "build:" and the bare "watch" give nothing, while "up:" counts without a final newline. In a
    // launch configuration, "./api/" becomes "api/", and "../other" and "/srv/./x/../y" end up as
    // the root. One argument that is not a string drops the whole argument list, and a port given
    // as text or as 8000.5 is ignored.
    const Case cases[] = {
        {"preferred order first, then code point order; pnpm lock",
         {{{"package.json", R"({"scripts":{"build":"x","test":"x","dev":"vite","start:prod":"node s",
                                            "web":"x","preview":"vite preview","Dev":"x","develop":"x"}})"},
           {"pnpm-lock.yaml", ""}}},
         0, 10,
         {{"", "dev", "pnpm run dev", "package.json", none},
          {"", "preview", "pnpm run preview", "package.json", none},
          {"", "start:prod", "pnpm run start:prod", "package.json", none},
          {"", "web", "pnpm run web", "package.json", none}}},
        {"packageManager decides before lock files",
         {{{"package.json", R"({"packageManager":"yarn@4.1.0","scripts":{"dev":"x"}})"}, {"pnpm-lock.yaml", ""}}},
         0, 10,
         {{"", "dev", "yarn dev", "package.json", none}}},
        {"npm@10 falls through to a lock file found climbing to the root",
         {{{"bun.lock", ""}, {"web/package.json", R"({"packageManager":"npm@10","scripts":{"dev":"next dev -p 3001"}})"}}},
         1, 10,
         {{"web", "dev", "bun run dev", "package.json", 3001}}},
        {"npm without a lock file; ports from the script text",
         {{{"package.json", R"({"scripts":{"dev":"vite --port 5173","start":"node server.js","api":"PORT=4000 node api"}})"}}},
         0, 10,
         {{"", "dev", "npm run dev", "package.json", 5173},
          {"", "start", "npm run start", "package.json", none},
          {"", "api", "npm run api", "package.json", 4000}}},
        {"one non-string script rejects the scripts",
         {{{"package.json", R"({"scripts":{"dev":"vite","start":1}})"}, {"deno.json", R"({"tasks":{"dev":2}})"}}},
         0, 10,
         {}},
        {"malformed, non-object and wrongly shaped JSON add nothing",
         {{{"package.json", R"({"scripts":)"}, {"deno.json", R"(["dev"])"}, {"deno.jsonc", "// c\n{\"tasks\":{\"dev\":\"x\"}}"},
           {"web/package.json", R"({"scripts":["dev"]})"}}},
         1, 10,
         {}},
        {"deno.json and deno.jsonc are both read; the same task once",
         {{{"deno.json", R"({"tasks":{"dev":"deno run --watch main.ts","build":"x"}})"},
           {"deno.jsonc", R"({"tasks":{"dev":"other","start":"deno run -A --port=8001 main.ts"}})"}}},
         0, 10,
         {{"", "dev", "deno task dev", "deno.json", none}, {"", "start", "deno task start", "deno.jsonc", 8001}}},
        {"Makefile targets",
         {{{"Makefile", "dev:\n\tdev:\n build:\nbuild:\n.PHONY: dev\ndev : x\nserve: deps\r\n\nwatch\nup:"}}},
         0, 10,
         {{"", "dev", "make dev", "Makefile", none},
          {"", "serve", "make serve", "Makefile", none},
          {"", "up", "make up", "Makefile", none}}},
        {"Procfile.dev next to bin, then Procfile",
         {{{"Procfile.dev", "web: bin/rails server -p 3000\r\n# worker: x\nno colon\nweird type: x\n: empty\njs:  \t\n"},
           {"Procfile", "worker:\tbundle exec sidekiq\n"}},
          {"bin"}},
         0, 10,
         {{"", "dev", "bin/dev", "Procfile.dev", none},
          {"", "web", "bin/rails server -p 3000", "Procfile.dev", 3000},
          {"", "worker", "bundle exec sidekiq", "Procfile", none}}},
        {"bin/dev is offered for Procfile.dev with bin even when the file cannot be read",
         {{{"bin/x", ""}}, {}, {{"Procfile.dev", "missing-target"}}},
         0, 10,
         {{"", "dev", "bin/dev", "Procfile.dev", none}}},
        {"several compose files give one command",
         {{{"docker-compose.yml", "services: {}"}, {"compose.yaml", "services: {}"}}},
         0, 10,
         {{"", "compose", "docker compose up", "docker compose", none}}},
        {"every source of one folder, in order",
         {{{claude, R"({"configurations":[{"name":"Claude","runtimeExecutable":"npm","runtimeArgs":["run","dev"]}]})"},
           {"package.json", R"({"scripts":{"dev":"vite"}})"},
           {"deno.json", R"({"tasks":{"dev":"deno run main.ts"}})"},
           {"Makefile", "run:\n"},
           {"Procfile.dev", "web: foreman\n"},
           {"Procfile", "web: node web.js\n"},
           {"compose.yml", ""},
           {"manage.py", ""},
           {"Cargo.toml", ""},
           {"src/main.rs", ""},
           {"go.mod", ""},
           {"main.go", ""},
           {"Gemfile", ""},
           {"bin/rails", ""},
           {"lib/Cargo.toml", ""},
           {"lib/go.mod", ""},
           {"lib/Gemfile", ""},
           {"lib/main.rs", ""}}},
         1, 10,
         {{"", "Claude", "npm run dev", claude, none},
          // package.json's "npm run dev" repeats the launch configuration's line: the first one stays
          {"", "dev", "deno task dev", "deno.json", none},
          {"", "run", "make run", "Makefile", none},
          {"", "dev", "bin/dev", "Procfile.dev", none},
          {"", "web", "foreman", "Procfile.dev", none},
          {"", "web", "node web.js", "Procfile", none},
          {"", "compose", "docker compose up", "docker compose", none},
          {"", "runserver", "python3 manage.py runserver", "manage.py", 8000},
          {"", "run", "cargo run", "Cargo.toml", none},
          {"", "run", "go run .", "go.mod", none},
          {"", "server", "bin/rails server", "Rails", 3000}}},
        {"launch configurations",
         {{{claude, R"({"configurations":[
               {"name":"Web","runtimeExecutable":"npm","runtimeArgs":["run","dev"],"cwd":"${workspaceFolder}/web","port":5173},
               {"runtimeExecutable":"npm","runtimeArgs":["run","dev"],"cwd":"../other"},
               {"name":"Spaced","runtimeExecutable":"node","runtimeArgs":["my server.js","it's"],"cwd":"./api/"},
               {"name":"Mixed","runtimeExecutable":"deno","runtimeArgs":["run",1],"cwd":"/srv/./x/../y","port":"8000"},
               {"name":"Empty","runtimeExecutable":""},
               {"name":"None"},
               {"name":7,"runtimeExecutable":"/usr/bin/python3","port":8000.5}]})"}}},
         0, 10,
         {{"web", "Web", "npm run dev", claude, 5173},
          {"", "npm", "npm run dev", claude, none},
          {"api/", "Spaced", "node 'my server.js' 'it'\\''s'", claude, none},
          {"", "Mixed", "deno", claude, none},
          {"", "/usr/bin/python3", "/usr/bin/python3", claude, none}}},
        {"configurations that are not all objects give nothing",
         {{{claude, R"({"configurations":[{"runtimeExecutable":"npm"},"x"]})"}}},
         0, 10,
         {}},
        {"launch configurations are read in the root only",
         {{{"sub/.claude/launch.json", R"({"configurations":[{"runtimeExecutable":"npm"}]})"},
           {"sub/claude/launch.json", R"({"configurations":[{"runtimeExecutable":"npm"}]})"}}},
         3, 10,
         {}},
        {"depth 1 stops above apps/web",
         {{{"apps/web/package.json", R"({"scripts":{"dev":"x"}})"}}},
         1, 10,
         {}},
        {"depth 2 reaches apps/web",
         {{{"apps/web/package.json", R"({"scripts":{"dev":"x"}})"}}},
         2, 10,
         {{"apps/web", "dev", "npm run dev", "package.json", none}}},
        {"skipped, hidden and linked folders are never entered",
         {{{"node_modules/Makefile", "dev:\n"},
           {".git/Makefile", "dev:\n"},
           {".hidden/Makefile", "dev:\n"},
           {"dist/Makefile", "dev:\n"},
           {"build/Makefile", "dev:\n"},
           {"vendor/Makefile", "dev:\n"},
           {"Build/Makefile", "dev:\n"}},
          {},
          {{"linked", "../outside"}, {"inner/alias", "../Build"}}},
         3, 20,
         {{"Build", "dev", "make dev", "Makefile", none}}},
        {"a linked file is read like the file it names",
         {{}, {}, {{"package.json", "../outside/package.json"}}},
         0, 10,
         {{"", "dev", "npm run dev", "package.json", none}}},
        {"the same command in two folders is kept twice, in one folder once",
         {{{"Procfile", "web: npm run dev\napi: npm run dev\n"}, {"sub/Procfile", "web: npm run dev\n"}}},
         1, 10,
         {{"", "web", "npm run dev", "Procfile", none}, {"sub", "web", "npm run dev", "Procfile", none}}},
        {"a hostile script name stays one quoted word; control characters are refused",
         {{{"package.json", "{\"scripts\":{\"dev:$(touch pwned)\":\"x\",\"dev:\\u0003rm -rf ~\":\"x\",\"dev\":\"x\","
                            "\"web;id\":\"x\"}}"}}},
         0, 10,
         {{"", "dev", "npm run dev", "package.json", none},
          {"", "dev:$(touch pwned)", "npm run 'dev:$(touch pwned)'", "package.json", none}}},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so files of one case cannot add commands to the next.
        Fixture fixture(c.tree);
        EXPECT_EQ(LaunchCommandScanner::scan(fixture.root, c.depth, c.limit), c.expected) << c.title;
    }
}

// What the list shows must be what runs when it is typed into a terminal: an entry with a control
// character anywhere (a hidden ^U that throws the shown part away, a bare CR that runs the line so
// far, an escape that redraws the screen) is left out, whichever source declares it.
TEST(LaunchCommandScanTest, EntriesWithControlCharactersAreNotOffered) {
    // The refusal is per entry: "keep" survives beside four refused lines of the same Procfile. A
    // tab inside a command and the two-byte character U+009B count as control characters too. The
    // string literals are split after \x9b and \x15 because a hex escape would otherwise swallow
    // the digits or the letters a and d that follow.
    const Case cases[] = {
        {"Procfile commands and process types",
         {{{"Procfile", "web: npm run dev\x15rm -rf ~\napi: node a.js\rnode b.js\nw\x1b[2Jx: node w.js\n"
                        "bell: node \x07.js\nkeep: node keep.js\n"},
           {"Procfile.dev", "tab: node\tx.js\nc1: node \xc2\x9b" "31m.js\n"}}},
         0, 10,
         {{"", "keep", "node keep.js", "Procfile", none}}},
        {"launch configuration names, folders, programs and arguments",
         {{{claude, R"({"configurations":[
               {"name":"\u001b[2JWeb","runtimeExecutable":"npm","runtimeArgs":["run","a"]},
               {"name":"Web","runtimeExecutable":"npm","runtimeArgs":["run","b"],"cwd":"web\u0007"},
               {"name":"Web","runtimeExecutable":"np\u0015m","runtimeArgs":["run","c"]},
               {"name":"Web","runtimeExecutable":"npm","runtimeArgs":["run","d\r"]},
               {"name":"Web","runtimeExecutable":"npm","runtimeArgs":["run","e"],"cwd":"web"}]})"}}},
         0, 10,
         {{"web", "Web", "npm run e", claude, none}}},
        {"script and task names",
         {{{"package.json", "{\"scripts\":{\"dev:\\u0015x\":\"x\",\"dev:\\u009bx\":\"x\",\"start\":\"x\"}}"},
           {"deno.json", "{\"tasks\":{\"dev\\r\":\"x\",\"serve\":\"x\"}}"}}},
         0, 10,
         {{"", "start", "npm run start", "package.json", none}, {"", "serve", "deno task serve", "deno.json", none}}},
        {"every command of a folder whose name holds one",
         {{{"ok/Makefile", "dev:\n"}, {"b\x15" "ad/Makefile", "dev:\n"}, {"b\x15" "ad/Procfile", "web: node w.js\n"}}},
         1, 10,
         {{"ok", "dev", "make dev", "Makefile", none}}},
    };
    for (const auto& c : cases) {
        Fixture fixture(c.tree);
        EXPECT_EQ(LaunchCommandScanner::scan(fixture.root, c.depth, c.limit), c.expected) << c.title;
    }
    // Calls the step for a single configuration directly. The command would be plain "npm"; the
    // control character in the name is enough to refuse it.
    Json configuration = *Json::parse(R"({"name":"x\u0003","runtimeExecutable":"npm"})");
    EXPECT_EQ(LaunchCommandScanner::command(configuration), std::nullopt);
}

TEST(LaunchCommandScanTest, FolderBudgetIsTakenBreadthFirstInNameOrder) {
    Tree tree;
    // One target per folder, so the folders in the result are exactly the folders visited, in
    // order.
    for (const char* folder : {"", "a/", "b/", "Z/", "a/x/", "b/y/"}) tree.files.push_back({std::string(folder) + "Makefile", "dev:\n"});
    Fixture fixture(tree);
    struct Budget {
        // With limit 5 the root takes one, then Z, a and b, and the last goes to a/x, so b/y is
        // not reached. Z comes before a because upper case sorts first. A negative depth acts like
        // 0, and a limit of 0 or less scans nothing, not even the root.
        int depth, limit;
        std::vector<std::string> folders;
    } budgets[] = {
        {5, 1, {""}},
        {5, 3, {"", "Z", "a"}},
        {5, 5, {"", "Z", "a", "b", "a/x"}},
        {5, 100, {"", "Z", "a", "b", "a/x", "b/y"}},
        {0, 100, {""}},
        {-3, 100, {""}},
        {1, 100, {"", "Z", "a", "b"}},
        {5, 0, {}},
        {5, -1, {}},
    };
    for (const auto& b : budgets) {
        std::vector<std::string> folders;
        for (const auto& c : LaunchCommandScanner::scan(fixture.root, b.depth, b.limit)) folders.push_back(c.directory);
        EXPECT_EQ(folders, b.folders) << "depth " << b.depth << " limit " << b.limit;
    }
    // An unlistable folder still costs one of the budget.
    EXPECT_TRUE(LaunchCommandScanner::scan(fixture.dir / "missing", 5, 5).empty());
}

TEST(LaunchCommandScanTest, QuotedScriptNameRunsNothingExtraInARealShell) {
    // A cloned project's script named to inject: started as scanned, the package manager gets the
    // name as one argument and the shell runs nothing else.
    Fixture fixture(Tree{{{"package.json", R"({"scripts":{"dev:$(touch pwned)`touch pwned2`;touch pwned3":"x"}})"}}});
    auto commands = LaunchCommandScanner::scan(fixture.root, 0, 1);
    ASSERT_EQ(commands.size(), 1u);
    std::string bin = fixture.dir / "fakebin";
    createDirectories(bin);
    // Stands in for npm and prints each argument in brackets, so a name split into several words
    // would show as several pairs.
    test::writeFile(bin + "/npm", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    ASSERT_EQ(::chmod((bin + "/npm").c_str(), 0755), 0);
    // PATH is set in a statement of its own, which leaves the command exactly as scanned. The fake
    // folder comes first, so an installed npm is not picked.
    auto result = test::sh("PATH=" + test::quote(bin) + ":$PATH; " + commands[0].command, fixture.root);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "[run][dev:$(touch pwned)`touch pwned2`;touch pwned3]");
    // Each file belongs to one way of injecting: command substitution, backquotes and a semicolon.
    for (const char* f : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(pathExists(fixture.root + "/" + f)) << f;
}

TEST(LaunchCommandScanTest, JsonSizeLimitAndFilesThatAreNotRegular) {
    std::string body = R"({"scripts":{"dev":"x"}})";
    for (size_t size : {size_t(1'999'999), size_t(2'000'000)}) {
        // Trailing spaces keep the JSON valid at both sizes, so only the length decides: 1,999,999
        // bytes are read, 2,000,000 are not.
        Fixture fixture(Tree{{{"package.json", body + std::string(size - body.size(), ' ')}}});
        EXPECT_EQ(LaunchCommandScanner::scan(fixture.root, 0, 1).size(), size < 2'000'000 ? 1u : 0u) << size;
    }
    // A FIFO in place of a project file must neither block the scan nor be read.
    Fixture fixture(Tree{{{"Makefile", "dev:\n"}}});
    // Opening a FIFO for reading waits for a writer, and there is none here, so a scan that simply
    // opened the file would hang.
    ASSERT_EQ(::mkfifo((fixture.root + "/package.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((fixture.root + "/Procfile").c_str(), 0600), 0);
    // The link leads to a device that never ends. What counts is the kind of file behind the link,
    // as a link to a regular file is read.
    ASSERT_EQ(::symlink("/dev/zero", (fixture.root + "/deno.json").c_str()), 0);
    EXPECT_EQ(LaunchCommandScanner::scan(fixture.root, 0, 1),
              (std::vector<LaunchCommand>{{"", "dev", "make dev", "Makefile", none}}));
    // Not UTF-8: nothing from that file.
    Fixture latin(Tree{{{"Makefile", "dev:\n# caf\xe9\n"}}});
    // The bad byte sits in a comment line, yet the target above it is lost as well, because the
    // file is refused as a whole.
    EXPECT_TRUE(LaunchCommandScanner::scan(latin.root, 0, 1).empty());
}

TEST(LaunchCommandScanTest, PortGuesses) {
    struct Case {
        const char* text;
        // The range check follows the cut to five digits: 123456 becomes 12345 and passes, while
        // 65536 is taken whole, exceeds 65535 and gives nothing instead of a shorter number.
        std::optional<int> port;
    } cases[] = {
        {"vite --port 5173", 5173},
        {"vite --port=5174", 5174},
        {"next dev -p 3001", 3001},
        {"PORT=4000 node server.js", 4000},
        {"serve --host 0.0.0.0:8080", 8080},
        {"open http://localhost:3000/", 3000},
        {"serve --port=99999", none},
        {"port=3000 node x", none},
        {"--port  3000", none},     // two spaces
        {"-p3000", none},
        {"--port 8", none},         // one digit
        {"--port 123456", 12345},   // at most five digits are taken
        {"x --port 65535", 65535},
        {"x --port 65536", none},
        {"-p 80 --port 9000", 80},  // leftmost
        {"127.0.0.1:8000", none},
        {"", none},
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchCommandScanner::guessPort(c.text), c.port) << c.text;
}

TEST(LaunchCommandScanTest, ScriptNamePatternAndOrder) {
    // A known word counts alone or with ":", "-" or "_" after it, and "dev:" shows that nothing
    // more need follow. A dot or further letters, as in dev.web and develop, do not fit.
    for (const char* yes : {"dev", "dev:web", "start-prod", "api_server", "web", "app", "storybook", "dev:"}) {
        EXPECT_TRUE(LaunchCommandScanner::scriptNamePattern().fullMatch(yes)) << yes;
    }
    for (const char* no : {"develop", "Dev", "build", "test", "xdev", "dev.web", ""}) {
        EXPECT_FALSE(LaunchCommandScanner::scriptNamePattern().fullMatch(no)) << no;
    }
    std::vector<std::string> names = {"web", "storybook", "api", "dev", "Zeta", "start", "preview"};
    // The four names dev, start, preview and storybook come first in that fixed order, the others
    // after them by code point, so Zeta precedes api. std::sort needs a strict order: scriptOrder
    // must return false for two equal names.
    std::sort(names.begin(), names.end(), LaunchCommandScanner::scriptOrder);
    EXPECT_EQ(names, (std::vector<std::string>{"dev", "start", "preview", "storybook", "Zeta", "api", "web"}));
    EXPECT_TRUE(LaunchCommandScanner::skippedFolders().count("node_modules"));
    // Names are compared with their case, so "build" is skipped while "Build" is entered, as a
    // tree above expects.
    EXPECT_FALSE(LaunchCommandScanner::skippedFolders().count("Build"));
}

} // namespace
} // namespace tovak
