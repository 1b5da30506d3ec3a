// Saved conversations, read-only Codex records, and the window's agent tabs over a real
// repository: restore, tab order, closing, the secret guard, the shared-work-tree warning and
// the hand-offs.
#include "AgentSessionTestSupport.h"

#include "Tovak/agents/ACPAgentSession.h"
#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/SavedAgentSession.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/Time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tovak::test {
namespace {

using Kind = ACPTranscript::Kind;
using Case = ACPAgentSession::State::Case;

// The order matters, because tests look at entries by position. Entry 2 is a permission nobody
// answered, and entry 3 is one answered with "Allow"; restoring treats the two differently.
ACPTranscript sampleTranscript() {
    ACPTranscript t;
    t.append({"user-0", Kind::user, "fix the bug"});
    t.append({"agent-1", Kind::agent, "done"});
    t.append({"permission-A", Kind::permission, "Edit a.js", std::nullopt, std::string("edit"), {"/p/a.js"},
              {{"allow", "Allow", "allow_once"}}});
    t.append({"permission-B", Kind::permission, "Run tests", std::string("Allow"), std::nullopt, {}, {}});
    return t;
}

// Gives the file a fixed time in whole seconds, so the order of files does not depend on how fast
// the test wrote them.
void setModified(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(SavedAgentSessions, RoundTripNewestRestoreAndSavedIDs) {
    TempDir git;
    // The start has a fraction to show where it survives: the file name keeps whole seconds,
    // 1766100123, while the JSON keeps the .75. A quarter is exact in binary, so the record can be
    // compared for equality after the round trip.
    SavedAgentSession record{AgentKind::codex, 1766100123.75, sampleTranscript(), std::string("thread-1"), std::nullopt};
    // The result tells whether the file was written: true for a new one here, false below for the
    // same bytes.
    EXPECT_TRUE(SavedAgentSession::write(record, git.path()));
    std::string file = git / "tovak/sessions/codex-1766100123.json";
    ASSERT_TRUE(isRegularFile(file));
    auto json = Json::parse(readFile(file));
    ASSERT_TRUE(json);
    // A missing title leaves the key out instead of writing a null.
    EXPECT_FALSE(json->find("title"));
    // The file holds the start as toReferenceDate gives it, not the value in the record, and
    // reading has to convert it back.
    EXPECT_DOUBLE_EQ(*json->find("started")->number(), toReferenceDate(1766100123.75));
    EXPECT_EQ(SavedAgentSession::fromJson(*json), record);
    // Unchanged bytes are not written again, so re-saving never makes a file the newest.
    setModified(file, 1000);
    EXPECT_FALSE(SavedAgentSession::write(record, git.path()));
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000);

    SavedAgentSession older{AgentKind::claude, 50, sampleTranscript(), std::string("c-1"), std::string("Old")};
    SavedAgentSession::write(older, git.path());
    setModified(git / "tovak/sessions/claude-50.json", 900);
    // Without a session id the conversation can still be saved, but it adds nothing to the set of
    // ids checked below.
    SavedAgentSession noID{AgentKind::claude, 60, sampleTranscript(), std::nullopt, std::nullopt};
    SavedAgentSession::write(noID, git.path());
    setModified(git / "tovak/sessions/claude-60.json", 800);
    // Copies whose extension is not exactly "json" are nobody's.
    writeFile(git / "tovak/sessions/claude-70.json.bak", readFile(file));
    writeFile(git / "tovak/sessions/claude-80.JSON", readFile(git / "tovak/sessions/claude-50.json"));
    // 5000 would make these two the newest. The .JSON copy holds the Claude conversation, so
    // getting the Codex record back shows that it was passed over.
    setModified(git / "tovak/sessions/claude-70.json.bak", 5000);
    setModified(git / "tovak/sessions/claude-80.JSON", 5000);

    EXPECT_EQ(SavedAgentSession::readNewest(git.path()), record);
    EXPECT_EQ(SavedAgentSession::sessionIDs(git.path(), AgentKind::claude), std::set<std::string>{"c-1"});
    EXPECT_EQ(SavedAgentSession::sessionIDs(git.path(), AgentKind::codex), std::set<std::string>{"thread-1"});

    // A corrupt newest file restores nothing, even with valid older ones, and the older ones stay.
    writeFile(git / "tovak/sessions/codex-9.json", "{\"agent\": \"codex\", \"started\": ");
    // Time of change decides, not the number in the name: 2000 is later than the 1000 of
    // codex-1766100123, though 9 is the smaller start.
    setModified(git / "tovak/sessions/codex-9.json", 2000);
    EXPECT_FALSE(SavedAgentSession::readNewest(git.path()));
    // Collecting ids skips the corrupt file and goes on, unlike readNewest, which gives up on it.
    EXPECT_EQ(SavedAgentSession::sessionIDs(git.path(), AgentKind::codex), std::set<std::string>{"thread-1"});
    EXPECT_EQ(readFile(git / "tovak/sessions/claude-50.json").empty(), false);

    // Each text has a single defect, and that is enough to refuse the whole record; a bad entry is
    // not dropped on its own.
    struct Bad {
        const char* title;
        std::string text;
    } bad[] = {{"unknown agent", R"({"agent":"gemini","started":1,"transcript":{"entries":[]}})"},
               {"missing started", R"({"agent":"claude","transcript":{"entries":[]}})"},
               {"title of the wrong type", R"({"agent":"claude","started":1,"title":3,"transcript":{"entries":[]}})"},
               {"bad entry", R"({"agent":"claude","started":1,"transcript":{"entries":[{"id":1}]}})"}};
    for (const auto& b : bad) EXPECT_FALSE(SavedAgentSession::fromJson(*Json::parse(b.text))) << b.title;
    // An unknown key is ignored, so a file with additional fields still loads. A missing session
    // id is allowed and stays empty.
    auto extra = SavedAgentSession::fromJson(
        *Json::parse(R"({"agent":"claude","started":1,"transcript":{"entries":[]},"future":true})"));
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->sessionId);
}

