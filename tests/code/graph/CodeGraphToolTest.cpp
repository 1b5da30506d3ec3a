// The bridge to the outside `codegraph` command, against a fake command that records how it was
// run and answers what the test put next to it.
#include "TovakCore/code/CodeGraphTool.h"
#include "TovakCore/git/ProcessExecutor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tovak::test {
namespace {

using Lines = std::vector<std::string>;

// Splits a file at its newlines and drops them. The newline that ends the last line adds no empty
// entry, but an empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". An empty file
// gives an empty list.
Lines fileLines(const std::string& path) {
    Lines out;
    std::string text = readFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then lands one past the
        // size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value removes the variable for the scope, which is not the same as setting it to an
    // empty text.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because a later setenv or
        // unsetenv may alter or free what getenv points to.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Puts back the earlier state, including "not set at all". Locals are destroyed in reverse
    // order, so nested scopes on the same name would unwind correctly.
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    // Without a value when the variable did not exist before; the destructor then unsets it
    // instead of leaving an empty one behind.
    std::optional<std::string> old_;
};

// A temporary folder holding a shell script that plays the command. The script and the test talk
// through files in that folder: the script writes argv, path, dnt and cwd, and reads answer,
// stderr and status. Each run overwrites the records, while the prepared files stay in force for
// later runs of the same object.
class FakeCodeGraph {
public:
    FakeCodeGraph() : dir_("codegraph-") {
        // The script finds its folder from $0, so it needs no extra variable that would disturb
        // the recorded environment. Arguments are written one per line, and the redirection
        // creates argv even when there are none. ${DO_NOT_TRACK-unset} writes "unset" only if the
        // variable is missing, so an empty value stays distinguishable. Without a status file the
        // script exits with 0.
        writeFile(dir_ / "codegraph",
                  "#!/bin/sh\n"
                  "d=$(dirname \"$0\")\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/argv\"\n"
                  "printf '%s\\n' \"$PATH\" > \"$d/path\"\n"
                  "printf '%s\\n' \"${DO_NOT_TRACK-unset}\" > \"$d/dnt\"\n"
                  "pwd > \"$d/cwd\"\n"
                  "[ -f \"$d/stderr\" ] && cat \"$d/stderr\" >&2\n"
                  "[ -f \"$d/answer\" ] && cat \"$d/answer\"\n"
                  "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n");
        // The script is started by its path, which needs the execute bit.
        shOk("chmod +x " + quote(dir_ / "codegraph"));
    }
    std::string executable() const { return dir_ / "codegraph"; }
    std::string folder() const { return dir_.path(); }
    void answer(const std::string& json) const { writeFile(dir_ / "answer", json); }
    // Sets the exit status and the error text together. It leaves the answer file alone, so a
    // failing run can still print an answer; an empty text makes the script print nothing to
    // stderr.
    void fail(int status, const std::string& stderrText) const {
        writeFile(dir_ / "status", std::to_string(status));
        writeFile(dir_ / "stderr", stderrText);
    }
    Lines argv() const { return fileLines(dir_ / "argv"); }
    // Gives the first recorded line. at(0) throws if the record is empty, so a missing value ends
    // the test with an error instead of reading out of range.
    std::string recorded(const std::string& what) const { return fileLines(dir_ / what).at(0); }
    // The argv file appears with the first run and is not removed afterwards, so a check that
    // nothing ran must come before the first expected run.
    bool ran() const { return std::filesystem::exists(dir_ / "argv"); }

private:
    TempDir dir_;
};

TEST(CodeGraphTool, RunsTheCommandWithItsArgumentsAndEnvironment) {
    FakeCodeGraph tool;
    TempDir project("proj-");
    // The target lies inside the project folder and the caller outside it, so one answer covers
    // both the shortened and the unchanged path. There is no "callees" key, which the second call
    // below relies on.
    tool.answer(R"({"targets": [{"name": "Run", "filePath": ")" + project.path() + R"(/src/app.go", "startLine": 12,
                 "kind": "method", "relationships": ["calls"]}],
                 "callers": [{"name": "main", "filePath": "/elsewhere/main.go"}], "ambiguous": true, "truncated": false})");
    // /usr/bin is also one of the folders the tool puts in front, so this value shows that it is
    // not listed twice.
    ScopedEnv path("PATH", "/usr/bin:/bin:/opt/tools");
    // Starts from a value that differs from the expected "1", to prove that an inherited setting
    // is overridden and not just filled in when missing.
    ScopedEnv dnt("DO_NOT_TRACK", "0");

    auto calls = CodeGraphTool::calls(CodeGraphTool::Direction::callers, "Run", std::nullopt, project.path(), tool.executable());
    // The comparison includes the order. With no file given, the -f pair is left out altogether.
    EXPECT_EQ(tool.argv(), (Lines{"callers", "Run", "--json", "-p", project.path(), "-l", "100"}));
    // The command's own folder comes first, then /usr/local/bin and /usr/bin; /bin and /opt/tools
    // follow from the inherited PATH, whose /usr/bin is dropped as a repeat.
    EXPECT_EQ(tool.recorded("path"), tool.folder() + ":/usr/local/bin:/usr/bin:/bin:/opt/tools");
    EXPECT_EQ(tool.recorded("dnt"), "1");
    // Both sides are resolved because the shell's pwd and the temporary folder's path may name the
    // same place through different symbolic links.
    EXPECT_EQ(std::filesystem::canonical(tool.recorded("cwd")), std::filesystem::canonical(project.path()));
    ASSERT_TRUE(calls);
    // The id is path:line:name, with the project folder already cut off the path.
    EXPECT_EQ(calls->target.id(), "src/app.go:12:Run");
    EXPECT_EQ(calls->target.kind, "method");
    EXPECT_EQ(calls->target.relationships, (Lines{"calls"}));
    EXPECT_EQ(calls->target.fileName(), "app.go");
    ASSERT_TRUE(calls->callers);
    ASSERT_EQ(calls->callers->size(), 1u);
    EXPECT_EQ((*calls->callers)[0].path, "/elsewhere/main.go");
    // The list that was not asked for has no value at all, which differs from a list with nothing
    // in it.
    EXPECT_FALSE(calls->callees);
    EXPECT_TRUE(calls->ambiguous);
    EXPECT_FALSE(calls->truncated);

    // Uses the same fake and the same answer again; the records now describe this second run.
    auto callees = CodeGraphTool::calls(CodeGraphTool::Direction::callees, "Run", std::string("src/app.go"), project.path(),
                                        tool.executable());
    EXPECT_EQ(tool.argv(), (Lines{"callees", "Run", "--json", "-p", project.path(), "-l", "100", "-f", "src/app.go"}));
    ASSERT_TRUE(callees);
    ASSERT_TRUE(callees->callees);
    EXPECT_TRUE(callees->callees->empty()) << "the asked-for list is present even when the answer has none";
    EXPECT_FALSE(callees->callers);
}

