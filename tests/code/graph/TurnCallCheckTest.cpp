// The end-of-turn call check against real repositories and real pre-turn snapshot folders.
#include "TovakCore/code/TurnCallCheck.h"
#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/code/CallGraph.h"
#include "tests/git/GitTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak::test {
namespace {

using Lines = std::vector<std::string>;

// A repository with one agent turn: the files as they were before the turn go into the turn's
// "pre" snapshot, the files as they are now into the work tree.
class Turn {
public:
    // Only the snapshot folder is prepared here. A file counts as touched by the turn once
    // `before` or `absentBefore` records it; `now` alone adds a file that the turn left as it was.
    explicit Turn(std::string batch = "turn-1") : batch_(std::move(batch)) {
        // Uses the member `batch_`, as the parameter has been moved from. The folder lies inside
        // .git, so snapshot copies stay out of the work tree.
        pre_ = AIEventStore::batch(batch_, gitDir()) + "/pre";
        AIEventStore::prepareSnapshot(pre_);
    }
    std::string root() const { return repo_.path(); }
    std::string gitDir() const { return repo_.path() + "/.git"; }
    const std::string& pre() const { return pre_; }
    const std::string& batch() const { return batch_; }

    void now(const std::string& path, const std::string& text) const { repo_.write(path, text); }
    // Removes the work tree copy only. What `before` stored stays in the snapshot, and that
    // difference is what makes a deletion.
    void gone(const std::string& path) const { std::filesystem::remove(repo_ / path); }
    // The file as it was before the turn.
    void before(const std::string& path, const std::string& text) const {
        std::filesystem::path full = std::filesystem::path(pre_) / path;
        std::filesystem::create_directories(full.parent_path());
        writeFile(full.string(), text);
    }
    // The file did not exist before the turn.
    void absentBefore(const std::string& path) const {
        std::filesystem::path marker = AIEventStore::snapshotAbsentMarker(path, pre_);
        std::filesystem::create_directories(marker.parent_path());
        writeFile(marker.string(), "");
    }
    // Lists the repository anew on each call, so call it after the files are in place.
    std::vector<std::string> files() const { return CallGraph::projectFiles(root()); }
    // Skips the lookup of the snapshot by turn id that `run` does, and returns the findings before
    // they are worded as a message.
    std::vector<TurnCallCheck::Problem> problems() const {
        return TurnCallCheck::problems(root(), files(), pre_, &TurnCallCheck::monotonicSeconds);
    }

private:
    // Declared first, since the constructor body needs the repository's path to work out `pre_`.
    TestRepo repo_;
    std::string batch_;
    std::string pre_;
};

// Flattens problems into one list, with call sites indented by two spaces so that they cannot be
// mistaken for a summary.
Lines problemLines(const std::vector<TurnCallCheck::Problem>& problems) {
    Lines out;
    for (const auto& p : problems) {
        out.push_back(p.summary);
        for (const auto& s : p.sites) out.push_back("  " + s);
    }
    return out;
}

const char* libBefore = "export function helper(a) { return a; }\nexport function other() {}\n";
const char* appSource =
    "import { helper, other } from './lib';\n"
    "function main() {\n"
    "  helper(1);\n"
    "  other();\n"
    "}\n"
    "helper(2);\n";

TEST(TurnCallCheck, RenamedFunctionStillCalledElsewhere) {
    Turn turn;
    turn.before("src/lib.js", libBefore);
    turn.now("src/lib.js", "export function helperRenamed(a) { return a; }\nexport function other() {}\n");
    turn.now("src/app.js", appSource);
    // The file-level site comes before the one in main although its line is later, so sites are
    // not simply sorted by line.
    EXPECT_EQ(problemLines(turn.problems()),
              (Lines{"helper 改名为 helperRenamed（src/lib.js），旧名字还有 2 处在调用", "  src/app.js:6（app.js）",
                     "  src/app.js:3（main）"}));

    // The same turn through the outer entry, which finds the snapshot from the git folder and the
    // turn id.
    std::optional<std::string> message = TurnCallCheck::run(turn.root(), turn.gitDir(), turn.batch());
    ASSERT_TRUE(message);
    EXPECT_EQ(*message,
              "Tovak 在这一轮结束时检查了调用关系：这一轮的改动让下面这些调用对不上了。\n"
              "- helper 改名为 helperRenamed（src/lib.js），旧名字还有 2 处在调用\n"
              "  - src/app.js:6（app.js）\n"
              "  - src/app.js:3（main）\n"
              "\n"
              "请把这些调用改好再结束。如果是有意的（比如这些调用方也要删），或者认错了（这是按代码静态分析的），不用改，在回复里说一句原因就行。");
}

TEST(TurnCallCheck, DeletedFileAndChangedParameters) {
    Turn turn;
    turn.before("src/lib.js", libBefore);
    // The work tree never held this file, so the removal finds nothing and returns false without
    // an error. The snapshot copy alone makes it a deleted file.
    turn.gone("src/lib.js");
    turn.now("src/app.js", appSource);
    turn.before("src/calc.py", "def add(a, b):\n    return a + b\n");
    turn.now("src/calc.py", "def add(a, b, c):\n    return a + b + c\n");
    turn.now("src/use.py", "from src.calc import add\nadd(1, 2)\nadd(1, 2, 3)\n");
    turn.now("src/__init__.py", "");
    // Each function of the deleted file is a problem of its own with its own sites. No rename is
    // suggested, because no new function is there to take the old name's place.
    EXPECT_EQ(problemLines(turn.problems()),
              (Lines{"add（src/calc.py）的参数 (a, b) → (a, b, c)，1 处调用没跟着改", "  src/use.py:2（use.py 顶层）：少了参数 c",
                     "删了 helper（src/lib.js），旧名字还有 2 处在调用", "  src/app.js:6（app.js）", "  src/app.js:3（main）",
                     "删了 other（src/lib.js），旧名字还有 1 处在调用", "  src/app.js:4（main）"}));
}

// Cases where staying silent is the right answer, because a false report would keep the agent from
// finishing its turn.
TEST(TurnCallCheck, NothingToReport) {
    struct Case {
        const char* what;
        std::function<void(Turn&)> setUp;
    };
    const std::vector<Case> cases = {
        {"parameters changed but every caller still fits",
         [](Turn& t) {
             t.before("lib.js", "export function f(a) {}\n");
             // The new parameter has a default, so `f(1)` fits both the old and the new form.
             t.now("lib.js", "export function f(a, b = 2) {}\n");
             t.now("app.js", "import { f } from './lib';\nf(1);\n");
         }},
        {"a removed method reached only by a name guess",
         [](Turn& t) {
             t.before("lib.js", "export class Store { persistAll() {} }\n");
             t.now("lib.js", "export class Store {}\n");
             // The type of s is unknown, so the call was tied to Store only by its name. Such an
             // uncertain edge is not enough for a report.
             t.now("app.js", "function go(s) { s.persistAll(); }\n");
         }},
        {"only new source files in the turn",
         [](Turn& t) {
             // Records that the file is new. Nothing in it had an earlier form that callers could
             // still be using.
             t.absentBefore("new.js");
             t.now("new.js", "export function fresh() {}\n");
         }},
        {"a touched file of more than 1,000,000 bytes before the turn",
         [](Turn& t) {
             std::string big = "export function helper(a) { return a; }\n";
             while (big.size() <= 1'000'000) big += "// padding padding padding padding padding padding\n";
             // Apart from its size this would be the rename of helper with two calls left behind.
             // The padding loop stops at the first length above 1,000,000, so the limit is only
             // just passed.
             t.before("src/lib.js", big);
             t.now("src/lib.js", "export function renamed(a) { return a; }\n");
             t.now("src/app.js", appSource);
         }},
        {"a touched file that the graph did not outline",
         [](Turn& t) {
             t.before("src/lib.js", libBefore);
             // A single line of 710 characters, 10 of code and 700 spaces. As the graph has no
             // outline for the file, the missing helper cannot be taken as deleted.
             t.now("src/lib.js", "var x = 1;" + std::string(700, ' '));
             t.now("src/app.js", appSource);
         }},
    };
    for (const Case& c : cases) {
        Turn turn;
        c.setUp(turn);
        EXPECT_TRUE(turn.problems().empty()) << c.what;
        // Checked through `run` as well: no problems must mean no message, not a message with an
        // empty list.
        EXPECT_FALSE(TurnCallCheck::run(turn.root(), turn.gitDir(), turn.batch())) << c.what;
    }
}

TEST(TurnCallCheck, MarkdownOnlyTurnRunsNoGit) {
    Turn turn;
    turn.before("README.md", "# old\n");
    turn.now("README.md", "# new\n");
    LoggingGit git;
    {
        // The override is limited to this block, so the git work of the test's own setup and of
        // later steps does not go through the logging wrapper.
        GitOverride use(git.path());
        EXPECT_FALSE(TurnCallCheck::run(turn.root(), turn.gitDir(), turn.batch()));
    }
    // A turn without source files must end before the project is listed, since this check runs at
    // the end of each turn.
    EXPECT_EQ(git.commands(), Lines{});

    // The same wrapper does see the listing of a turn that touched source.
    turn.before("a.js", "function f() {}\n");
    {
        GitOverride use(git.path());
        TurnCallCheck::run(turn.root(), turn.gitDir(), turn.batch());
    }
    // Exactly one command, counted over both runs. This also proves that the empty log above came
    // from the early exit and not from a wrapper that records nothing.
    ASSERT_EQ(git.commands().size(), 1u);
    EXPECT_NE(git.commands()[0].find("ls-files -co --exclude-standard -z"), std::string::npos);
}

TEST(TurnCallCheck, TimeBudgetCoversTheBuild) {
    Turn turn;
    turn.before("src/lib.js", libBefore);
    turn.now("src/lib.js", "export function helperRenamed(a) { return a; }\nexport function other() {}\n");
    turn.now("src/app.js", appSource);
    // Together with lib.js and app.js this makes 42 source files, enough for the build to outlast
    // the budget under the slow clock below.
    for (int i = 0; i < 40; ++i) turn.now("src/filler" + std::to_string(i) + ".js", "export function f" + std::to_string(i) + "() {}\n");
    // Listed once up front, so the counted clocks measure the check and not the listing.
    const auto files = turn.files();

    // A clock that jumps past the budget right after the start: no file is examined.
    {
        int calls = 0;
        // Reads 0 on the first look, which sets the start, and 25 on each later one.
        auto clock = [&calls] { return calls++ == 0 ? 0.0 : 25.0; };
        EXPECT_TRUE(TurnCallCheck::problems(turn.root(), files, turn.pre(), clock).empty());
    }
    // A build that takes longer than the budget is cut short when the budget runs out, instead of
    // holding the hook past it: each look at the clock costs a second here.
    {
        int calls = 0;
        auto clock = [&calls] { return static_cast<double>(calls++); };
        EXPECT_TRUE(TurnCallCheck::problems(turn.root(), files, turn.pre(), clock).empty());
        // The first look reads 0, so 23 looks end at a reading of 22. A build that ignored the
        // clock would go on through all 42 files.
        EXPECT_LE(calls, 23) << "the build stops looking once the budget is spent";
    }
    // With time to spare the same turn is reported, and the clock was asked before each of the 42
    // source files of the build as well as while the changed file was checked.
    {
        int calls = 0;
        auto clock = [&calls] {
            ++calls;
            return 0.0;
        };
        EXPECT_EQ(TurnCallCheck::problems(turn.root(), files, turn.pre(), clock).size(), 1u);
        // Twice the 42 files is 84 looks. Time stands still here, so nothing is cut short and the
        // count is that of a complete check.
        EXPECT_GE(calls, 2 * 42);
    }
}

TEST(TurnCallCheck, LimitsOnFilesAndProjectSize) {
    Turn turn;
    std::string app = "";
    for (int i = 0; i < 21; ++i) {
        // Padded to two digits so that the order of the names is the order of the numbers.
        // Unpadded, m10.js would sort before m2.js and the last file examined would be another
        // one.
        const std::string n = i < 10 ? "0" + std::to_string(i) : std::to_string(i);
        turn.before("m" + n + ".js", "export function f" + n + "() {}\n");
        turn.now("m" + n + ".js", "export function g" + n + "() {}\n");
        app += "import { f" + n + " } from './m" + n + "';\nf" + n + "();\n";
    }
    turn.now("app.js", app);
    std::vector<TurnCallCheck::Problem> problems = turn.problems();
    // One file more than the limit is touched. The test stops on a wrong count because `front` and
    // `back` need a list that is not empty.
    ASSERT_EQ(problems.size(), 20u) << "at most 20 touched files are examined";
    EXPECT_EQ(problems.front().summary, "f00 改名为 g00（m00.js），旧名字还有 1 处在调用");
    // The last one is f19, so the file left out is m20.js and the files are taken in path order.
    EXPECT_EQ(problems.back().summary, "f19 改名为 g19（m19.js），旧名字还有 1 处在调用");

    std::vector<std::string> huge = turn.files();
    // These paths exist only in the list, never on disk. With the 22 real files they make 5022, so
    // it is the length of the list that turns the check off.
    for (int i = 0; i < 5000; ++i) huge.push_back("generated/x" + std::to_string(i) + ".js");
    EXPECT_TRUE(TurnCallCheck::problems(turn.root(), huge, turn.pre(), &TurnCallCheck::monotonicSeconds).empty())
        << "more than 5000 source files are not checked";

    EXPECT_FALSE(TurnCallCheck::run(turn.root(), turn.gitDir(), "")) << "an empty turn id";
    // No snapshot was prepared under this id, so there is nothing to compare with and `run` gives
    // no message.
    EXPECT_FALSE(TurnCallCheck::run(turn.root(), turn.gitDir(), "no-such-turn"));
}

// Works on problems made by hand, since only the wording and the two limits matter: ten problems
// in a message and eight sites in a problem.
TEST(TurnCallCheck, MessageLimits) {
    std::vector<TurnCallCheck::Problem> problems;
    for (int i = 0; i < 11; ++i) {
        TurnCallCheck::Problem p;
        p.summary = "problem " + std::to_string(i);
        // The first problem gets nine sites, one above the limit, and the loop makes eleven
        // problems, also one above.
        const int sites = i == 0 ? 9 : 1;
        for (int s = 0; s < sites; ++s) p.sites.push_back("a.js:" + std::to_string(s + 1) + "（f）");
        problems.push_back(p);
    }
    std::optional<std::string> message = TurnCallCheck::message(problems);
    ASSERT_TRUE(message);
    std::string expected = "Tovak 在这一轮结束时检查了调用关系：这一轮的改动让下面这些调用对不上了。\n- problem 0\n";
    for (int s = 1; s <= 8; ++s) expected += "  - a.js:" + std::to_string(s) + "（f）\n";
    // The ninth site is replaced by a line saying that one more remains, so nothing is dropped
    // without a trace.
    expected += "  - 还有 1 处\n";
    // Problems 1 to 9 follow problem 0, which makes ten. The eleventh appears only in the count on
    // the next line.
    for (int i = 1; i < 10; ++i) expected += "- problem " + std::to_string(i) + "\n  - a.js:1（f）\n";
    expected += "- 还有 1 项没列出\n\n"
                "请把这些调用改好再结束。如果是有意的（比如这些调用方也要删），或者认错了（这是按代码静态分析的），不用改，在回复里说一句原因就行。";
    EXPECT_EQ(*message, expected);
    EXPECT_FALSE(TurnCallCheck::message({}));
}

} // namespace
} // namespace tovak::test
