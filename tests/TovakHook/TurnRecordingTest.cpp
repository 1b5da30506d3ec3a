// Turn recording with the payloads the real agents sent: events, the marker, the pre-turn copies
// and the end-of-turn snapshot, and what happens when a copy cannot be made.
#include "HookTestSupport.h"

#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/agent/JsonLines.h"
#include "TovakCore/base/FileIO.h"
#include "TovakHook/Hook.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovak::test {
namespace {

// Drives the hook program through agent turns and inspects the records it leaves under the git
// directory. A prompt, or a first pre without one, writes the marker that names the batch and a
// start event; pre keeps files as they were, post adds edit events, and stop adds its event,
// snapshots the kept paths and removes the marker if it names that turn. Later tests use oversized
// files, links, a FIFO and leftovers of dead processes to check what happens when a copy fails or
// a path is not what it seems. These ids recur in marker and batch names.
const std::string claudeSession = "321c148f-4ada-4a2b-b599-0744646829b5";
const std::string codexSession = "01a28b44-9075-7261-8554-e69f137b9b27";
// Codex payloads carry a turn id, so a test can build the batch name in advance. A Claude batch
// ends in a clock value and has to be read from the marker or the event log.
const std::string codexTurn = "01a28b44-909a-77d2-b500-1ee6e6c3ed8a";

// AIEventStore::batch takes the batch id first and the git folder second; the arguments here are
// strings, so a swap would still compile.
std::string batchFolder(const HookRepo& repo, const std::string& batch) { return AIEventStore::batch(batch, repo.gitDir); }

// Lists names that start with a dot too, which is how forgotten temporary files show up in the
// comparisons. A folder that cannot be opened gives an empty list. The names are sorted because
// readdir() promises no order.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Holds the fields that differ between the events of one turn. Batch, session and agent are the
// same for the whole turn and are passed to expectEvents() separately.
struct Expected {
    AIEvent::Kind kind;
    std::optional<std::string> path;
    std::optional<std::string> tool;
    std::optional<std::string> prompt;
};

// Compares a turn's events in log order and requires that their times never go back. No event of a
// turn may carry a message, since that field belongs to notifications.
void expectEvents(const std::vector<AIEvent>& all, const std::string& batch, const std::string& session,
                  const std::string& agent, const std::vector<Expected>& expected) {
    // Stops before the loop could index past the end of expected. The assertion leaves only this
    // function; the calling test goes on with its own checks.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].kind, expected[i].kind);
        EXPECT_EQ(all[i].batch, batch);
        EXPECT_EQ(all[i].session, session);
        EXPECT_EQ(all[i].agent, std::optional<std::string>(agent));
        EXPECT_EQ(all[i].path, expected[i].path);
        EXPECT_EQ(all[i].tool, expected[i].tool);
        EXPECT_EQ(all[i].prompt, expected[i].prompt);
        EXPECT_EQ(all[i].message, std::nullopt);
        // Neighbouring events may have equal times, so the comparison is not strict.
        if (i > 0) {
            EXPECT_GE(all[i].t, all[i - 1].t);
        }
    }
}

TEST(TurnRecording, AWholeClaudeTurn) {
    HookRepo repo;
    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    std::string batch = readFile(repo.tovak("current-" + claudeSession));
    ASSERT_TRUE(startsWith(batch, claudeSession + "-"));
    // The suffix is the turn's start in milliseconds since 1970, which has 13 digits for
    // present-day clocks.
    EXPECT_TRUE(Regex("^" + Regex::escape(claudeSession) + "-\\d{13}$").contains(batch)) << batch;
    EXPECT_EQ(modeOf(repo.tovak("current-" + claudeSession)), 0600);

    // All four calls come before any file is changed, because pre saves whatever is on disk at
    // that moment.
    for (const char* payload : {"claude-pretooluse-edit", "claude-pretooluse-write", "claude-pretooluse-bash",
                                "claude-pretooluse-notebookedit"}) {
        HookResult r = repo.run("pre", fixture(payload, repo.root));
        ASSERT_EQ(r.status, 0) << payload;
        // The agent reads what a hook prints, as the block decision of a checked stop shows, so
        // plain recording has to stay silent.
        EXPECT_EQ(r.out + r.err, "");
    }
    repo.repo.write("a.txt", "alpha\ngamma\n");
    // b.txt did not exist when its pre ran, so the turn holds a pre-missing entry for it instead
    // of a copy.
    repo.repo.write("b.txt", "new file\n");
    repo.repo.write("nb.ipynb", "{\"cells\":[1]}\n");
    // A second edit of a.txt in the same turn: its copy keeps the state before the turn.
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-edit", repo.root)).status, 0);
    for (const char* payload : {"claude-posttooluse-edit", "claude-posttooluse-write", "claude-posttooluse-bash",
                                "claude-posttooluse-notebookedit"}) {
        ASSERT_EQ(repo.run("post", fixture(payload, repo.root)).status, 0) << payload;
    }
    HookResult stop = repo.run("stop", fixture("claude-stop", repo.root));
    ASSERT_EQ(stop.status, 0);
    EXPECT_EQ(stop.out + stop.err, "");

    // Five pre runs add no event here: the prompt had already started the turn, and the edits come
    // from the four post runs. The Bash call names no file, so its edit has a tool but no path.
    expectEvents(events(repo.gitDir), batch, claudeSession, "claude",
                 {{AIEvent::Kind::start, std::nullopt, std::nullopt, std::string("change a.txt and add b.txt")},
                  {AIEvent::Kind::edit, std::string("a.txt"), std::string("Edit"), std::nullopt},
                  {AIEvent::Kind::edit, std::string("b.txt"), std::string("Write"), std::nullopt},
                  {AIEvent::Kind::edit, std::nullopt, std::string("Bash"), std::nullopt},
                  {AIEvent::Kind::edit, std::string("nb.ipynb"), std::string("NotebookEdit"), std::nullopt},
                  {AIEvent::Kind::stop, std::nullopt, std::nullopt, std::nullopt}});

    std::string turn = batchFolder(repo, batch);
    EXPECT_EQ(readFile(turn + "/pre/a.txt"), "alpha\nbeta\n");
    EXPECT_EQ(readFile(turn + "/pre/nb.ipynb"), "{\"cells\":[]}\n");
    EXPECT_TRUE(exists(turn + "/pre-missing/b.txt"));
    EXPECT_EQ(readFile(turn + "/pre-format"), "2");
    // keptPaths() joins the copied files with those noted as missing, which is why b.txt is in the
    // set although pre holds no copy of it.
    EXPECT_EQ(AIEventStore::keptPaths(turn + "/pre"), (std::set<std::string>{"a.txt", "b.txt", "nb.ipynb"}));
    EXPECT_EQ(readFile(turn + "/post/a.txt"), "alpha\ngamma\n");
    EXPECT_EQ(readFile(turn + "/post/b.txt"), "new file\n");
    EXPECT_EQ(readFile(turn + "/post/nb.ipynb"), "{\"cells\":[1]}\n");
    EXPECT_EQ(readFile(turn + "/post-format"), "2");
    EXPECT_FALSE(exists(repo.tovak("current-" + claudeSession))) << "the stop ends the turn";
    // post-missing is part of a complete snapshot even though all three files exist at the stop.
    // The exact list also proves that no dot file remained.
    EXPECT_EQ(folderNames(turn), (std::vector<std::string>{"post", "post-format", "post-missing", "pre", "pre-format",
                                                           "pre-missing"}))
        << "no staging folder or copy is left behind";
    // Everything under the git directory is private to the user.
    EXPECT_EQ(modeOf(AIEventStore::events(repo.gitDir)), 0600);
    EXPECT_EQ(modeOf(turn + "/pre/a.txt"), modeOf(repo.root + "/a.txt")) << "a copy keeps the file's mode";
    // A missing file has no mode to take over, so its placeholder gets the private default.
    EXPECT_EQ(modeOf(turn + "/pre-missing/b.txt"), 0600);
    EXPECT_EQ(modeOf(turn), 0700);
    EXPECT_EQ(modeOf(repo.tovak("batches")), 0700);
}