// A leading hyphen would make the command read a name or file as an option. Both values are
// tested, and the refusal must come before the process starts.
TEST(CodeGraphTool, NamesThatLookLikeOptionsAreRefused) {
    FakeCodeGraph tool;
    TempDir project("proj-");
    for (auto [name, file] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"--help", std::nullopt}, {"-rf", std::nullopt}, {"ok", std::string("--output=/tmp/x")}, {"ok", std::string("-f")}}) {
        EXPECT_THROW(CodeGraphTool::calls(CodeGraphTool::Direction::callers, name, file, project.path(), tool.executable()),
                     CodeGraphTool::CodeGraphError)
            << name;
    }
    // Has to stand before the next call, since that one does start the command and leaves its argv
    // file behind.
    EXPECT_FALSE(tool.ran());
    // A hyphen inside a name is fine.
    tool.answer("{}");
    // The answer {} names no targets, so the call returns nothing, yet it does not throw. The
    // check on ran() then shows that the hyphenated name and file got through to the command.
    EXPECT_FALSE(CodeGraphTool::calls(CodeGraphTool::Direction::callers, "a-b", std::string("src/x-y.ts"), project.path(),
                                      tool.executable()));
    EXPECT_TRUE(tool.ran());
}

TEST(CodeGraphTool, FailuresOfTheCommand) {
    TempDir project("proj-");
    {
        // Each block builds its own fake, because status and stderr files left by one failure
        // would also make the next run fail.
        FakeCodeGraph tool;
        tool.fail(2, "  error: no index\n");
        // A usable answer is printed along with status 2, to show that the exit status decides and
        // the output does not rescue the call.
        tool.answer(R"({"targets": [{"name": "x", "filePath": "a"}]})");
        try {
            CodeGraphTool::calls(CodeGraphTool::Direction::callers, "x", std::nullopt, project.path(), tool.executable());
            // Reached only if the call returns normally; without it, a missing exception would go
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const CodeGraphTool::CodeGraphError& e) {
            // The message is the command's error text with the surrounding blanks and the newline
            // trimmed.
            EXPECT_STREQ(e.what(), "error: no index");
        }
    }
    {
        FakeCodeGraph tool;
        tool.fail(1, "");
        try {
            CodeGraphTool::calls(CodeGraphTool::Direction::callees, "x", std::nullopt, project.path(), tool.executable());
            ADD_FAILURE() << "no error";
        } catch (const CodeGraphTool::CodeGraphError& e) {
            // With nothing on stderr, the message is built from the exit status instead.
            EXPECT_EQ(e.message(), "codegraph 退出码 1");
        }
    }
    {
        FakeCodeGraph tool;
        // The command succeeds here, so unreadable output counts as "no result" and not as an
        // error.
        tool.answer("plain words, not JSON");
        EXPECT_FALSE(CodeGraphTool::calls(CodeGraphTool::Direction::callers, "x", std::nullopt, project.path(),
                                          tool.executable()));
    }
    EXPECT_THROW(CodeGraphTool::calls(CodeGraphTool::Direction::callers, "x", std::nullopt, project.path(),
                                      project.path() + "/missing-codegraph"),
                 ProcessExecutionError)
        << "runner errors pass unchanged";
}