TEST(ReadOnlyCodexSessions, FromPlainAndCompressedRollouts) {
    TempDir codexHome;
    const std::string id = "01957231-7a00-7abc-8def-0123456789ab";
    std::string lines = std::string(R"({"type":"event_msg","payload":{"type":"user_message","message":"fix it"}})") +
                        "\n" + R"({"type":"event_msg","payload":{"type":"agent_message","message":"done"}})" + "\n";
    // The environment is passed in as a map, so this test needs no change to the process's own
    // variables.
    std::map<std::string, std::string> env = {{"CODEX_HOME", codexHome.path()}};

    // The result holds either a transcript or a text for the user, and a missing record gives the
    // text.
    auto missing = ACPAgentSession::loadCodexTranscript(id, "/p", env);
    EXPECT_EQ(std::get<std::string>(missing), "没有找到这个会话的记录文件（~/.codex/sessions）。");

    // The record is found by the id at the end of its name, in the archive folder as well.
    std::string plain = codexHome / ("archived_sessions/rollout-2025-03-08T04-00-00-" + id + ".jsonl");
    writeFile(plain, lines);
    auto fromPlain = ACPAgentSession::loadCodexTranscript(id, "/p", env);
    // The streamed text is evaluated only when the assertion fails. Otherwise std::get would
    // throw, since the result then holds a transcript.
    ASSERT_TRUE(std::holds_alternative<ACPTranscript>(fromPlain)) << std::get<std::string>(fromPlain);
    const auto& entries = std::get<ACPTranscript>(fromPlain).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "fix it");
    EXPECT_EQ(entries[1].kind, Kind::agent);

    // The plain file has to go first, or the next load could read it and prove nothing about the
    // compressed one.
    removeTree(plain);
    std::string compressed = codexHome / ("archived_sessions/rollout-2025-03-08T04-00-00-" + id + ".jsonl");
    writeFile(compressed, lines);
    // Leaves only the .zst file, because --rm deletes the source. The zstd program has to be
    // installed.
    shOk("zstd -q --rm " + quote(compressed));
    ASSERT_TRUE(isRegularFile(compressed + ".zst"));
    auto fromZst = ACPAgentSession::loadCodexTranscript(id, "/p", env);
    ASSERT_TRUE(std::holds_alternative<ACPTranscript>(fromZst));
    EXPECT_EQ(std::get<ACPTranscript>(fromZst), std::get<ACPTranscript>(fromPlain));

    // A cut-off compressed record is reported, not shown half.
    std::string bytes = readFile(compressed + ".zst");
    writeFile(compressed + ".zst", bytes.substr(0, bytes.size() / 2));
    EXPECT_TRUE(std::holds_alternative<std::string>(ACPAgentSession::loadCodexTranscript(id, "/p", env)));
}