TEST(TurnRecording, CodexTurnIdsMakeTwoTurns) {
    HookRepo repo;
    // The batch id is the agent's prefix, the session and the turn id, joined by dashes. A new
    // turn id in the same session therefore makes a new batch without any clock value.
    const std::string first = "codex-" + codexSession + "-" + codexTurn;
    const std::string second = "codex-" + codexSession + "-turn-2";
    ASSERT_EQ(repo.run("prompt codex", fixture("codex-userpromptsubmit", repo.root)).status, 0);
    ASSERT_EQ(repo.run("pre codex", fixture("codex-pretooluse-apply-patch", repo.root)).status, 0);
    repo.repo.write("a.txt", "alpha\ngamma\n");
    repo.repo.write("b.txt", "new file\n");
    ASSERT_EQ(repo.run("post codex", fixture("codex-posttooluse-apply-patch", repo.root)).status, 0);
    ASSERT_EQ(repo.run("stop codex", fixture("codex-stop", repo.root)).status, 0);
    // The next turn starts without a prompt hook: its first pre names a new turn id.
    ASSERT_EQ(repo.run("pre codex", fixtureWith("codex-pretooluse-bash", repo.root, {{"turn_id", "turn-2"}})).status, 0);
    ASSERT_EQ(repo.run("post codex", fixtureWith("codex-posttooluse-bash", repo.root, {{"turn_id", "turn-2"}})).status, 0);

    auto all = events(repo.gitDir);
    // The first turn gives a start, one edit for each of the two files in its single patch, and a
    // stop; the second gives a start and one edit.
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::pair<AIEvent::Kind, std::string>> shape;
    for (const auto& e : all) shape.emplace_back(e.kind, e.batch);
    EXPECT_EQ(shape, (std::vector<std::pair<AIEvent::Kind, std::string>>{{AIEvent::Kind::start, first},
                                                                          {AIEvent::Kind::edit, first},
                                                                          {AIEvent::Kind::edit, first},
                                                                          {AIEvent::Kind::stop, first},
                                                                          {AIEvent::Kind::start, second},
                                                                          {AIEvent::Kind::edit, second}}))
        << "the Bash pre has no file; the turn's start comes from it";
    EXPECT_EQ(all[0].prompt, std::optional<std::string>("change a.txt and add b.txt"));
    EXPECT_EQ(all[1].path, std::optional<std::string>("a.txt"));
    EXPECT_EQ(all[2].path, std::optional<std::string>("b.txt"));
    EXPECT_EQ(all[4].prompt, std::nullopt);
    EXPECT_EQ(all[5].path, std::nullopt);
    EXPECT_EQ(all[5].tool, std::optional<std::string>("Bash"));
    for (const auto& e : all) {
        EXPECT_EQ(e.session, "codex-" + codexSession);
        EXPECT_EQ(e.agent, std::optional<std::string>("codex"));
    }
    EXPECT_EQ(readFile(batchFolder(repo, first) + "/pre/a.txt"), "alpha\nbeta\n");
    EXPECT_TRUE(exists(batchFolder(repo, first) + "/pre-missing/b.txt"));
    EXPECT_EQ(readFile(batchFolder(repo, first) + "/post/b.txt"), "new file\n");
    // No stop was sent for the second turn, so the marker is still there and names it.
    EXPECT_EQ(readFile(repo.tovak("current-codex-" + codexSession)), second);
}