TEST(CodeGraphTool, ReadingAnswers) {
    using D = CodeGraphTool::Direction;
    const std::string target = R"("targets": [{"name": "T", "filePath": "/work/proj/src/a.ts"}])";
    struct Case {
        const char* what;
        std::string json;
        std::string root;
        D direction;
        // No value means that the whole answer is rejected. Otherwise the text is built as in the
        // loop below, for example "src/a.ts:1:T | x.ts:3:a y.ts:1:c".
        std::optional<std::string> expected;  // target id, then the list's ids
    };
    // The root is cut only at a folder boundary: "/work/pro" is a textual prefix of
    // "/work/proj/src/a.ts" but not its parent, so the path stays whole. Bad elements weigh
    // differently: in targets, one bad entry rejects the answer; in a list, an object without a
    // file is skipped, while a non-object empties the list. A startLine of 2.5 is no whole number
    // and falls back to 1.
    const std::vector<Case> cases = {
        {"path under the root", "{" + target + "}", "/work/proj", D::callers, "src/a.ts:1:T |"},
        {"root with a trailing slash", "{" + target + "}", "/work/proj/", D::callers, "src/a.ts:1:T |"},
        {"a sibling folder is not shortened", "{" + target + "}", "/work/pro", D::callers, "/work/proj/src/a.ts:1:T |"},
        {"empty targets", R"({"targets": []})", "/work/proj", D::callers, std::nullopt},
        {"targets that are not all objects", R"({"targets": [{"name": "T", "filePath": "a"}, 3]})", "/", D::callers,
         std::nullopt},
        {"a target without a file", R"({"targets": [{"name": "T"}]})", "/", D::callers, std::nullopt},
        {"not an object", R"([1, 2])", "/", D::callers, std::nullopt},
        {"list elements without a file are left out",
         "{" + target + R"(, "callees": [{"name": "a", "filePath": "x.ts", "startLine": 3}, {"name": "b"},
                           {"name": "c", "filePath": "y.ts", "startLine": 2.5}]})",
         "/work/proj", D::callees, "src/a.ts:1:T | x.ts:3:a y.ts:1:c"},
        {"a list with a non-object element reads as empty",
         "{" + target + R"(, "callers": [{"name": "a", "filePath": "x.ts"}, "b"]})", "/work/proj", D::callers,
         "src/a.ts:1:T |"},
        {"the other direction's list is not read",
         "{" + target + R"(, "callers": [{"name": "a", "filePath": "x.ts"}]})", "/work/proj", D::callees, "src/a.ts:1:T |"},
    };
    for (const Case& c : cases) {
        auto calls = CodeGraphTool::parseAnswer(c.json, c.direction, c.root);
        ASSERT_EQ(calls.has_value(), c.expected.has_value()) << c.what;
        // A rejected answer was expected here, and there is nothing to dereference below.
        if (!calls) continue;
        std::string got = calls->target.id() + " |";
        const auto& list = c.direction == D::callers ? calls->callers : calls->callees;
        // The requested list must be present even when it is empty, as in the cases whose expected
        // text ends with "|".
        ASSERT_TRUE(list) << c.what;
        for (const auto& n : *list) got += " " + n.id();
        EXPECT_EQ(got, *c.expected) << c.what;
    }

    // Each field has a wrong type or is missing, except truncated. One number among the
    // relationships discards the whole list, not just that element.
    auto defaults = CodeGraphTool::parseAnswer(
        R"({"targets": [{"name": "T", "filePath": "a.ts", "relationships": ["x", 1]}], "ambiguous": "yes", "truncated": true})",
        D::callers, "/");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->target.kind, "function");
    EXPECT_EQ(defaults->target.line, 1);
    EXPECT_TRUE(defaults->target.relationships.empty());
    EXPECT_FALSE(defaults->ambiguous) << "a text is no boolean";
    EXPECT_TRUE(defaults->truncated);
}

