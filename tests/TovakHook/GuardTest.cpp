// The guard refuses the dangerous git commands of its table and lets everything else through;
// the program is run as an agent's hook runs it, and the matcher is checked against the table's own
// patterns run by PCRE2.
#include "HookTestSupport.h"

#include "TovakCore/base/Regex.h"
#include "TovakHook/Guard.h"

#include <dirent.h>

#include <random>

namespace tovak::test {
namespace {

// Builds the input of one Bash tool call through Json, so quotes, tabs and line breaks in the
// command are escaped. Tests that need another shape build their input themselves.
std::string guardInput(const std::string& command) {
    return Json::object({{"session_id", "s"},
                         {"hook_event_name", "PreToolUse"},
                         {"tool_name", "Bash"},
                         {"tool_input", Json::object({{"command", command}})}})
        .data();
}

std::string refusal(const std::string& label) {
    return "已拦截：" + label + " 需要用户在 Tovak或终端里亲自执行（Tovak guardrails）。\n";
}

// Hidden names are listed too. A folder that cannot be opened gives the same empty list as an
// empty folder.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

struct GuardCase {
    const char* command;
    const char* label; // nullptr: passes
};

// The rows come in near pairs that mark the edges of a pattern. The text is searched, not parsed
// as shell, so "echo git push" is refused; "legit push" passes because git starts inside a word,
// and "git checkout ./src" because the dot does not stand alone. In "git reset --soft; echo
// --hard" the semicolon ends the reach of the reset.
const GuardCase guardTable[] = {
    {"cd app && git push origin main", "git push"},
    {"echo git push", "git push"},
    {"git push-all", "git push"},
    {"git stash push", nullptr},
    {"git -C ../other push", "git push"},
    {"git -c user.name=x push", nullptr},
    {"git --no-pager push", nullptr},
    {"/usr/bin/git push", "git push"},
    {"legit push", nullptr},
    {"GIT PUSH", nullptr},
    {"git reset --soft HEAD~1", nullptr},
    {"git reset HEAD~1 --hard", "git reset --hard"},
    {"git reset --soft; echo --hard", nullptr},
    {"git clean -n", nullptr},
    {"git clean -fd", "git clean -f"},
    {"git clean -df", "git clean -f"},
    {"git clean -n -f", "git clean -f"},
    {"git clean --force", "git clean -f"},
    {"git branch -d topic", nullptr},
    {"git branch -D topic", "git branch -D"},
    {"git checkout .", "git checkout ."},
    {"git checkout -- .", "git checkout ."},
    {"git checkout .;ls", "git checkout ."},
    {"git checkout ./src", nullptr},
    {"git checkout .gitignore", nullptr},
    {"git checkout main", nullptr},
    {"git restore .", "git restore ."},
    {"git restore --staged .", "git restore ."},
    {"git restore --source=HEAD .", "git restore ."},
    {"git restore -- .", nullptr},
    {"git restore -S .", nullptr},
    // Rows are tried in order: the first match names the refusal.
    {"git reset --hard && git push", "git push"},
    {"git status --short", nullptr},
    {"", nullptr},
};

TEST(Guard, EveryRowOfTheTableThroughTheProgram) {
    TempDir folder;
    for (const auto& c : guardTable) {
        SCOPED_TRACE(c.command);
        HookResult r = runHook("guard", guardInput(c.command), folder.path());
        EXPECT_EQ(r.out, "");
        if (c.label) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, refusal(c.label));
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        }
    }
    // The guard runs before any repository is looked for and leaves nothing behind.
    EXPECT_TRUE(entries(folder.path()).empty());
}

// Spells the sentence out in bytes, apart from refusal(), so a change of wording or encoding in
// either place shows up. The agent name after guard must not alter the answer.
TEST(Guard, TheRefusalOfAHardResetIsExactlyTheseBytes) {
    TempDir folder;
    HookResult r = runHook("guard codex", guardInput("git reset --hard"), folder.path());
    EXPECT_EQ(r.status, 2);
    // A hex escape runs on over every hex digit that follows. The g after \x9A and the T after
    // \x88 are no hex digits and end it; text starting with a digit or a letter from a to f would
    // need the literal split at that point.
    EXPECT_EQ(r.err, "\xE5\xB7\xB2\xE6\x8B\xA6\xE6\x88\xAA\xEF\xBC\x9Agit reset --hard "
                     "\xE9\x9C\x80\xE8\xA6\x81\xE7\x94\xA8\xE6\x88\xB7\xE5\x9C\xA8 Tovak\xE6\x88\x96\xE7\xBB\x88\xE7\xAB"
                     "\xAF\xE9\x87\x8C\xE4\xBA\xB2\xE8\x87\xAA\xE6\x89\xA7\xE8\xA1\x8C\xEF\xBC\x88Tovak guardrails\xEF\xBC"
                     "\x89\xE3\x80\x82\n");
}