TEST(TurnRecording, APatchRunThroughTheShellIsRecordedToo) {
    HookRepo repo;
    const std::string batch = "codex-" + codexSession + "-" + codexTurn;
    ASSERT_EQ(repo.run("prompt codex", fixture("codex-userpromptsubmit", repo.root)).status, 0);
    ASSERT_EQ(repo.run("pre codex", fixture("codex-pretooluse-bash-apply-patch-heredoc", repo.root)).status, 0);
    // The captured payload covers c.txt; this command has the same heredoc form and brings an
    // existing file into the turn, so both an absent and a present state get saved.
    std::string update = "apply_patch <<'EOF'\n*** Begin Patch\n*** Update File: a.txt\n@@\n-beta\n+delta\n*** End Patch\nEOF\n";
    ASSERT_EQ(repo.run("pre codex", fixtureWith("codex-pretooluse-bash-apply-patch-heredoc", repo.root,
                                                {{"tool_input", Json::object({{"command", update}})}}))
                  .status,
              0);
    // Codex applies the patches itself; no after-call hook follows.
    repo.repo.write("c.txt", "via heredoc\n");
    repo.repo.write("a.txt", "alpha\ndelta\n");
    ASSERT_EQ(repo.run("stop codex", fixture("codex-stop", repo.root)).status, 0);

    std::string turn = batchFolder(repo, batch);
    EXPECT_EQ(AIEventStore::keptPaths(turn + "/pre"), (std::set<std::string>{"a.txt", "c.txt"}))
        << "the turn's files are restorable, so the app lists them as its edited paths";
    // The state before the turn was "no such file", so c.txt is noted as absent, and an undo has
    // to remove it rather than restore content.
    EXPECT_TRUE(AIEventStore::isAbsent("c.txt", turn + "/pre"));
    EXPECT_EQ(readFile(turn + "/pre/a.txt"), "alpha\nbeta\n");
    EXPECT_EQ(readFile(turn + "/post/c.txt"), "via heredoc\n");
    EXPECT_EQ(readFile(turn + "/post/a.txt"), "alpha\ndelta\n");
    // No after-call hook follows such a command: the call itself records one edit per file.
    auto all = events(repo.gitDir);
    std::vector<std::pair<AIEvent::Kind, std::optional<std::string>>> shape;
    for (const auto& e : all) shape.emplace_back(e.kind, e.path);
    EXPECT_EQ(shape, (std::vector<std::pair<AIEvent::Kind, std::optional<std::string>>>{
                         {AIEvent::Kind::start, std::nullopt},
                         {AIEvent::Kind::edit, std::string("c.txt")},
                         {AIEvent::Kind::edit, std::string("a.txt")},
                         {AIEvent::Kind::stop, std::nullopt}}));
    for (const auto& e : all) EXPECT_EQ(e.batch, batch);
    // The event names the tool that the agent called, not the patch command that ran inside it.
    EXPECT_EQ(all[1].tool, std::optional<std::string>("Bash"));

    // A patch of two files, one of them already saved this turn: both are edits of the turn.
    ASSERT_EQ(repo.run("prompt codex", fixtureWith("codex-userpromptsubmit", repo.root, {{"turn_id", "t2"}})).status, 0);
    // A deletion counts as an edit of its path in the same way as an update does.
    std::string two = "apply_patch <<'EOF'\n*** Begin Patch\n*** Update File: a.txt\n@@\n-delta\n+eta\n"
                      "*** Delete File: c.txt\n*** End Patch\nEOF\n";
    // The first pass saves both files for turn t2. The second finds them already kept and must
    // record the edits all the same, so recording cannot depend on a new copy being made.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(repo.run("pre codex", fixtureWith("codex-pretooluse-bash-apply-patch-heredoc", repo.root,
                                                    {{"turn_id", "t2"}, {"tool_input", Json::object({{"command", two}})}}))
                      .status,
                  0);
    }
    all = events(repo.gitDir);
    // The first turn left four events; t2 adds a start at index 4 and two edits for each of the
    // two runs, at 5 and 6, then at 7 and 8.
    ASSERT_EQ(all.size(), 9u);
    for (size_t i : {5, 7}) EXPECT_EQ(all[i].path, std::optional<std::string>("a.txt")) << i;
    for (size_t i : {6, 8}) EXPECT_EQ(all[i].path, std::optional<std::string>("c.txt")) << i;
    // The copy for t2 holds the result of the first turn, not the committed text: each turn is
    // saved relative to its own beginning.
    EXPECT_EQ(readFile(batchFolder(repo, all[5].batch) + "/pre/a.txt"), "alpha\ndelta\n");
}

// The permission bits of every copy are the file's own, before and after the turn, so a
// whole-turn undo gives a script back executable and a shared file readable.
TEST(TurnRecording, CopiesKeepTheFilesPermissionBits) {
    HookRepo repo;
    // The modes cover a script, a file closed to others and a read-only file, whose copy must end
    // up without write permission although the hook has to fill it.
    const std::vector<std::pair<std::string, mode_t>> files = {{"plain.txt", 0644}, {"tool.sh", 0755},
                                                                {"group.txt", 0640}, {"readonly.txt", 0444}};
    for (const auto& [name, mode] : files) {
        repo.repo.write(name, name);
        // Set explicitly, because the mode of a newly written file depends on the umask.
        ASSERT_EQ(::chmod((repo.root + "/" + name).c_str(), mode), 0);
    }
    ASSERT_EQ(repo.run("prompt", fixture("claude-userpromptsubmit", repo.root)).status, 0);
    for (const auto& [name, mode] : files) {
        ASSERT_EQ(repo.run("pre", fixtureWith("claude-pretooluse-edit", repo.root,
                                              {{"tool_input", Json::object({{"file_path", repo.root + "/" + name}})}}))
                      .status,
                  0);
        // The turn flips the execute bits.
        ASSERT_EQ(::chmod((repo.root + "/" + name).c_str(), mode ^ 0111), 0);
    }
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    std::string turn = batchFolder(repo, events(repo.gitDir).front().batch);
    for (const auto& [name, mode] : files) {
        EXPECT_EQ(modeOf(turn + "/pre/" + name), static_cast<int>(mode)) << name;
        EXPECT_EQ(modeOf(turn + "/post/" + name), static_cast<int>(mode ^ 0111)) << name;
    }
    // The empty name stands for the batch folder itself. The folders stay 0700 whatever the files'
    // modes are, so a copy with mode 0644 is still out of reach for other users.
    for (const char* folder : {"", "/pre", "/pre-missing", "/post", "/post-missing"}) {
        EXPECT_EQ(modeOf(turn + folder), 0700) << folder;
    }
    EXPECT_EQ(modeOf(repo.tovak("batches")), 0700);
    EXPECT_EQ(modeOf(repo.tovak()), 0700);
}