TEST(CodeGraphTool, SearchPathAndSmallValues) {
    // The command's folder is already one of the standard ones, so it appears once and the result
    // equals the input.
    EXPECT_EQ(CodeGraphTool::searchPath("/usr/local/bin/codegraph", std::string("/usr/local/bin:/usr/bin")),
              "/usr/local/bin:/usr/bin");
    EXPECT_EQ(CodeGraphTool::searchPath("/x/bin/codegraph", std::nullopt), "/x/bin:/usr/local/bin:/usr/bin:/bin");
    // The second /a is dropped as a repeat, while the empty entry between the two colons is kept
    // and shows up as the trailing colon.
    EXPECT_EQ(CodeGraphTool::searchPath("/x/bin/codegraph", std::string("/a::/a")), "/x/bin:/usr/local/bin:/usr/bin:/a:");

    EXPECT_EQ(rawValue(CodeGraphTool::Direction::callers), "callers");
    EXPECT_EQ(codeGraphDirection("callees"), CodeGraphTool::Direction::callees);
    // The text must match exactly, including its case.
    EXPECT_FALSE(codeGraphDirection("Callers"));

    CodeGraphTool::Node node{"Run", "function", "src/app.go", 12, {}};
    EXPECT_EQ(node.id(), "src/app.go:12:Run");
    EXPECT_EQ(node.fileName(), "app.go");
    // Without a slash the whole path is the file name.
    node.path = "top.go";
    EXPECT_EQ(node.fileName(), "top.go");
    CodeGraphTool::Node other = node;
    // Equal nodes must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(CodeGraphTool::NodeHash()(node), CodeGraphTool::NodeHash()(other));
    // Two nodes that differ only in their relationships are not equal.
    other.relationships = {"x"};
    EXPECT_NE(node, other);

    TempDir project("proj-");
    EXPECT_FALSE(CodeGraphTool::isIndexed(project.path()));
    shOk("mkdir -p " + quote(project / ".codegraph") + " && touch " + quote(project / ".codegraph/codegraph.db"));
    EXPECT_TRUE(CodeGraphTool::isIndexed(project.path()));
    EXPECT_TRUE(CodeGraphTool::isIndexed(project.path() + "/"));
    EXPECT_FALSE(CodeGraphTool::isIndexed(project.path() + "/missing"));
}

// Writes the file anew and sets its mode either way. Passing false for an existing path therefore
// turns a runnable candidate into one that is present but cannot be run.
void makeExecutable(const std::string& path, bool executable = true) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, "#!/bin/sh\nexit 0\n");
    shOk(std::string("chmod ") + (executable ? "755 " : "644 ") + quote(path));
}