// Gives each test a committed repository open in a model, with the agent tabs working on both. The
// agents come from the fake services, so what a tab does depends on the commands set there or in
// the test.
class AgentTabs : public ::testing::Test {
protected:
    // The order counts: the repository is opened and the agent services are prepared before the
    // conversations are built on them. They get the services by pointer and the model by
    // reference, so both must outlive them.
    void SetUp() override {
        repo.write("a.js", "let a = 1\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
        root = *model->project.repositoryURL.get();
        useSessionAgent(services);
        conversations = std::make_unique<AgentConversations>(
            *model, AgentConversations::Options{&services, &PoolTaskRunner::shared(), nullptr, [] { return true; }, {},
                                                [this] { ++beeps; }});
    }
    // Drops the conversations while the model, the services and the beep counter they refer to
    // still exist.
    void TearDown() override { conversations.reset(); }

    // The pointers belong to the conversations. After a tab is closed its pointer should not be
    // followed.
    std::vector<ACPAgentSession*> tabs() const { return conversations->sessions(); }
    std::string gitDir() const { return repo / ".git"; }

    // Members are destroyed from the bottom up, so the harness and the repository, being first,
    // outlast the model made from them.
    ModelHarness h;
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
    std::string root;
    FakeAIServices services;
    std::unique_ptr<AgentConversations> conversations;
    // Counts the sounds through the callback given in SetUp, which is how a refused send is
    // noticed.
    int beeps = 0;
};

TEST_F(AgentTabs, OpeningRestoresTheNewestConversationOrStartsAFreshOne) {
    // Nothing is saved in this repository, so the tab starts empty, with Claude as the agent.
    conversations->openAgentTab();
    EXPECT_TRUE(model->settings.aiTabSelected);
    ASSERT_EQ(tabs().size(), 1u);
    auto* fresh = conversations->current();
    EXPECT_EQ(fresh->agent, AgentKind::claude);
    EXPECT_FALSE(fresh->restored);
    // Disposable means that a new tab may take its place; a notice in the transcript is enough to
    // end that, as the next test uses.
    EXPECT_TRUE(fresh->isDisposable());
    EXPECT_EQ(fresh->displayTitle(), "新会话");

    // Another repository with a saved conversation: everything of the first one goes.
    TestRepo other;
    other.write("b.txt", "b\n");
    other.commitAll("b");
    SavedAgentSession::write({AgentKind::codex, 42, sampleTranscript(), std::string("t-9"), std::string("Earlier")},
                             other / ".git");
    // The model now points at another repository. Opening the tab has to drop the first one's
    // session and read the saved record from the new git directory.
    h.open(*model, other.path());
    conversations->openAgentTab();
    ASSERT_EQ(tabs().size(), 1u);
    auto* restored = conversations->current();
    EXPECT_TRUE(restored->restored);
    EXPECT_TRUE(restored->ownsHost);
    EXPECT_EQ(restored->agent, AgentKind::codex);
    EXPECT_EQ(restored->displayTitle(), "Earlier");
    // Nobody can answer a request from an earlier run, so the open permission is marked as expired
    // while the answered one keeps its choice. That is also why the session is not awaiting
    // permission.
    EXPECT_EQ(restored->transcript().entries[2].status, "已失效");
    EXPECT_EQ(restored->transcript().entries[3].status, "Allow");
    // Showing a saved conversation starts no agent host.
    EXPECT_TRUE(conversations->hosts().empty());
    EXPECT_FALSE(restored->awaitingPermission());
}

TEST_F(AgentTabs, NewTabsLandBesideTheCurrentOneAndClosingSelectsTheNeighbour) {
    conversations->syncAgentSessions();
    auto* first = conversations->current();
    conversations->newAgentSession(AgentKind::codex);
    // The empty first tab was disposable: the new one took its place.
    ASSERT_EQ(tabs().size(), 1u);
    EXPECT_NE(conversations->current(), first);
    // Naming a kind makes it the default, in the model and in the settings that are written out.
    EXPECT_EQ(model->settings.aiSettings->defaultAgent, "codex");
    ASSERT_FALSE(h.peers.writtenAISettings.empty());
    EXPECT_EQ(h.peers.writtenAISettings.back().defaultAgent, "codex");

    auto* a = conversations->current();
    // An entry in the transcript keeps the tab from being replaced by the next new one.
    a->addNotice("keeps A");
    // Without a kind the default is used, which is Codex since the tab above.
    conversations->newAgentSession(std::nullopt);
    auto* c = conversations->current();
    c->addNotice("keeps C");
    // Goes back to the first tab, so the next one has to land between a and c and not at the end.
    conversations->selectAgentSession(a);
    conversations->newAgentSession(AgentKind::claude);
    auto* b = conversations->current();
    b->addNotice("keeps B");
    EXPECT_EQ(tabs(), (std::vector<ACPAgentSession*>{a, b, c}));
    EXPECT_EQ(b->agent, AgentKind::claude);
    EXPECT_EQ(c->agent, AgentKind::codex);
    // Two hosts: one per kind for this root and command.
    EXPECT_EQ(conversations->hosts().size(), 2u);
    // The two Codex tabs share a host, so three tabs need only two.
    EXPECT_EQ(a->host, c->host);

    conversations->closeAgentSession(b);
    EXPECT_EQ(tabs(), (std::vector<ACPAgentSession*>{a, c}));
    // Closing b, at position 1, selects what moves into that position, which is c and not a on the
    // left.
    EXPECT_EQ(conversations->current(), c);
    conversations->closeAgentSession(a); // not current: the current one stays
    EXPECT_EQ(conversations->current(), c);
    conversations->closeAgentSession(c);
    ASSERT_EQ(tabs().size(), 1u);
    // Closing the last tab leaves a fresh, empty one. It is Codex like the closed tab, although
    // Claude was the kind last named for a new one.
    EXPECT_EQ(conversations->current()->agent, AgentKind::codex);
    EXPECT_TRUE(conversations->current()->transcript().entries.empty());
}

TEST_F(AgentTabs, SecretGuardKeepsTheDraftAndTheSharedWorkTreeIsNamedOnce) {
    TOVAK_REQUIRE_SDK();
    // Set before the first tab is made, so that Claude runs the test agent's command.
    model->settings.aiSettings = [] {
        AISettings s;
        s.agentCommands = {{"claude", sessionAgentCommand()}};
        return s;
    }();
    conversations->syncAgentSessions();
    // The draft ends in "SECRET-" and the context begins with "KEY=", so the check has more than
    // the draft to consider.
    model->settings.agentDraft = std::string("use SECRET-");
    model->settings.agentContext = AgentContextList{{"1", "config", "KEY=abc", std::nullopt}};
    conversations->sendAgentDraft();
    EXPECT_EQ(model->project.preferencesStatus.get(), "内容疑似含密钥（第 1 行像是密钥），没有发给 agent");
    EXPECT_EQ(beeps, 1);
    // A refused send loses nothing: the draft and the attachment stay for the user to edit, and
    // the transcript gets no entry.
    EXPECT_EQ(model->settings.agentDraft.get(), "use SECRET-");
    EXPECT_EQ(model->settings.agentContext->size(), 1u);
    EXPECT_TRUE(conversations->current()->transcript().entries.empty());

    model->settings.agentContext = AgentContextList{};
    model->settings.agentDraft = std::string("wait");
    auto* running = conversations->current();
    conversations->sendAgentDraft();
    // The draft is cleared as soon as the send is accepted, before the agent has answered.
    EXPECT_EQ(model->settings.agentDraft.get(), "");
    // The test agent answers this prompt with "waiting" and stays in its turn until it is
    // cancelled, which keeps the first tab busy for the steps below.
    ASSERT_TRUE(waitFor([&] { return endsWith(running->transcript().entries.back().text, "waiting"); }));
    EXPECT_EQ(running->state().kind, Case::running);
    conversations->closeAgentSession(running); // busy: stays
    EXPECT_EQ(tabs().size(), 1u);

    running->addNotice("not empty");
    conversations->newAgentSession(AgentKind::claude);
    auto* second = conversations->current();
    // The other tab is named by its first message, "wait".
    std::string warning = "「wait」也在改这个工作区，两边的改动会混在一起：按轮次还分得开，但可能互相覆盖。";
    model->settings.agentDraft = std::string("hello");
    conversations->sendAgentDraft();
    // The warning comes before the user's own message, so it is the front entry.
    EXPECT_EQ(second->transcript().entries.front().text, warning);
    ASSERT_TRUE(waitFor([&] { return second->state().kind == Case::ready; }));
    // The first tab is still running, so this second send meets the same condition and must not
    // repeat the warning.
    model->settings.agentDraft = std::string("hello again");
    conversations->sendAgentDraft();
    ASSERT_TRUE(waitFor([&] { return second->state().kind == Case::ready; }));
    size_t warnings = 0;
    for (const auto& entry : second->transcript().entries) warnings += entry.text == warning;
    EXPECT_EQ(warnings, 1u);
    // Ends the turn that would otherwise never finish, so that no agent is left running when the
    // fixture is taken down.
    running->cancel();
    ASSERT_TRUE(waitFor([&] { return running->state().kind == Case::ready; }));
}

TEST_F(AgentTabs, APermissionOutOfSightMarksTheTabAndTheNoticeClickShowsIt) {
    conversations->syncAgentSessions();
    auto* asking = conversations->current();
    asking->addNotice("started");
    conversations->newAgentSession(AgentKind::claude);
    auto* other = conversations->current();
    // The asking session is now hidden twice: another tab is current, and the agent tab itself is
    // not selected.
    model->settings.aiTabSelected = false;
    std::optional<ACPConnection::Reply> reply;
    // Hands over the request as if the agent had sent it. The callback is kept until the user
    // decides, so `reply` is still empty after this call.
    asking->answer("session/request_permission",
                   Json::object({{"toolCall", Json::object({{"title", "Run tests"}})},
                                 {"options", Json::array({Json::object({{"optionId", "ok"}}), Json::object({{"name", "no id"}})})}}),
                   [&](ACPConnection::Reply r) { reply = std::move(r); });
    EXPECT_TRUE(asking->unseen());
    EXPECT_EQ(asking->tabStatusSuffix(), " · 等你允许");
    const auto& entry = asking->transcript().entries.back();
    ASSERT_EQ(entry.options.size(), 1u); // the option without an id is left out
    // The option has no name, so its id is shown instead.
    EXPECT_EQ(entry.options[0].name, "ok");
    EXPECT_EQ(conversations->current(), other);
    // Has to undo both ways of being hidden: it selects the asking session and brings up the agent
    // tab, which clears the unseen mark.
    conversations->showSessionAwaitingPermission();
    EXPECT_EQ(conversations->current(), asking);
    EXPECT_TRUE(model->settings.aiTabSelected);
    EXPECT_FALSE(asking->unseen());
    // An unsupported request is answered at once, without touching the permission that is still
    // open.
    asking->answer("fs/read_text_file", Json::object(), [&](ACPConnection::Reply r) { reply = std::move(r); });
    ASSERT_TRUE(reply && std::holds_alternative<ACPError>(*reply));
    // The JSON-RPC code for a method that is not known.
    EXPECT_EQ(std::get<ACPError>(*reply).code, -32601);
    EXPECT_EQ(std::get<ACPError>(*reply).message, "Method not found: fs/read_text_file");
    // Closing the tab cancels the waiting request.
    reply.reset();
    conversations->closeAgentSession(asking);
    ASSERT_TRUE(reply && std::holds_alternative<Json>(*reply));
    // The agent gets a regular result with a cancelled outcome, not an error, so its request does
    // not stay open.
    EXPECT_EQ(std::get<Json>(*reply), Json::object({{"outcome", Json::object({{"outcome", "cancelled"}})}}));
}

TEST_F(AgentTabs, HandOffsAttachContextOnceAndOpenTheTab) {
    AgentContextItem item{"1", "src/a.js:12-15", "code", std::string("file:///p/src/a.js#L12-15")};
    std::int64_t focus = model->settings.agentComposerFocus;
    conversations->handToAgent({item});
    // The same title and text under another id, so it is not attached again. The focus counter
    // still goes up for it, which is why it ends at + 2.
    conversations->handToAgent({AgentContextItem{"2", item.title, item.text, std::nullopt}});
    EXPECT_EQ(model->settings.agentContext->size(), 1u);
    EXPECT_TRUE(model->settings.aiTabSelected);
    EXPECT_EQ(model->settings.agentComposerFocus.get(), focus + 2);

    // Three hunks, so that hunks[2] is named as the third. The first has lines of three kinds:
    // context at 0, removed at 1 and added at 2.
    auto hunks = parseHunks("@@ -1,2 +1,2 @@\n ctx\n-old\n+new\n@@ -9 +9 @@\n-x\n+y\n@@ -20 +20 @@\n-p\n+q\n");
    FileDiff diff(FileChange("src/a.js", std::nullopt, " ", "M", false), ChangeArea::working, "", hunks, "f",
                  true, std::nullopt);
    model->changes.content = TovakContent::diff;
    auto whole = hunkContext(*model, hunks[2], diff);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->title, "src/a.js 第 3 处改动");
    EXPECT_EQ(whole->text, "@@ -20 +20 @@\n-p\n+q");
    EXPECT_FALSE(whole->link);
    // Two added lines and a context line selected: only the changes go.
    model->changes.selectedLines = LineSelection{{"src/a.js", {hunks[0].lines[0].id, hunks[0].lines[2].id}}};
    auto some = hunkContext(*model, hunks[0], diff);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->title, "src/a.js 选中 1 行的改动");
    EXPECT_EQ(some->text, "@@ -1,2 +1,2 @@\n+new");
    model->changes.selectedLines = LineSelection{{"src/a.js", {hunks[0].lines[0].id}}};
    // A selection with only a context line holds no change, so there is nothing to hand over.
    EXPECT_FALSE(hunkContext(*model, hunks[0], diff));

    auto editor = editorSelectionContext(*model, "a.js", "one\ntwo\nthree\n", TextRange{4, 8});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title, "a.js:2-3");
    ASSERT_TRUE(editor->link);
    EXPECT_TRUE(endsWith(*editor->link, "/a.js#L2-3")) << *editor->link;
    // An empty range stands for the whole file. The text is cut from 50000 to 40000 characters,
    // and the link has no line part.
    auto wholeFile = editorSelectionContext(*model, "a.js", std::string(50000, 'x'), TextRange{0, 0});
    ASSERT_TRUE(wholeFile);
    EXPECT_EQ(wholeFile->title, "a.js（整个文件）");
    EXPECT_EQ(wholeFile->text.size(), 40000u);
    EXPECT_EQ(wholeFile->link->find('#'), std::string::npos);
    // Text with nothing but white space is not worth attaching, so there is no context at all.
    EXPECT_FALSE(editorSelectionContext(*model, "a.js", " \n \n", TextRange{0, 0}));

    auto terminal = currentAgentContexts(*model, true, std::string("ls -la \n"));
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_EQ(terminal[0].title, "终端选中内容");
    // The terminal's text is passed on untouched, with its trailing space and newline.
    EXPECT_EQ(terminal[0].text, "ls -la \n");

    // A single quote cannot stand inside a quoted shell word, so the word is closed, the quote is
    // escaped and a new word is opened.
    EXPECT_EQ(AgentConversations::codexResumeCommand("it's"), "codex resume 'it'\\''s'");
    conversations->resumeCodexInTerminal("t-1");
    // The command goes to the terminal, so the agent tab is deselected.
    EXPECT_FALSE(model->settings.aiTabSelected);
    ASSERT_FALSE(h.peers.terminalTexts.empty());
    EXPECT_EQ(h.peers.terminalTexts.back(), "codex resume 't-1'");

    AIAssistState assist;
    assist.mode = AIAssistState::Mode::explain;
    assist.source = "diff";
    assist.input = std::string(30000, 'y');
    model->settings.aiAssist = assist;
    model->settings.agentDraft = std::string("first");
    conversations->handAssistToAgent();
    // The instruction goes on a line of its own below what the user had already typed.
    EXPECT_EQ(model->settings.agentDraft.get(), "first\n解释改动");
    // The card's input is cut from 30000 to 20000 characters on the way, and the card is closed
    // after the hand-off.
    EXPECT_EQ(model->settings.agentContext->back().text.size(), 20000u);
    EXPECT_FALSE(model->settings.aiAssist.get());

    std::vector<std::optional<std::string>> asked;
    // Stands in for the request to the AI, so `asked` shows whether a question got past the check.
    conversations->runAssist = [&](const std::optional<std::string>& q) { asked.push_back(q); };
    conversations->askAI({"9", "config.env", "TOKEN=SECRET-KEY", std::nullopt}, std::string("what is it?"));
    ASSERT_TRUE(model->settings.aiAssist.get());
    // The card still opens, to show the reason, but it gets no input and runAssist is not called.
    EXPECT_EQ(model->settings.aiAssist.get()->error, "内容疑似含密钥（第 1 行像是密钥），没有发给 AI。");
    EXPECT_EQ(model->settings.aiAssist.get()->input, "");
    EXPECT_TRUE(asked.empty());
    conversations->askAI({"9", "a.js:3", "let a = 1", std::nullopt}, std::string("why?"));
    EXPECT_EQ(model->settings.aiAssist.get()->input, "let a = 1");
    EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{std::string("why?")}));

    // Asking about what is selected: the terminal's selection becomes the card's input, no
    // question yet; with nothing selected the command falls back (false, the card untouched).
    asked.clear();
    model->settings.aiAssist = std::nullopt;
    EXPECT_TRUE(conversations->askAIAboutSelection(std::string("make: *** [all] Error 2")));
    ASSERT_TRUE(model->settings.aiAssist.get());
    EXPECT_EQ(model->settings.aiAssist.get()->input, "make: *** [all] Error 2");
    EXPECT_EQ(model->settings.aiAssist.get()->source, "终端选中内容");
    EXPECT_TRUE(asked.empty());
    model->settings.aiAssist = std::nullopt;
    // Clears the line selection left from the hunk checks above, so that nothing is selected
    // anywhere.
    model->changes.selectedLines = LineSelection{};
    EXPECT_FALSE(conversations->askAIAboutSelection(std::nullopt));
    EXPECT_FALSE(model->settings.aiAssist.get());
}