// Every component finds a turn under its batch id: ids whose parts need changing or are long
// still name their folder themselves.
TEST(TurnRecording, TheBatchIdNamesTheTurnsFolder) {
    // The first turn id has a slash, which would split the name into two folders if used as it is.
    // The second and third pairs would give ids of 153 and 176 characters when simply joined, and
    // the third also has spaces.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"01a28b44-9075-7261-8554-e69f137b9b27", "turn/1.a"},
        {std::string(110, 's'), "01a28b44-909a-77d2-b500-1ee6e6c3ed8a"},
        {"session with spaces", std::string(150, 't')},
    };
    for (const auto& [session, turnId] : cases) {
        SCOPED_TRACE(session + " / " + turnId);
        HookRepo repo;
        ASSERT_EQ(repo.run("pre codex", fixtureWith("codex-pretooluse-apply-patch", repo.root,
                                                    {{"session_id", session}, {"turn_id", turnId}}))
                      .status,
                  0);
        ASSERT_EQ(repo.run("stop codex", fixtureWith("codex-stop", repo.root, {{"session_id", session}, {"turn_id", turnId}}))
                      .status,
                  0);
        auto all = events(repo.gitDir);
        ASSERT_EQ(all.size(), 2u);
        // The two hook runs are separate processes, so they have to derive the same id from the
        // same session and turn id on their own.
        EXPECT_EQ(all[0].batch, all[1].batch);
        const std::string& batch = all[0].batch;
        // safe() must leave a recorded id unchanged; otherwise a reader that applies it again
        // would look in a different folder.
        EXPECT_EQ(AIEventStore::safe(batch), batch);
        EXPECT_EQ(folderNames(repo.tovak("batches")), std::vector<std::string>{batch});
        EXPECT_EQ(readFile(repo.tovak("batches/" + batch + "/pre/a.txt")), "alpha\nbeta\n");
        EXPECT_TRUE(exists(repo.tovak("batches/" + batch + "/post/a.txt")));
    }
    // Without a turn id the clock names the turn, and a long session key still names its folder.
    HookRepo repo;
    // A key of 119 characters leaves little room for the clock suffix: with the dash and 13
    // digits, a plain join would have 133.
    ASSERT_EQ(repo.run("pre", fixtureWith("claude-pretooluse-edit", repo.root, {{"session_id", std::string(119, 'k')}}))
                  .status,
              0);
    std::string batch = events(repo.gitDir).front().batch;
    EXPECT_EQ(folderNames(repo.tovak("batches")), std::vector<std::string>{batch});
}

TEST(TurnRecording, APreWithoutAPromptStartsTheTurn) {
    HookRepo repo;
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-edit", repo.root)).status, 0);
    auto all = events(repo.gitDir);
    // Only the start is written at this point; the edit follows when post reports that the call
    // was made.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, AIEvent::Kind::start);
    EXPECT_EQ(all[0].prompt, std::nullopt);
    // A start opened by a tool call names that tool, whereas a start from a prompt carries the
    // title and no tool.
    EXPECT_EQ(all[0].tool, std::optional<std::string>("Edit"));
    std::string marker = readFile(repo.tovak("current-" + claudeSession));
    EXPECT_EQ(marker, all[0].batch);
    // The marker holds the bare id with no line feed, so its bytes can be used as the batch name
    // directly.
    EXPECT_EQ(marker.find('\n'), std::string::npos);
    EXPECT_EQ(readFile(batchFolder(repo, marker) + "/pre/a.txt"), "alpha\nbeta\n");
}

TEST(TurnRecording, PromptTitles) {
    const std::string hundred(100, 'w');
    std::string emoji;
    for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // thumbs up, skin tone: one character
    struct Case {
        std::string prompt;
        std::string title;
    };
    // The title is the first line that is not empty, cut to 60 characters. One emoji here is two
    // code points and 8 bytes, so 60 of them are kept whole at 480 bytes and only the added "x"
    // goes. CR LF does not end a line here; in Unicode the pair forms a single grapheme cluster.
    // Input without any text gives an empty title.
    const Case cases[] = {
        {"\nsecond line\nthird", "second line"},
        {hundred, std::string(60, 'w')},
        {emoji, emoji},
        {emoji + "x", emoji},
        {"first\r\nsame line\nnext", "first\r\nsame line"},
        {"", ""},
        {"\n\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hook::promptTitle(c.prompt), c.title) << c.prompt;

    HookRepo repo;
    ASSERT_EQ(repo.run("prompt", fixtureWith("claude-userpromptsubmit", repo.root, {{"prompt", "\n" + hundred}})).status, 0);
    // A prompt that is not a string still starts a turn; the event just has no title.
    ASSERT_EQ(repo.run("prompt", fixtureWith("claude-userpromptsubmit", repo.root, {{"prompt", 42}})).status, 0);
    auto all = events(repo.gitDir);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].prompt, std::optional<std::string>(std::string(60, 'w')));
    EXPECT_EQ(all[1].prompt, std::nullopt);
    EXPECT_NE(all[0].batch, all[1].batch) << "a prompt always begins a new turn";
}