TEST(CodeGraphTool, LocateSearchOrder) {
    // These two places lie outside the temporary home and come before some of the candidates
    // below, so a real command there would be found first.
    if (std::filesystem::exists("/usr/local/bin/codegraph") || std::filesystem::exists("/usr/bin/codegraph"))
        GTEST_SKIP() << "a codegraph is installed on this machine";
    TempDir home("home-");
    // Redirects the lookups below the home folder to an empty one, away from the real user's
    // files.
    ScopedEnv homeEnv("HOME", home.path().c_str());
    ScopedEnv npmPrefix("NPM_CONFIG_PREFIX", nullptr);
    ScopedEnv npmPrefixLower("npm_config_prefix", nullptr);

    const std::string nvm = home.path() + "/.nvm/versions/node";
    // The versions need a numeric comparison: sorted as text, "9.0.0" would come out above
    // "20.11.1".
    for (const char* v : {"9.0.0", "18.19.0", "20.11.1"}) makeExecutable(nvm + "/" + v + "/bin/codegraph");
    EXPECT_EQ(CodeGraphTool::locate(), nvm + "/20.11.1/bin/codegraph") << "the newest node version";

    makeExecutable(nvm + "/20.11.1/bin/codegraph", false);
    EXPECT_EQ(CodeGraphTool::locate(), nvm + "/18.19.0/bin/codegraph") << "a candidate that cannot run is passed over";

    // The file has a comment line, blanks around the equals sign and a ~ that must become the home
    // folder. The prefix now wins over the node versions, which are still in place.
    writeFile(home.path() + "/.npmrc", "; comment\nprefix = ~/npm-prefix\n");
    makeExecutable(home.path() + "/npm-prefix/bin/codegraph");
    EXPECT_EQ(CodeGraphTool::locate(), home.path() + "/npm-prefix/bin/codegraph") << "npm's global prefix";

    makeExecutable(home.path() + "/.local/bin/codegraph");
    // Files are added from the lowest priority upwards, so each new one has to displace the
    // previous winner.
    EXPECT_EQ(CodeGraphTool::locate(), home.path() + "/.local/bin/codegraph");

    // The list holds places to try, whether or not a file exists there; it still includes the
    // 20.11.1 entry that was made unrunnable. Skipping those is left to locate().
    const Lines candidates = CodeGraphTool::candidatePaths();
    const Lines expectedStart = {home.path() + "/.codegraph/bin/codegraph", home.path() + "/.local/bin/codegraph",
                                 "/usr/local/bin/codegraph", "/usr/bin/codegraph",
                                 home.path() + "/.npm-global/bin/codegraph", home.path() + "/npm-prefix/bin/codegraph",
                                 home.path() + "/.volta/bin/codegraph", nvm + "/20.11.1/bin/codegraph",
                                 nvm + "/18.19.0/bin/codegraph", nvm + "/9.0.0/bin/codegraph"};
    EXPECT_EQ(candidates, expectedStart);
}

TEST(CodeGraphTool, LocateAsksTheLoginShellLast) {
    if (std::filesystem::exists("/usr/local/bin/codegraph") || std::filesystem::exists("/usr/bin/codegraph"))
        GTEST_SKIP() << "a codegraph is installed on this machine";
    TempDir home("home-");
    ScopedEnv homeEnv("HOME", home.path().c_str());
    ScopedEnv npmPrefix("NPM_CONFIG_PREFIX", nullptr);
    ScopedEnv npmPrefixLower("npm_config_prefix", nullptr);

    const std::string shell = CodeGraphTool::loginShell();
    EXPECT_EQ(shell.front(), '/');
    // Must run before the profiles are written: it shows that the login shell finds nothing by
    // itself, so the later hit comes from the profile.
    EXPECT_FALSE(CodeGraphTool::locate()) << "nothing anywhere";

    // The user's profile puts a folder on the login shell's PATH.
    makeExecutable(home.path() + "/shell-bin/codegraph");
    const std::string profile = "PATH=\"$HOME/shell-bin:$PATH\"\nexport PATH\n";
    // Which file a login shell reads depends on the shell: zsh reads .zprofile, bash prefers
    // .bash_profile and plain sh reads .profile. The same text goes into all three so that the
    // test does not depend on the user's shell.
    writeFile(home.path() + "/.profile", profile);
    writeFile(home.path() + "/.bash_profile", profile);
    writeFile(home.path() + "/.zprofile", profile);
    EXPECT_EQ(CodeGraphTool::locate(), home.path() + "/shell-bin/codegraph") << "through " << shell;

    // A profile that prints anything makes the answer unusable.
    const std::string chatty = profile + "echo welcome\n";
    writeFile(home.path() + "/.profile", chatty);
    writeFile(home.path() + "/.bash_profile", chatty);
    writeFile(home.path() + "/.zprofile", chatty);
    // The command is still there and runnable; only the extra "welcome" in the shell's output has
    // changed.
    EXPECT_FALSE(CodeGraphTool::locate());

    EXPECT_FALSE(CodeGraphTool::shellAnswer("codegraph not found\n"));
    // Blanks and the newline around the path are trimmed. The path must also name a runnable file,
    // so this check relies on the one created above.
    EXPECT_EQ(CodeGraphTool::shellAnswer("  " + home.path() + "/shell-bin/codegraph \n"), home.path() + "/shell-bin/codegraph");
    EXPECT_FALSE(CodeGraphTool::shellAnswer(home.path() + "/shell-bin")) << "a folder is not an executable file";
}

} // namespace
} // namespace tovak::test
