// The hook installer against project folders in every start state it meets.
#include "Tovak/agents/HooksInstaller.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tovak::test {
namespace {

// Checks the installer that merges hook commands into an agent's project config and copies the
// hook program into a settings folder. Expected files are built with the own and group helpers and
// compared as text with what install wrote, so quoting, order and layout count as well as meaning.
// The tests go from recognising a command as the app's own, through replacing such entries beside
// the user's, to refusing files that cannot be merged, and end with removal and refreshing the
// program copy.
const std::string hookSource = TOVAK_BIN_DIR "/tovak-hook";

// Keeps the permission bits and drops the file type. The -1 for a failed stat equals no real mode,
// so a missing file fails the comparison.
int modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The handler the app writes, as the file holds it.
Json own(const std::string& hook, const std::string& words, int timeout) {
    // This plain quoting fits a path without a single quote; the escaped form is checked on
    // hookCommand itself.
    return Json::object({{"command", "'" + hook + "' " + words}, {"timeout", timeout}, {"type", "command"}});
}
Json group(Json handler, std::optional<std::string> matcher = std::nullopt) {
    Json g = Json::object({{"hooks", Json::array({std::move(handler)})}});
    if (matcher) g.set("matcher", *matcher);
    return g;
}

TEST(HooksInstaller, RecognisesOnlyItsOwnCommands) {
    using Own = HooksInstaller::OwnCommand;
    // The second field of own tells whether --check was given. Order counts: "stop --check --agent
    // codex" is recognised and gives true, while the same flags swapped give nothing. An unclosed
    // quote, a trailing backslash, a missing word or an unknown flag also gives nothing, so a
    // command that merely resembles the app's is not taken for its own.
    struct Case {
        const char* command;
        std::optional<Own> own;
    } cases[] = {
        {"'/a b/tovak-hook' prompt", Own{"prompt", false}},
        {"  /x/tovak-hook stop --check --agent codex", Own{"stop", true}},
        {"/x/tovak-hook stop --agent codex --check", std::nullopt},
        {"\"/x/a\\\"b/tovak-hook\" pre", Own{"pre", false}},
        {"'/x/tovak-hook pre", std::nullopt},
        {"/x/tovak-hook\\", std::nullopt},
        {"/x/tovak-hook", std::nullopt},
        {"/x/tovak-hook post --verbose", std::nullopt},
        {"/x/other-hook post", std::nullopt},
        {"/x/tovak-hook guard --agent codex", Own{"guard", false}},
    };
    for (const Case& c : cases) EXPECT_EQ(HooksInstaller::parseOwnCommand(c.command), c.own) << c.command;
    // A single-quoted shell word cannot contain a single quote, so the quote is closed, an escaped
    // one added and the word opened again: it's becomes 'it'\''s'.
    EXPECT_EQ(HooksInstaller::hookCommand("pre", "/it's/tovak-hook", AgentKind::codex), "'/it'\\''s/tovak-hook' pre --agent codex");
}

TEST(HooksInstaller, MergesIntoEachStartState) {
    TempDir settings;
    std::string hook = settings / "bin/tovak-hook";
    const std::string user = R"({"command":"my-linter","type":"command"})";
    struct Case {
        const char* name;
        std::optional<std::string> start; // nothing: the file is absent
        AgentKind agent;
        bool guard, check;
        std::string expected; // the file's content after install, as JSON
    } cases[] = {
        {"absent", std::nullopt, AgentKind::claude, false, false, ""},
        {"other entries", R"({"permissions":{"allow":["Bash:ls"]},"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[)" + user +
                              R"(,{"command":"'/old/tovak-hook' pre","type":"command","timeout":5}]}]}})",
         AgentKind::claude, true, true, ""},
        {"codex", R"({"hooks":{"Stop":[{"hooks":[{"command":"/x/tovak-hook stop --agent codex --check","type":"command"}]}]}})",
         AgentKind::codex, false, true, ""},
    };
    // The user's PreToolUse groups come first and the app's follow. guard adds a second app group
    // there, for Bash; check adds --check to the Stop command and raises its timeout from 10 to
    // 60.
    auto claudeHooks = [&](bool guard, bool check, Json::Array preUser) {
        Json::Array pre = std::move(preUser);
        pre.push_back(group(own(hook, "pre", 10), "Edit|Write|MultiEdit|NotebookEdit"));
        if (guard) pre.push_back(group(own(hook, "guard", 10), "Bash"));
        return Json::object({{"Notification", Json::array({group(own(hook, "notify", 10))})},
                             {"PostToolUse", Json::array({group(own(hook, "post", 10), "Edit|Write|MultiEdit|NotebookEdit|Bash")})},
                             {"PreToolUse", Json(pre)},
                             {"Stop", Json::array({group(check ? own(hook, "stop --check", 60) : own(hook, "stop", 10))})},
                             {"UserPromptSubmit", Json::array({group(own(hook, "prompt", 10))})}});
    };
    // The expectations are filled in after the table because they contain the temporary hook path
    // and come from the lambda above.
    cases[0].expected = Json::object({{"hooks", claudeHooks(false, false, {})}}).prettyData();
    // The start group holds my-linter next to an app command under /old. The app command is taken
    // out although its folder differs, my-linter stays in its Bash group, and the fresh app groups
    // follow.
    cases[1].expected =
        Json::object({{"permissions", *Json::parse(R"({"allow":["Bash:ls"]})")},
                      {"hooks", claudeHooks(true, true, {*Json::parse(R"({"matcher":"Bash","hooks":[)" + user + "]}")})}})
            .prettyData();
    {
        std::string c = " --agent codex";
        // For Codex the agent flag comes last, as in "stop --check --agent codex". The entry
        // already in Stop has the flags the other way round, so it is not recognised as the app's
        // and stays beside the new one. Interrupt reuses stop, without --check and with a timeout
        // of 3.
        Json hooks = Json::object({
            {"Interrupt", Json::array({group(own(hook, "stop" + c, 3))})},
            {"PermissionRequest", Json::array({group(own(hook, "notify" + c, 10))})},
            {"PostToolUse", Json::array({group(own(hook, "post" + c, 10), "apply_patch|Edit|Write|Bash")})},
            {"PreToolUse", Json::array({group(own(hook, "pre" + c, 10), "apply_patch|Edit|Write")})},
            {"Stop", Json::array({*Json::parse(R"({"hooks":[{"command":"/x/tovak-hook stop --agent codex --check","type":"command"}]})"),
                                  group(own(hook, "stop --check" + c, 60))})},
            {"UserPromptSubmit", Json::array({group(own(hook, "prompt" + c, 10))})},
        });
        cases[2].expected = Json::object({{"hooks", hooks}}).prettyData();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir project;
        std::string file = project / HooksInstaller::configRelativePath(c.agent);
        // An absent start leaves out the config folder too, so install has to create both.
        if (c.start) {
            createDirectories(parentPath(file), 0755);
            writeFile(file, *c.start);
            ::chmod(file.c_str(), 0600);
        }
        HooksInstaller::install(project.path(), c.agent, c.guard, c.check, hook, hookSource);
        std::string first = readFile(file);
        EXPECT_EQ(first, c.expected);
        EXPECT_EQ(modeOf(file), c.start ? 0600 : 0644) << "a private file stays private";
        // This run meets the entries of the first one and has to replace them; appending would
        // duplicate the groups.
        HooksInstaller::install(project.path(), c.agent, c.guard, c.check, hook, hookSource);
        EXPECT_EQ(readFile(file), first) << "a second install gives the same bytes";
        // The options are read back from the config file. The last field is the one that turns
        // true when an install needs an update.
        EXPECT_EQ(HooksInstaller::status(project.path(), c.agent), (HooksInstaller::Status{true, c.guard, c.check, false}));
        EXPECT_EQ(readFile(hook), readFile(hookSource));
    }
}

TEST(HooksInstaller, RefusesWhatItCannotMergeAndChangesNothing) {
    TempDir settings;
    std::string hook = settings / "bin/tovak-hook";
    struct Case {
        const char* name;
        std::function<void(const std::string& project)> arrange;
        std::string message; // after the path
    } cases[] = {
        {"empty file", [](const std::string& p) { writeFile(p + "/.claude/settings.local.json", ""); }, " 不是有效的 JSON，没有修改它。"},
        {"array", [](const std::string& p) { writeFile(p + "/.claude/settings.local.json", "[1]"); }, " 不是 JSON 对象，没有修改它。"},
        {"bad hooks", [](const std::string& p) { writeFile(p + "/.claude/settings.local.json", R"({"hooks":{"Stop":{}}})"); },
         " 的 hooks 格式无效，没有修改它。"},
        {"folder", [](const std::string& p) { createDirectories(p + "/.claude/settings.local.json", 0755); }, "path"},
        {"linked folder",
         [](const std::string& p) {
             // The loop has already made an empty .claude, which must go before a link can take
             // its name.
             createDirectories(p + "/elsewhere", 0755);
             ::rmdir((p + "/.claude").c_str());
             ASSERT_EQ(::symlink((p + "/elsewhere").c_str(), (p + "/.claude").c_str()), 0);
         },
         "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir project;
        createDirectories(project / ".claude", 0755);
        c.arrange(project.path());
        std::string file = project / ".claude/settings.local.json";
        std::string before = isRegularFile(file) ? readFile(file) : "";
        // "path" in the table selects the message that ends with the file's path; the other
        // messages begin with it.
        std::string expected = c.message == "path" ? "钩子配置路径包含符号链接或不是普通文件，没有修改它：" + file : file + c.message;
        // Both operations must refuse with the same message. ADD_FAILURE does not end the test, so
        // uninstall is tried even if install was accepted.
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0) HooksInstaller::install(project.path(), AgentKind::claude, false, false, hook, hookSource);
                else HooksInstaller::uninstall(project.path(), AgentKind::claude);
                ADD_FAILURE() << "accepted";
            } catch (const AgentFailure& failure) {
                EXPECT_EQ(failure.what(), expected);
            }
        }
        if (isRegularFile(file)) {
            EXPECT_EQ(readFile(file), before);
        }
        // A write that followed the linked .claude would land here.
        EXPECT_FALSE(pathExists(project / "elsewhere/settings.local.json"));
        // Where install and uninstall throw, status reports a default value, as for a project
        // without hooks.
        EXPECT_EQ(HooksInstaller::status(project.path(), AgentKind::claude), HooksInstaller::Status{});
    }
}