TEST(TurnRecording, TheMarkerRules) {
    {
        SCOPED_TRACE("a newer prompt replaced the marker: the stop ends the newer turn");
        HookRepo repo;
        repo.run("prompt", fixture("claude-userpromptsubmit", repo.root));
        std::string older = readFile(repo.tovak("current-" + claudeSession));
        // The digits after the last dash are the older turn's start in milliseconds. Waiting until
        // the clock has passed them means that the second prompt gets a later value, so the two
        // ids can be told apart.
        ASSERT_TRUE(eventually([&] { return static_cast<long long>(unixNow() * 1000) > std::stoll(older.substr(older.rfind('-') + 1)); }));
        repo.run("prompt", fixture("claude-userpromptsubmit", repo.root));
        std::string newer = readFile(repo.tovak("current-" + claudeSession));
        ASSERT_NE(older, newer);
        repo.run("stop", fixture("claude-stop", repo.root));
        auto all = events(repo.gitDir);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[2].kind, AIEvent::Kind::stop);
        // A Claude stop names no turn, so the marker alone decides which one it ends.
        EXPECT_EQ(all[2].batch, newer);
        EXPECT_FALSE(exists(repo.tovak("current-" + claudeSession)));
    }
    {
        SCOPED_TRACE("the stop names another turn than the marker: the marker stays");
        HookRepo repo;
        repo.run("prompt codex", fixture("codex-userpromptsubmit", repo.root));
        repo.run("stop codex", fixtureWith("codex-stop", repo.root, {{"turn_id", "other"}}));
        auto all = events(repo.gitDir);
        ASSERT_EQ(all.size(), 2u);
        // A turn id in the payload takes precedence over the marker. The marker still names the
        // running turn, and removing it would cut that turn short.
        EXPECT_EQ(all[1].batch, "codex-" + codexSession + "-other");
        EXPECT_EQ(readFile(repo.tovak("current-codex-" + codexSession)), "codex-" + codexSession + "-" + codexTurn);
    }
    {
        SCOPED_TRACE("a stop without turn id or marker: a batch from the clock, no snapshot");
        HookRepo repo;
        repo.run("stop", fixture("claude-stop", repo.root));
        auto all = events(repo.gitDir);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(Regex("^" + Regex::escape(claudeSession) + "-\\d{13}$").contains(all[0].batch));
        EXPECT_FALSE(exists(repo.tovak("batches")));
    }
    {
        SCOPED_TRACE("a turn without pre: no post snapshot");
        HookRepo repo;
        repo.run("prompt", fixture("claude-userpromptsubmit", repo.root));
        std::string batch = readFile(repo.tovak("current-" + claudeSession));
        // A post without a pre records its edit but saves no file, so the stop has no kept paths
        // to take a snapshot of.
        repo.run("post", fixture("claude-posttooluse-bash", repo.root));
        repo.run("stop", fixture("claude-stop", repo.root));
        EXPECT_FALSE(exists(batchFolder(repo, batch) + "/post"));
        EXPECT_EQ(events(repo.gitDir).back().kind, AIEvent::Kind::stop);
    }
    {
        SCOPED_TRACE("a post snapshot that another writer published stays as it is");
        HookRepo repo;
        repo.run("pre", fixture("claude-pretooluse-edit", repo.root));
        std::string batch = readFile(repo.tovak("current-" + claudeSession));
        std::string post = batchFolder(repo, batch) + "/post";
        // Stands in for another writer that finished its snapshot before this stop ran.
        AIEventStore::prepareSnapshot(post);
        writeFile(post + "/a.txt", "published first\n");
        // Makes the file differ from the published copy, so a stop that replaced the snapshot
        // would show.
        repo.repo.write("a.txt", "later\n");
        repo.run("stop", fixture("claude-stop", repo.root));
        EXPECT_EQ(readFile(post + "/a.txt"), "published first\n");
        EXPECT_EQ(events(repo.gitDir).back().kind, AIEvent::Kind::stop);
    }
}