TEST_F(AgentTabs, ListedCodexSessionsOpenReadOnlyOrSwitchToTheirTab) {
    TempDir codexHome;
    ::setenv("CODEX_HOME", codexHome.path().c_str(), 1);
    // Codex keeps its sessions in folders by year, month and day, and the id at the end of the
    // name is what finds the file.
    writeFile(codexHome / "sessions/2025/01/01/rollout-2025-01-01T00-00-00-plain-id.jsonl",
              std::string(R"({"type":"event_msg","payload":{"type":"user_message","message":"earlier"}})") + "\n");
    conversations->newAgentSession(AgentKind::codex);
    conversations->openListedSession("plain-id", "Earlier work");
    auto* viewer = conversations->current();
    ASSERT_EQ(tabs().size(), 1u); // the empty tab made way
    EXPECT_TRUE(viewer->isReadOnly);
    // The record is loaded in the background, so the entries can be read only once the session is
    // ready.
    ASSERT_TRUE(waitFor([&] { return viewer->state().kind == Case::ready; }));
    EXPECT_EQ(viewer->transcript().entries.front().text, "earlier");
    EXPECT_EQ(viewer->displayTitle(), "Earlier work");
    viewer->send("more", {}, "x");
    // A read-only session ignores what is sent and keeps its single entry. Saving it writes
    // nothing either, or its id would turn up below.
    EXPECT_EQ(viewer->transcript().entries.size(), 1u);
    viewer->save();
    EXPECT_TRUE(SavedAgentSession::sessionIDs(gitDir(), AgentKind::codex).empty());

    conversations->newAgentSession(AgentKind::codex);
    // The notice keeps this tab from being disposable. The session is then found open in the other
    // tab, so that tab is selected and no second viewer is made.
    conversations->current()->addNotice("busy elsewhere");
    conversations->openListedSession("plain-id", "Earlier work");
    EXPECT_EQ(conversations->current(), viewer);
    conversations->openListedSession("missing-id", "Gone");
    // A missing record still opens a tab, which ends as failed and carries the message for the
    // user.
    ASSERT_TRUE(waitFor([&] { return conversations->current()->state().kind == Case::failed; }));
    EXPECT_EQ(conversations->current()->state().message, "没有找到这个会话的记录文件（~/.codex/sessions）。");
    ::unsetenv("CODEX_HOME");
}

} // namespace
} // namespace tovak::test