TEST(Guard, InsideARepositoryItWritesNothingEither) {
    HookRepo repo;
    HookResult r = repo.run("guard", fixtureWith("claude-pretooluse-bash", repo.root,
                                                 {{"tool_input", Json::object({{"command", "git push"}})}}));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(exists(repo.tovak())) << "the guard takes no lock and creates no folder";
}

// The command counts only as a string at tool_input.command. The last two inputs hold the same
// words, once as an array and once at the top level, and pass.
TEST(Guard, InputWithoutACommandStringPasses) {
    TempDir folder;
    for (std::string input : {std::string("not json"), std::string(""), std::string("[\"git push\"]"),
                              Json::object({{"tool_input", Json::object({{"command", Json::array({"git", "push"})}})}}).data(),
                              Json::object({{"command", "git push"}}).data()}) {
        SCOPED_TRACE(input);
        HookResult r = runHook("guard", input, folder.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Guard, MegabyteCommandsAreAnsweredAndNeverFailOpen) {
    // Appends whole fragments, so the result can run past the size: the 10 bytes of "git reset "
    // reach 1048576 after 104858 copies, at 1048580 bytes.
    auto repeat = [](const std::string& fragment, size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += fragment;
        return out;
    };
    const size_t mb = 1 << 20;
    struct Case {
        std::string command;
        const char* label;
    };
    // Long runs of near matches, many with the deciding part at the far end. In the two -C rows
    // the last -C takes the next word as its folder: if that is push, no subcommand is left to
    // refuse; if it is x, the push after it is the subcommand. The row with \xFF puts broken UTF-8
    // ahead of the command, which must still be found. In the last row a letter stands right
    // before each git, so none starts a word.
    const Case cases[] = {
        {repeat("a", mb), nullptr},
        {repeat("git reset ", mb), nullptr},
        {repeat("git reset ", mb) + "--hard", "git reset --hard"},
        {repeat("git clean -n ", mb) + "-f", "git clean -f"},
        {repeat("git branch -d ", mb) + "-D", "git branch -D"},
        {"git restore " + repeat("--x ", mb) + ".", "git restore ."},
        {repeat("git restore --git ", mb), nullptr},
        {repeat("git -C git -C ", mb) + "push", nullptr},
        {repeat("git -C git -C ", mb) + "x push", "git push"},
        {repeat("git ", mb), nullptr},
        {repeat(" ", mb) + "git checkout -- .", "git checkout ."},
        {"git clean -" + repeat("a", mb) + "f", "git clean -f"},
        {repeat("git clean -" + std::string(100, 'a') + " ", mb), nullptr},
        {repeat("git checkout  ", mb) + ".", "git checkout ."},
        {repeat("git restore --a ", mb) + "x", nullptr},
        {repeat("git\xC2\xA0reset\xE3\x80\x80", mb) + "--hard", "git reset --hard"},
        {repeat("\xFF\xE2\x80", mb) + "git branch -D x", "git branch -D"},
        {repeat("\xE4\xB8\xADgit push", mb), nullptr},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        auto label = hook::guardLabel(c.command);
        EXPECT_EQ(label ? std::string(*label) : "", c.label ? c.label : "");
    }
    // And the program with such an input, as a hook receives it.
    HookResult r = runHook("guard", guardInput(cases[2].command), folder.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, refusal("git reset --hard"));
}

// possibleLabel asks for less than guardLabel: "git status; echo reset" has no --hard, and its
// reset belongs to another command, yet the hard reset is named. When several rows could match, as
// with restore and push, the earlier row of the table wins.
TEST(Guard, WhatCannotBeExaminedIsRefusedWhenARowCouldMatch) {
    EXPECT_EQ(hook::possibleLabel("ls -la"), std::nullopt);
    EXPECT_EQ(hook::possibleLabel("echo push reset"), std::nullopt) << "no git, no row can match";
    EXPECT_EQ(hook::possibleLabel("git status; echo reset"), std::optional<std::string_view>("git reset --hard"));
    EXPECT_EQ(hook::possibleLabel("git restore x && git push"), std::optional<std::string_view>("git push"));
    // Whatever a row matches holds its words, so this answer never lets a refused command through.
    for (const auto& c : guardTable) {
        // Rows without a label are not checked, since a coarse answer may name a row for them; the
        // rule runs one way, from refused to possible.
        if (c.label) {
            EXPECT_TRUE(hook::possibleLabel(c.command)) << c.command;
        }
    }
}

// The matcher is held to the table's own patterns: on commands made of the words and characters
// that matter to them (separators, boundaries, Unicode spaces, letters and numbers), its answer is
// the first row whose pattern a PCRE2 search finds.
TEST(Guard, MatcherAgreesWithThePatternsOfTheTable) {
    std::vector<Regex> patterns;
    for (const auto& row : hook::guardRows()) patterns.emplace_back(row.pattern);
    // Repeated entries raise the odds: git and the plain space are three times as likely as an
    // entry listed once. Pieces such as "le" and "_" can land against git and test where a word
    // begins.
    const std::vector<std::string> fragments = {
        "git", "git", "git", " ", " ", " ", "\t", "\n", "-C", "x", "../o", "push", "reset", "clean", "branch",
        "checkout", "restore", "--hard", "-fd", "-nF", "--force", "-D", "-d", "D", "f", ".", ".", "--", "-",
        ";", "&", "|", "--staged", "--source=HEAD", "-S", "./src", ".x", "le", "_", "é", "\xC2\xA0" /* NBSP */,
        "\xE2\x80\xA8" /* LINE SEPARATOR */, "\xC2\x85" /* NEL */, "\xE2\x85\xA7" /* ROMAN NUMERAL EIGHT */,
        "\xC2\xB2" /* SUPERSCRIPT TWO */, "\xCC\x81" /* COMBINING ACUTE */, "\xE3\x80\x80" /* IDEOGRAPHIC SPACE */,
        "\xE2\x80\x8B" /* ZERO WIDTH SPACE */, "\xE1\xA0\x8E" /* MONGOLIAN VOWEL SEPARATOR */,
        "\xE2\x80\x87" /* FIGURE SPACE */, "\xEF\xBB\xBF" /* BYTE ORDER MARK */, "\xE1\x9A\x80" /* OGHAM SPACE */, "/", "push-all", "\r", "\x0B",
    };
    // The fixed seed makes a failure repeatable with the same build. Another compiler or standard
    // library may generate other commands, since the language fixes neither the distributions'
    // results nor the order of the draws within one expression.
    std::mt19937 random(20241218);
    std::uniform_int_distribution<size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    int refused = 0;
    const std::vector<std::string> spaces = {" ", "\t", "  ", "\xC2\xA0", "\xC2\x85", "\xE2\x80\x8B", ""};
    const std::vector<std::string> subcommands = {"push", "reset", "clean", "branch", "checkout", "restore", "stash"};
    std::uniform_int_distribution<size_t> pickSpace(0, spaces.size() - 1);
    std::uniform_int_distribution<size_t> pickSub(0, subcommands.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < 40000; ++i) {
        std::string command;
        int n = length(random);
        if (i % 2 == 0) {
            // Half of them shaped like a git command, so that the refusing rows are reached often.
            for (int k = 0; k < n / 4; ++k) command += fragments[pick(random)];
            command += "git" + spaces[pickSpace(random)];
            // coin gives 0 to 3, so about one in four gets a -C part. Each gap is drawn separately
            // and may be empty or a zero width space, so near misses arise as well.
            if (coin(random) == 0) command += "-C" + spaces[pickSpace(random)] + fragments[pick(random)] + spaces[pickSpace(random)];
            command += subcommands[pickSub(random)] + spaces[pickSpace(random)];
        }
        for (int k = 0; k < n; ++k) command += fragments[pick(random)];
        std::string expected;
        for (size_t row = 0; row < patterns.size(); ++row) {
            if (patterns[row].contains(command)) {
                expected = std::string(hook::guardRows()[row].label);
                break;
            }
        }
        auto label = hook::guardLabel(command);
        // ASSERT stops at the first disagreement instead of reporting thousands, and the JSON form
        // shows tabs and line breaks as escapes.
        ASSERT_EQ(label ? std::string(*label) : "", expected) << "command: " << Json(command).data();
        if (!expected.empty()) ++refused;
    }
    // If nothing were refused, both sides would agree on empty answers and the loop would prove
    // little.
    EXPECT_GT(refused, 1000) << "the generated commands should exercise the refusing rows too";
}

} // namespace
} // namespace tovak::test