// A file whose state before the turn could not be saved is never saved later in that turn: by
// then the agent has changed it, and a copy taken then would undo the turn to the wrong content.
TEST(TurnRecording, AFileThatCouldNotBeCopiedIsNeverCopiedLaterInTheTurn) {
    HookRepo repo;
    // The limit is 32 * 1024 * 1024 = 33,554,432 bytes, and the second file is one byte larger.
    // truncate only sets the length, so large files cost little to create.
    repo.repo.run("truncate -s 33554432 exact.bin && truncate -s 33554433 over.bin");
    auto pre = [&](const std::string& file) {
        return repo.run("pre", fixtureWith("claude-pretooluse-edit", repo.root,
                                           {{"tool_input", Json::object({{"file_path", repo.root + "/" + file}})}}));
    };
    ASSERT_EQ(pre("exact.bin").status, 0);
    // A failed copy does not fail the hook: the status stays 0 and the reason goes to the error
    // log.
    ASSERT_EQ(pre("over.bin").status, 0);
    std::string batch = readFile(repo.tovak("current-" + claudeSession));
    std::string turn = batchFolder(repo, batch);

    struct stat st;
    ASSERT_EQ(::stat((turn + "/pre/exact.bin").c_str(), &st), 0) << "a file of exactly 32 MiB is copied";
    EXPECT_EQ(st.st_size, 33554432);
    EXPECT_FALSE(exists(turn + "/pre/over.bin"));
    auto errors = lines(AIEventStore::errorLog(repo.gitDir));
    ASSERT_EQ(errors.size(), 1u);
    // A log line is a UTC time, then a text saying that the content of over.bin before the change
    // could not be saved and the file cannot be undone with its batch, then the cause after the
    // full-width colon. The one space after the time is part of the format.
    EXPECT_TRUE(Regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 没能保存 over\.bin 改之前的内容，这个文件不能整批撤回：.+$)")
                    .contains(errors[0]))
        << errors[0];
    EXPECT_EQ(modeOf(AIEventStore::errorLog(repo.gitDir)), 0600);

    // The agent shrinks the file, then edits it again in the same turn.
    repo.repo.write("over.bin", "edited by the agent\n");
    // The file would fit under the limit now, so nothing but the remembered failure keeps it from
    // being copied.
    ASSERT_EQ(pre("over.bin").status, 0);
    ASSERT_EQ(repo.run("post", fixtureWith("claude-posttooluse-edit", repo.root,
                                           {{"tool_input", Json::object({{"file_path", repo.root + "/over.bin"}})}}))
                  .status,
              0);
    EXPECT_FALSE(exists(turn + "/pre/over.bin")) << "the edited file must not pass for the state before the turn";
    // Noting the file as absent would be as wrong as a late copy: it did exist before the turn,
    // and an undo would then delete it.
    EXPECT_FALSE(AIEventStore::isAbsent("over.bin", turn + "/pre"));
    // Each hook run is a process of its own, so the failure has to be kept on disk to reach the
    // next run of the same turn.
    EXPECT_TRUE(exists(hook::uncapturedMarker("over.bin", batch, repo.gitDir)));
    EXPECT_EQ(lines(AIEventStore::errorLog(repo.gitDir)).size(), 1u) << "the path is not tried again";

    // The turn names the file among its edits but cannot restore it: not fully restorable.
    std::set<std::string> edited;
    // Compares the two sets a reader works with: paths named by edit events, and paths that have a
    // saved state. A path found only in the first is what makes the turn not fully restorable.
    for (const auto& e : events(repo.gitDir)) {
        if (e.path) edited.insert(*e.path);
    }
    std::set<std::string> restorable = AIEventStore::keptPaths(turn + "/pre");
    EXPECT_TRUE(edited.count("over.bin"));
    EXPECT_FALSE(restorable.count("over.bin"));
    EXPECT_TRUE(restorable.count("exact.bin"));

    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    // The end snapshot follows the paths kept at the start, so over.bin is left out although it is
    // small by now.
    EXPECT_FALSE(exists(turn + "/post/over.bin"));
    EXPECT_TRUE(exists(turn + "/post/exact.bin"));
}

TEST(TurnRecording, AShellPatchFileThatCouldNotBeCopiedStillShowsAsEdited) {
    HookRepo repo;
    // One byte above the copy limit, so this file fails while a.txt in the same patch succeeds.
    repo.repo.run("truncate -s 33554433 big.txt");
    std::string patch = "apply_patch <<'EOF'\n*** Begin Patch\n*** Update File: big.txt\n*** Update File: a.txt\n*** End Patch\nEOF\n";
    ASSERT_EQ(repo.run("pre codex", fixtureWith("codex-pretooluse-bash-apply-patch-heredoc", repo.root,
                                                {{"tool_input", Json::object({{"command", patch}})}}))
                  .status,
              0);
    auto all = events(repo.gitDir);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].kind, AIEvent::Kind::start);
    EXPECT_EQ(all[1].kind, AIEvent::Kind::edit);
    // The patch names big.txt first, yet the edit of a.txt is logged before it; a reader cannot
    // take the order of the events for the order in the patch.
    EXPECT_EQ(all[1].path, std::optional<std::string>("a.txt"));
    EXPECT_EQ(all[2].kind, AIEvent::Kind::edit);
    EXPECT_EQ(all[2].path, std::optional<std::string>("big.txt"));
    EXPECT_EQ(all[2].tool, std::optional<std::string>("Bash"));
    // Only a.txt can be restored; the event of big.txt is the sole sign in the log that the turn
    // touched it.
    EXPECT_EQ(AIEventStore::keptPaths(batchFolder(repo, all[0].batch) + "/pre"), (std::set<std::string>{"a.txt"}));
}

TEST(TurnRecording, AnAmbiguousOldSnapshotIsLeftAlone) {
    HookRepo repo;
    repo.run("prompt", fixture("claude-userpromptsubmit", repo.root));
    std::string batch = readFile(repo.tovak("current-" + claudeSession));
    // Planted before any pre has run in this turn, so there is no pre-format file beside it. The
    // name x.absent can then mean a copy of a file called that, or a note that x was missing, and
    // the hook must not choose.
    writeFile(batchFolder(repo, batch) + "/pre/x.absent", "");
    ASSERT_EQ(repo.run("pre", fixture("claude-pretooluse-edit", repo.root)).status, 0);
    // The refusal covers the whole turn: even a.txt, which has nothing to do with the unclear
    // entry, gets no copy.
    EXPECT_FALSE(exists(batchFolder(repo, batch) + "/pre/a.txt"));
    auto errors = lines(AIEventStore::errorLog(repo.gitDir));
    ASSERT_EQ(errors.size(), 1u);
    // The text says that the format of the old snapshot is unclear and no further undo copies can
    // be saved for this turn.
    EXPECT_NE(errors[0].find(" 旧快照格式不明确，这一轮不能继续保存整批撤回副本："), std::string::npos);
}