TEST(HooksInstaller, UninstallStatusAndTheExecutableCopy) {
    TempDir settings, project;
    std::string hook = settings / "bin/tovak-hook";
    std::string file = project / ".claude/settings.local.json";
    HooksInstaller::uninstall(project.path(), AgentKind::claude);
    EXPECT_FALSE(pathExists(file)) << "nothing to remove writes nothing";
    HooksInstaller::install(project.path(), AgentKind::claude, false, false, hook, hookSource);
    // An older install without the notification handler needs an update.
    Json config = *Json::parse(readFile(file));
    Json hooks = *config.find("hooks");
    hooks.objectPtr()->erase("Notification");
    config.set("hooks", hooks);
    writeFile(file, config.data());
    EXPECT_EQ(HooksInstaller::status(project.path(), AgentKind::claude), (HooksInstaller::Status{true, false, false, true}));
    HooksInstaller::uninstall(project.path(), AgentKind::claude);
    // With the app's entries gone the emptied hooks object is dropped as well, but the file itself
    // stays.
    EXPECT_EQ(readFile(file), "{}");
    EXPECT_TRUE(pathExists(hook)) << "uninstall leaves the program";

    // No program from the app: nothing is changed.
    try {
        HooksInstaller::installHook(settings / "other/tovak-hook", std::nullopt);
        FAIL();
    } catch (const AgentFailure& failure) {
        EXPECT_STREQ(failure.what(), HooksInstaller::missingExecutable);
    }
    // A copy that fails half way leaves the installed program as it was.
    writeFile(hook, "old program");
    // Passing a folder as the source makes the copy fail.
    EXPECT_THROW(HooksInstaller::installHook(hook, settings.path()), std::exception);
    EXPECT_EQ(readFile(hook), "old program");

    std::string fresh = settings / "fresh/tovak-hook";
    EXPECT_FALSE(HooksInstaller::updateInstalledHook(fresh, hookSource));
    EXPECT_FALSE(pathExists(fresh)) << "a copy is only refreshed, never created";
    // "old program" differs from the built file, so it is replaced and the call returns true;
    // repeated below on equal content, it returns false.
    EXPECT_TRUE(HooksInstaller::updateInstalledHook(hook, hookSource));
    EXPECT_EQ(readFile(hook), readFile(hookSource));
    EXPECT_EQ(modeOf(hook), 0755);
    EXPECT_FALSE(HooksInstaller::updateInstalledHook(hook, hookSource));
    // -A lists dot files too, so a hidden leftover from the failed copy or the refresh would show
    // up.
    EXPECT_EQ(shOk("ls -A " + quote(settings / "bin")), "tovak-hook\n") << "no temporary file is left";
}

} // namespace
} // namespace tovak::test