TEST(TurnRecording, AFailedEndOfTurnSnapshotIsNotedAndTheStopStillRecorded) {
    HookRepo repo;
    repo.repo.write("sub/x.txt", "x\n");
    repo.run("pre", fixtureWith("claude-pretooluse-edit", repo.root,
                                {{"tool_input", Json::object({{"file_path", repo.root + "/sub/x.txt"}})}}));
    std::string batch = readFile(repo.tovak("current-" + claudeSession));
    // The folder became a link to somewhere else: the recorded path is no longer safe to read.
    TempDir elsewhere;
    writeFile(elsewhere / "x.txt", "secret\n");
    // The kept path sub/x.txt now leads outside the repository, through a folder and not through
    // the file itself.
    repo.repo.run("rm -rf sub && ln -s " + quote(elsewhere.path()) + " sub");
    ASSERT_EQ(repo.run("stop", fixture("claude-stop", repo.root)).status, 0);
    std::string turn = batchFolder(repo, batch);
    // One unreadable path drops the whole snapshot. A partial one could be mistaken for the full
    // state at the end of the turn.
    EXPECT_FALSE(exists(turn + "/post"));
    EXPECT_EQ(folderNames(turn), (std::vector<std::string>{"pre", "pre-format", "pre-missing"}));
    auto errors = lines(AIEventStore::errorLog(repo.gitDir));
    ASSERT_EQ(errors.size(), 1u);
    // The text says that the files at the end of the turn could not be recorded, so the turn
    // cannot be undone as a whole.
    EXPECT_NE(errors[0].find(" 没能记下这一轮结束时的文件，这一轮不能整批撤回："), std::string::npos);
    EXPECT_EQ(events(repo.gitDir).back().kind, AIEvent::Kind::stop);
}

// The copy opens the file itself without following links and checks what it opened, so a path
// that turned into a link or a FIFO after it was checked is never read through.
TEST(TurnRecording, TheCopyNeverFollowsWhatReplacedTheFile) {
    HookRepo repo;
    TempDir elsewhere;
    writeFile(elsewhere / "secret.txt", "secret\n");
    ASSERT_EQ(::symlink((elsewhere / "secret.txt").c_str(), (repo.root + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (repo.root + "/linkdir").c_str()), 0);
    ASSERT_EQ(::mkfifo((repo.root + "/fifo").c_str(), 0600), 0);

    // Runs the step in process, because the test has to hand runPre() paths that the program's own
    // check would have to let pass first. The folders, the marker and the touched list are
    // therefore filled in by hand.
    hook::Context context = hook::makeContext({"tovak-hook", "pre"}, fixture("claude-pretooluse-edit", repo.root));
    context.root = repo.root;
    context.gitDir = repo.gitDir;
    context.eventsFolder = repo.tovak();
    ::mkdir(context.eventsFolder.c_str(), 0700);
    context.marker = repo.tovak("current-" + context.sessionKey);
    context.now = 1000;
    context.touched = {"fifo", "link.txt", "linkdir/secret.txt"}; // as if each had passed the path check
    // Opening a FIFO for reading normally waits for a writer, so a copy that opened it plainly
    // would hang here instead of failing.
    hook::runPre(context);

    // No prompt was sent, so runPre() itself chose the batch and wrote it to the marker.
    std::string batch = readFile(context.marker);
    std::string turn = batchFolder(repo, batch);
    for (const char* path : {"fifo", "link.txt", "linkdir/secret.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(exists(turn + "/pre/" + path));
        // The paths do exist, so they must be recorded as not captured and never as absent.
        EXPECT_FALSE(AIEventStore::isAbsent(path, turn + "/pre"));
        EXPECT_TRUE(exists(hook::uncapturedMarker(path, batch, repo.gitDir)));
    }
    EXPECT_EQ(lines(AIEventStore::errorLog(repo.gitDir)).size(), 3u);
}

} // namespace
} // namespace tovak::test

namespace tovak::test {
namespace {

// Gives one string with the name of every entry below the folder and the text of victim.txt, so an
// added, removed or overwritten record shows as a difference. find promises no order, hence the
// sort, and the C locale keeps that order the same everywhere.
std::string listing(const std::string& folder) {
    return shOk("cd " + quote(folder) + " && find . | LC_ALL=C sort && cat victim.txt");
}

// A whole Codex turn that edits a.txt and sub/c.txt and adds sub/new.txt.
void runCodexTurn(const HookRepo& repo) {
    // The patch is never applied; the hook only reads the file names from it, and the writes below
    // make the changes.
    const std::string patch = "*** Begin Patch\n*** Update File: a.txt\n*** Update File: sub/c.txt\n"
                              "*** Add File: sub/new.txt\n+n\n*** End Patch\n";
    std::string pre = fixtureWith("codex-pretooluse-apply-patch", repo.root, {{"tool_input", Json::object({{"command", patch}})}});
    // The status must be 0 in each step even when a planted link keeps the records from being
    // written, since a recording problem must not stop the agent.
    EXPECT_EQ(repo.run("prompt codex", fixture("codex-userpromptsubmit", repo.root)).status, 0);
    EXPECT_EQ(repo.run("pre codex", pre).status, 0);
    repo.repo.write("a.txt", "changed\n");
    repo.repo.write("sub/c.txt", "changed\n");
    repo.repo.write("sub/new.txt", "n\n");
    EXPECT_EQ(repo.run("post codex", fixtureWith("codex-posttooluse-apply-patch", repo.root,
                                                 {{"tool_input", Json::object({{"command", patch}})}}))
                  .status,
              0);
    EXPECT_EQ(repo.run("stop codex", fixture("codex-stop", repo.root)).status, 0);
}

// A link planted in place of a record file or of a folder of the records would have records
// appended, or copies of the user's files written, somewhere else.
TEST(TurnRecording, LinksPlantedInTheRecordsAreNeverFollowed) {
    const std::string turn = "batches/codex-" + codexSession + "-" + codexTurn;
    struct Case {
        std::string place;   // below the events folder
        bool folder;         // the link points at the folder elsewhere, else at victim.txt in it
    };
    // The first three rows replace a record file, the others a folder, from the events folder
    // itself down to subfolders inside a snapshot. A check of the last path component alone would
    // miss the outer ones.
    const Case cases[] = {
        {"events.jsonl", false},
        {"hook-errors.log", false},
        {"current-codex-" + codexSession, false},
        {"", true},
        {"batches", true},
        {turn, true},
        {turn + "/pre", true},
        {turn + "/pre-missing", true},
        {turn + "/pre/sub", true},
        {turn + "/pre-missing/sub", true},
        {turn + "/pre-uncaptured", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place.empty() ? "the events folder" : c.place);
        HookRepo repo;
        repo.repo.write("sub/c.txt", "c\n");
        repo.repo.commitAll("sub");
        TempDir elsewhere;
        writeFile(elsewhere / "victim.txt", "victim\n");
        // Names a cleanup of leftovers would remove in a folder of ours.
        writeFile(elsewhere / "pre-copy-999999999", "not ours");
        writeFile(elsewhere / ".pre-format.tmp-Xy", "not ours");
        // Taken after the decoys are planted, so the later comparison also notices a cleanup that
        // deleted through a link.
        std::string before = listing(elsewhere.path());
        std::string place = repo.tovak(c.place);
        // symlink() needs the bare name of the link to create, without a slash at the end.
        if (place.back() == '/') place.pop_back();
        // Only the parent is made: symlink() fails if the name itself already exists.
        shOk("mkdir -p " + quote(parentPath(place)));
        ASSERT_EQ(::symlink((c.folder ? elsewhere.path() : elsewhere / "victim.txt").c_str(), place.c_str()), 0);
        runCodexTurn(repo);
        EXPECT_EQ(listing(elsewhere.path()), before) << "nothing was written through the link";
    }

    // The review records are appended the same way.
    HookRepo repo;
    TempDir elsewhere;
    writeFile(elsewhere / "victim.txt", "victim\n");
    ::mkdir(repo.tovak().c_str(), 0700);
    ASSERT_EQ(::symlink((elsewhere / "victim.txt").c_str(), repo.tovak("comment-replies.jsonl").c_str()), 0);
    // A direct caller gets an exception instead of a log entry, so it learns that the line was not
    // appended.
    EXPECT_THROW(appendJsonLine(repo.tovak("comment-replies.jsonl"), "{}"), FileError);
    EXPECT_EQ(readFile(elsewhere / "victim.txt"), "victim\n");
}

// Returns the id of a child that has ended and been waited for. The wait matters: until then the
// child stays in the process table as a zombie, and a check for a running process would still find
// it.
pid_t finishedProcess() {
    pid_t pid = ::fork();
    // _exit() ends the child without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// A hook run killed part-way leaves its copy in progress or its staging snapshot behind: the next
// run in the turn, or its stop, removes those of processes that no longer run and nothing else.
TEST(TurnRecording, LeftoversOfRunsThatDiedAreRemoved) {
    HookRepo repo;
    const std::string dead = std::to_string(finishedProcess());
    const std::string live = std::to_string(::getpid()); // this test: still running
    std::string turnFolder = repo.tovak("batches/codex-" + codexSession + "-" + codexTurn);
    // Plants the traces of interrupted runs: copies in progress, temporary files and staging
    // snapshots, for a dead and a live process. It is called twice because the first cleanup takes
    // the dead ones away.
    auto plant = [&] {
        for (const std::string& name : {"pre-copy-" + dead, "pre-copy-" + live, std::string(".pre-format.tmp-Ab12Cd")}) {
            writeFile(turnFolder + "/" + name, "partial");
        }
        // A staging snapshot consists of three entries, the folder, its -missing folder and its
        // -format file, and a cleanup has to remove them together.
        for (const std::string& pid : {dead, live}) {
            shOk("mkdir -p " + quote(turnFolder + "/post-" + pid + "/sub") + " " +
                            quote(turnFolder + "/post-" + pid + "-missing") + " && echo x > " +
                            quote(turnFolder + "/post-" + pid + "/sub/x") + " && printf 2 > " +
                            quote(turnFolder + "/post-" + pid + "-format"));
        }
        writeFile(turnFolder + "/.post-" + dead + "-format.tmp-Zz9", "2");
        writeFile(repo.tovak(".current-codex-" + codexSession + ".tmp-Qq1"), "partial");
        writeFile(repo.tovak(".comments.json.tmp-Ww2"), "the app's own write in progress");
    };
    // What carries the live process id may still be in use, so it has to outlast both cleanups.
    const std::vector<std::string> kept = {"post-" + live, "post-" + live + "-format", "post-" + live + "-missing",
                                           "pre-copy-" + live};

    // Starts the turn, so the leftovers are planted in a batch that already has its pre folders.
    ASSERT_EQ(repo.run("pre codex", fixture("codex-pretooluse-apply-patch", repo.root)).status, 0);
    plant();
    ASSERT_EQ(repo.run("pre codex", fixture("codex-pretooluse-apply-patch", repo.root)).status, 0);
    std::vector<std::string> expected = kept;
    for (const char* name : {"pre", "pre-format", "pre-missing"}) expected.push_back(name);
    // folderNames() returns sorted names, so the expected list needs the same order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(turnFolder), expected) << "the next run in the turn cleans up";

    plant();
    ASSERT_EQ(repo.run("stop codex", fixture("codex-stop", repo.root)).status, 0);
    // The stop adds its own three entries beside the live staging snapshot, which it must neither
    // take over nor publish.
    for (const char* name : {"post", "post-format", "post-missing"}) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(turnFolder), expected) << "so does the stop";
    // The marker's temporary file lies in the events folder, outside the batch, so the lists above
    // would not show it.
    EXPECT_FALSE(exists(repo.tovak(".current-codex-" + codexSession + ".tmp-Qq1")));
    EXPECT_TRUE(exists(repo.tovak(".comments.json.tmp-Ww2"))) << "the app's files are the app's";
    EXPECT_EQ(readFile(turnFolder + "/pre/a.txt"), "alpha\nbeta\n");
}

} // namespace
} // namespace tovak::test
