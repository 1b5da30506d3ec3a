// The agent pane on the offscreen platform over a model with a real repository: the permission
// round trip answered from the transcript against the SDK agent, the composer's rules, the
// toolbar's status and the availability notice, the companion's placeholder and working mark,
// text selected across rows and copied; and the screenshot scenarios of a conversation with a
// tool call, its diff, a plan and a pending permission, and of the companion's empty conversation
// (build/screenshots/agents-*.png).
#include "AgentSessionTestSupport.h"

#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/views/AgentComposer.h"
#include "Tovak/agents/views/AgentPane.h"
#include "Tovak/agents/views/AgentSessionListView.h"
#include "Tovak/agents/views/AgentSessionTab.h"
#include "Tovak/agents/views/AgentTranscriptView.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/theme/views/CompanionMark.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace tovak::test {
namespace {

using Kind = ACPTranscript::Kind;
using Case = ACPAgentSession::State::Case;

// Runs the agent pane offscreen and checks what it shows and what its controls do.
// AgentConversations holds the sessions and AgentPane shows the current one. The cases reach it in
// two ways: by sending a draft to the scripted SDK agent in a process of its own, or by feeding
// updates straight into the session, as playConversation does. Changes to the model or a session
// may reach the widgets through queued events, so the cases process events before they read labels
// or positions. The pane has to go before the conversations it shows, and those before the model.
class AgentViews : public ::testing::Test {
protected:
    void SetUp() override {
        // The edit shown by playConversation starts from this same first line.
        repo.write("README.md", "old line\n");
        repo.commitAll("first");
        model = h.makeModel();
        h.open(*model, repo.path());
        // Puts the SDK's folder into the environment the fake services hand out, which lets the
        // scripted agent find it.
        useSessionAgent(services);
        // The fake services know no programs yet, so an adapter looked up by name is missing until
        // a case sets a command of its own.
        conversations = std::make_unique<AgentConversations>(
            *model, AgentConversations::Options{&services, &PoolTaskRunner::shared(), nullptr, [] { return true; }});
        // Makes the session that conversations->current() returns, which the cases use without a
        // null check.
        conversations->syncAgentSessions();
    }
    void TearDown() override {
        // The order matters: the pane still refers to the conversations while it is being
        // destroyed.
        pane.reset();
        conversations.reset();
    }
    AgentPane& makePane(QSize size = {900, 640}) {
        // A second call replaces the pane, and references to the earlier one are then dead.
        pane = std::make_unique<AgentPane>(*conversations);
        pane->resize(size);
        pane->show();
        h.settle(); // the adapter check runs on the model's runner
        // Lets the widgets take up the result of the check, so that callers get a pane whose
        // notice and buttons are settled.
        QApplication::processEvents();
        return *pane;
    }

    ModelHarness h;
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
    FakeAIServices services;
    std::unique_ptr<AgentConversations> conversations;
    std::unique_ptr<AgentPane> pane;
};

size_t indexOf(const ACPAgentSession& session, Kind kind) {
    const auto& entries = session.transcript().entries;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == kind) return i;
    // Without a match the result is one past the end, so it must not be used as an index before
    // the entry is known to exist.
    return entries.size();
}

TEST_F(AgentViews, APermissionIsAnsweredFromItsButtonInTheTranscript) {
    TOVAK_REQUIRE_SDK();
    AISettings settings;
    // The command is set before the pane is made, so the pane's first check already finds a usable
    // agent.
    settings.agentCommands = {{"claude", sessionAgentCommand()}};
    model->settings.aiSettings = settings;
    AgentPane& p = makePane();
    auto* session = conversations->current();
    model->settings.agentDraft = std::string("work");
    conversations->sendAgentDraft();
    // The agent answers from another process, so the request can only be awaited on the event
    // loop.
    ASSERT_TRUE(waitFor([&] { return session->awaitingPermission(); }));
    QApplication::processEvents();
    // A pending permission still counts as work: the status keeps saying so, and the stop button
    // stays.
    EXPECT_EQ(p.status()->text().toStdString(), "Claude 正在工作…");
    EXPECT_FALSE(p.stopButton()->isHidden());

    size_t row = indexOf(*session, Kind::permission);
    // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the view. It is empty when the button is not on screen.
    QRect allow = p.transcript()->optionButtonRect(row, 0);
    ASSERT_FALSE(allow.isEmpty()) << "the permission row is not on screen";
    QTest::mouseClick(p.transcript()->viewport(), Qt::LeftButton, {}, allow.center());
    // The choice is recorded during the click itself, with no wait for the agent. The stored
    // status is the option's name.
    EXPECT_EQ(session->transcript().entries[row].status, "Allow");
    EXPECT_TRUE(p.transcript()->optionButtonRect(row, 0).isEmpty()); // the buttons gave way
    // Once it has its answer, the agent finishes the tool call and ends its turn, and the session
    // becomes ready again.
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    EXPECT_EQ(session->transcript().entries[indexOf(*session, Kind::tool)].status, "completed");
    QApplication::processEvents();
    EXPECT_EQ(p.status()->text().toStdString(), "Claude 就绪");
    EXPECT_TRUE(p.stopButton()->isHidden());
    // Following the end: the last row is in view.
    auto* bar = p.transcript()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AgentViews, TheComposerSendsOnlyWhatCanBeSentAndChipsRemoveThemselves) {
    AgentPane& p = makePane();
    AgentComposer* composer = p.composer();
    // The adapter is not installed: the notice says so and offers the install.
    ASSERT_TRUE(p.availability());
    EXPECT_FALSE(p.notice()->isHidden());
    // The button is found by its object name, which ends in the agent's key.
    auto* install = p.notice()->findChild<QPushButton*>("agent-install-claude");
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->isHidden());
    EXPECT_EQ(install->text().toStdString(), "安装 Claude 适配器");
    // Without an adapter both sending and connecting are closed.
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    EXPECT_FALSE(p.connectButton()->isEnabled());
    EXPECT_EQ(composer->editor()->placeholderText().toStdString(), "让 Claude 做点什么…  Ctrl+⏎ 发送");

    // A user-set command that resolves makes the session usable.
    AISettings settings;
    // No agent, just a program that exists. That is enough, because this case checks whether the
    // command resolves and never sends anything.
    settings.agentCommands = {{"claude", "/bin/true"}};
    model->settings.aiSettings = settings;
    QApplication::processEvents(); // the pane sees the new settings and starts a check
    h.settle();
    QApplication::processEvents();
    EXPECT_TRUE(p.canUseSession());
    // Blank text is kept in the draft exactly as typed, but it does not count as something to
    // send.
    composer->editor()->setPlainText(" \n ");
    QApplication::processEvents();
    EXPECT_EQ(model->settings.agentDraft.get(), " \n ");
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    model->settings.agentContext = AgentContextList{{"1", "src/a.js:3", "x", std::nullopt}};
    QApplication::processEvents();
    // One piece of context is enough to send, although the text is still blank.
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    auto chips = composer->findChildren<QWidget*>("agent-context-chip");
    ASSERT_EQ(chips.size(), 1);
    // The click changes the model's context list, and the chip and the send button follow from
    // that. With blank text and no context, sending closes again.
    QTest::mouseClick(composer->findChild<QWidget*>("agent-chip-remove"), Qt::LeftButton);
    EXPECT_TRUE(model->settings.agentContext->empty());
    QApplication::processEvents();
    EXPECT_FALSE(composer->sendButton()->isEnabled());
}

TEST_F(AgentViews, StatusLineAndReadOnlyNotice) {
    AgentPane& p = makePane();
    auto* session = conversations->current();
    EXPECT_EQ(p.statusText(), "可先连接选择模型，或直接发送消息");
    EXPECT_EQ(relativeTimeText(std::nullopt, 1000), "");
    // 30 seconds ago is less than a minute and reads as just now; 300 seconds below make 5
    // minutes.
    EXPECT_EQ(relativeTimeText(970, 1000), "刚刚");
    EXPECT_EQ(relativeTimeText(1000 - 300, 1000), "5 分钟前");
    // A time 1000 seconds in the future, as a clock that was set back would give, also reads as
    // just now and not as a negative age.
    EXPECT_EQ(relativeTimeText(2000, 1000), "刚刚");

    // The current session gets an entry, so it is not an empty one when the listed session is
    // opened below.
    session->setTranscript([] {
        ACPTranscript t;
        t.append({"user-0", Kind::user, "earlier"});
        return t;
    }());
    // No stored session has this id, yet a viewer opens for it, and it is read-only.
    conversations->openListedSession("no-such-id", "Old");
    auto* viewer = conversations->current();
    ASSERT_TRUE(viewer->isReadOnly);
    QApplication::processEvents();
    EXPECT_FALSE(p.composer()->readOnlyNotice()->isHidden());
    EXPECT_FALSE(p.composer()->findChild<QPushButton*>("agent-resume-in-terminal")->isVisible()); // a Claude record
}

// The conversation of the screenshot: a prompt, a streamed answer, a tool call with a diff, a plan
// and a permission request still waiting.
void playConversation(ACPAgentSession& session, const std::string& root) {
    ACPTranscript t;
    t.append({"user-0", Kind::user, "〔src/app.ts:12-18〕\n把 README 里的旧说明换掉，顺便检查 `parse()` 的调用"});
    // Replaces whatever the session held, so the rows of the conversation start from this prompt.
    session.setTranscript(t);
    // Updates go in through receive(), in the form an agent sends them, so no process is needed.
    auto update = [&](Json u) { session.receive(u); };
    // A thought and a message are entries of different kinds, so this chunk and the next one make
    // two rows.
    update(Json::object({{"sessionUpdate", "agent_thought_chunk"},
                         {"content", Json::object({{"type", "text"}, {"text", "先读 README，再看调用 parse 的地方。"}})}}));
    update(Json::object({{"sessionUpdate", "agent_message_chunk"},
                         {"content", Json::object({{"type", "text"},
                                                   {"text", "好的。我先把 **README.md** 的第一行换成新说明，"
                                                            "`parse()` 的调用见 [src/app.ts](src/app.ts)。"}})}}));
    update(Json::object({{"sessionUpdate", "tool_call"}, {"toolCallId", "read-1"}, {"title", "Read src/app.ts"},
                         {"kind", "read"}, {"status", "completed"},
                         {"locations", Json::array({Json::object({{"path", root + "/src/app.ts"}})})}}));
    // The diff has one line changed, one kept and one added: two old lines against three new ones.
    // The call stays in progress, as its permission is still open.
    update(Json::object({{"sessionUpdate", "tool_call"}, {"toolCallId", "edit-1"}, {"title", "Edit README.md"},
                         {"kind", "edit"}, {"status", "in_progress"},
                         {"content", Json::array({Json::object({{"type", "diff"}, {"path", root + "/README.md"},
                                                                {"oldText", "old line\nkept\n"},
                                                                {"newText", "new line\nkept\nadded line\n"}})})},
                         {"locations", Json::array({Json::object({{"path", root + "/README.md"}})})}}));
    // One entry for each status, so the screenshot shows the three marks side by side.
    update(Json::object({{"sessionUpdate", "plan"},
                         {"entries", Json::array({Json::object({{"content", "读 README"}, {"priority", "medium"}, {"status", "completed"}}),
                                                  Json::object({{"content", "改第一行"}, {"priority", "high"}, {"status", "in_progress"}}),
                                                  Json::object({{"content", "检查 parse 调用"}, {"priority", "low"}, {"status", "pending"}})})}}));
    // The tool call id is the one of the edit above, which ties the request to that row. The
    // position in the options is the button's index: 0 allows once, 1 allows from now on, 2
    // rejects. The reply callback drops the answer, since nobody is waiting for it.
    session.answer("session/request_permission",
                   Json::object({{"sessionId", "s"},
                                 {"toolCall", Json::object({{"toolCallId", "edit-1"}, {"title", "Edit README.md"}, {"kind", "edit"},
                                                            {"locations", Json::array({Json::object({{"path", root + "/README.md"}})})}})},
                                 {"options", Json::array({Json::object({{"optionId", "allow"}, {"name", "允许一次"}, {"kind", "allow_once"}}),
                                                          Json::object({{"optionId", "always"}, {"name", "总是允许"}, {"kind", "allow_always"}}),
                                                          Json::object({{"optionId", "reject"}, {"name", "拒绝"}, {"kind", "reject_once"}})})}}),
                   [](ACPConnection::Reply) {});
}

TEST_F(AgentViews, ScreenshotOfAConversationWithAToolCallDiffPlanAndPendingPermission) {
    conversations->newAgentSession(AgentKind::codex);
    // The notice gives this conversation an entry, so that it is not empty when the next one opens
    // beside it.
    conversations->current()->addNotice("placeholder");
    conversations->newAgentSession(AgentKind::claude);
    auto* session = conversations->current();
    model->settings.agentContext = AgentContextList{{"1", "src/app.ts:12-18", "code", std::nullopt}};
    model->settings.agentDraft = std::string("改完跑一下测试");
    AgentPane& p = makePane({900, 680});
    // Passing the session's own root puts the paths in the tool calls inside the repository.
    playConversation(*session, session->root);
    QApplication::processEvents();
    // The first entry put the transcript in the placeholder's place; its layout settles next.
    QApplication::processEvents();
    EXPECT_TRUE(p.placeholder()->isHidden());
    // Two fifths of a pane 680 high are 272. A transcript that still shared its room with the
    // hidden placeholder could stay below that.
    EXPECT_GT(p.transcript()->height(), p.height() * 2 / 5);  // the whole room, not half of it
    ASSERT_TRUE(session->awaitingPermission());
    // Kept for the click further down; no entry is added in between, so the index stays right.
    size_t permission = indexOf(*session, Kind::permission);
    EXPECT_FALSE(p.transcript()->optionButtonRect(permission, 2).isEmpty());

    // Makes missing parent folders too and accepts a folder that exists; save() would fail without
    // it.
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    std::string path = std::string(TOVAK_SCREENSHOT_DIR) + "/agents-pane.png";
    ASSERT_TRUE(p.grab().save(QString::fromStdString(path))) << path;
    p.setShowingSessions(true);
    // The side panel is laid out before the picture is taken.
    QApplication::processEvents();
    EXPECT_FALSE(p.sidePanel()->isHidden());
    ASSERT_TRUE(p.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/agents-pane-sessions.png"));
    p.setShowingSessions(false);

    // Answered from its button: the block shows the choice.
    QTest::mouseClick(p.transcript()->viewport(), Qt::LeftButton, {},
                      p.transcript()->optionButtonRect(permission, 2).center());
    // What is stored is the label the user saw, not the option's id "reject".
    EXPECT_EQ(session->transcript().entries[permission].status, "拒绝");
    QApplication::processEvents();
    ASSERT_TRUE(p.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/agents-pane-answered.png"));
}

TEST_F(AgentViews, ModelRowAndTabTitles) {
    AgentPane& p = makePane();
    auto* session = conversations->current();
    // A session that has not reported any models has no model row.
    EXPECT_TRUE(p.modelRow()->isHidden());
    // Four cases in one report: a current model missing from the list, a model with a name, one
    // with only an id, and one without an id.
    session->applyModels(Json::object(
        {{"models", Json::object({{"currentModelId", "custom-1"},
                                  {"availableModels", Json::array({Json::object({{"modelId", "a"}, {"name", "Model A"}}),
                                                                   Json::object({{"modelId", "b"}}),
                                                                   Json::object({{"name", "no id"}})})}})}}));
    QApplication::processEvents();
    EXPECT_FALSE(p.modelRow()->isHidden());
    QStringList items;
    for (int i = 0; i < p.modelPicker()->count(); ++i) items << p.modelPicker()->itemText(i);
    // The unlisted current model comes first with a mark of its own, the model without a name
    // shows its id, and the one without an id is left out, as it could not be chosen.
    EXPECT_EQ(items, (QStringList{"custom-1（当前配置）", "Model A", "b"}));
    EXPECT_EQ(p.modelPicker()->currentIndex(), 0);
    EXPECT_FALSE(p.modelPicker()->isEnabled()); // not connected

    // Reads the tabs anew on each call, since opening a conversation changes the strip.
    auto titles = [&] {
        QStringList out;
        for (auto* tab : p.tabStrip()->findChildren<AgentSessionTab*>()) out << tab->title();
        return out;
    };
    // The entry keeps this conversation from being empty, so the next one opens beside it and the
    // strip has two tabs.
    session->addNotice("keep");
    EXPECT_EQ(titles(), QStringList{"新会话"});
    conversations->newAgentSession(AgentKind::codex);
    QApplication::processEvents();
    // With a second conversation the titles gain the agent's name; a single one goes without it.
    EXPECT_EQ(titles(), (QStringList{"Claude · 新会话", "Codex · 新会话"}));
}

TEST_F(AgentViews, TheSessionListStandsBesideFromFiveHundredTwentyPointsAndSaysWhenEmpty) {
    // One less than the 520 from which the list has room beside the transcript.
    AgentPane& p = makePane({519, 600});
    p.setShowingSessions(true);
    QApplication::processEvents();
    EXPECT_TRUE(p.sidePanel()->isHidden());
    // Switched off and on again around the resize, so the place of the list is decided afresh at
    // the new width.
    p.setShowingSessions(false);
    p.resize(520, 600);
    p.setShowingSessions(true);
    QApplication::processEvents();
    EXPECT_FALSE(p.sidePanel()->isHidden());
    // The session list load fails (no adapter): its error stands in the body.
    ASSERT_TRUE(waitFor([&] { return !p.sessionList().isLoading(); }));
    QApplication::processEvents();
    // Only the beginning is compared; the rest of the notice may change.
    EXPECT_TRUE(startsWith(p.sidePanel()->body()->text().toStdString(), "还没有安装 Claude 的 ACP 适配器"))
        << p.sidePanel()->body()->text().toStdString();

    // A listing that was never loaded, so the view shows neither a wait nor an error but the plain
    // empty text.
    AgentSessionListing empty;
    AgentSessionListView view(*conversations, empty, {});
    EXPECT_EQ(view.body()->text().toStdString(), "没有会话");
    // The same empty list reads differently with a search, so the user can tell no sessions from
    // no matches.
    view.search()->setText("x");
    EXPECT_EQ(view.body()->text().toStdString(), "没有匹配的会话");
}

TEST_F(AgentViews, AppendingToALongTranscriptMeasuresOnlyTheChangedRow) {
    AgentTranscriptView view;
    view.resize(700, 500);
    auto* session = conversations->current();
    ACPTranscript t;
    for (int i = 0; i < 2000; ++i) t.append({"agent-" + std::to_string(i), Kind::agent, "message " + std::to_string(i)});
    session->setTranscript(t);
    view.setSession(session);
    view.show();
    QApplication::processEvents();
    // The count only grows, so the checks below compare against its value after the first layout.
    size_t before = view.measuredRows();
    auto* bar = view.verticalScrollBar();
    EXPECT_EQ(bar->value(), 0); // showing a long transcript does not scroll by itself
    session->addNotice("one more");
    // One measurement for the new row. Measuring the whole transcript again would add 2001. No
    // events are processed in between, so the view takes up the entry during the call.
    EXPECT_EQ(view.measuredRows(), before + 1);
    // Showing the transcript left it at the top, but a new entry brings the end into view.
    EXPECT_EQ(bar->value(), bar->maximum());
    session->receive(Json::object({{"sessionUpdate", "agent_message_chunk"},
                                   {"content", Json::object({{"type", "text"}, {"text", "streamed"}})}}));
    // Streaming costs one more measurement for each chunk, however many rows stand above it.
    EXPECT_EQ(view.measuredRows(), before + 2);
}

TEST_F(AgentViews, ACompanionThemeShowsThePlaceholderAndTheWorkingMark) {
    TOVAK_REQUIRE_SDK();
    AISettings settings;
    settings.agentCommands = {{"claude", sessionAgentCommand()}};
    model->settings.aiSettings = settings;
    // fromRawValue gives an optional that is dereferenced unchecked, so the name must belong to an
    // existing theme.
    model->settings.theme = *TovakTheme::fromRawValue("indigo");
    // Guards the rest of the case: under a theme without a companion the checks below would test
    // the wrong layout.
    ASSERT_TRUE(model->settings.theme.get().resolvedDefinition().style.companion);
    AgentPane& p = makePane();
    // An empty conversation under the companion: the idle mark and its line instead of the transcript.
    EXPECT_TRUE(p.themeHasCompanion());
    EXPECT_FALSE(p.placeholder()->isHidden());
    // The placeholder and the transcript take turns in the same place, so one is hidden while the
    // other shows.
    EXPECT_TRUE(p.transcript()->isHidden());
    auto* idle = p.placeholder()->findChild<CompanionMark*>();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->state(), CompanionState::idle);
    EXPECT_EQ(idle->size(), QSize(56, 56));
    auto* line = p.placeholder()->findChild<QLabel*>("agent-placeholder-text");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text().toStdString(), "有事就在这里问我");
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(p.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/agents-companion-empty.png"));
    // A theme without the companion shows the transcript (with its intro) for the same session.
    model->settings.theme = *TovakTheme::fromRawValue("zinc");
    // The theme is changed on a live pane, which has to swap the two without being built again.
    QApplication::processEvents();
    EXPECT_FALSE(p.transcript()->isHidden());
    EXPECT_FALSE(p.placeholder()->findChild<CompanionMark*>()->isVisible());
    // Back to the companion theme, which the working mark below needs.
    model->settings.theme = *TovakTheme::fromRawValue("indigo");
    QApplication::processEvents();

    // While the agent works on the conversation, the working mark sits in the bottom trailing corner.
    auto* session = conversations->current();
    model->settings.agentDraft = std::string("work");
    conversations->sendAgentDraft();
    // A waiting permission holds the agent at work, which keeps the mark on screen long enough to
    // be checked.
    ASSERT_TRUE(waitFor([&] { return session->awaitingPermission(); }));
    QApplication::processEvents();
    EXPECT_FALSE(p.transcript()->isHidden());
    // The sent prompt is an entry, so the conversation is no longer empty and the transcript
    // returns under the companion theme too.
    EXPECT_TRUE(p.placeholder()->isHidden());
    CompanionMark* working = p.companionOverlay();
    EXPECT_TRUE(working->isVisible());
    EXPECT_EQ(working->state(), CompanionState::working);
    EXPECT_EQ(working->size(), QSize(40, 40));
    const QRect area = p.transcript()->viewport()->geometry();
    // The mark stands 10 in from the viewport's corner in both directions. The viewport is used
    // and not the whole transcript, so a scroll bar is left out of the measure.
    EXPECT_EQ(working->geometry().bottomRight(), area.bottomRight() - QPoint(10, 10));
    // Faded in before it is photographed.
    auto* fade = static_cast<QGraphicsOpacityEffect*>(working->graphicsEffect());
    // Compared with a little less than 1, as the opacity is a floating-point value that rises over
    // time.
    ASSERT_TRUE(waitFor([&] { return fade->opacity() > 0.99; }, 3000));
    ASSERT_TRUE(p.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/agents-companion-working.png"));
    QTest::mouseClick(p.transcript()->viewport(), Qt::LeftButton, {},
                      p.transcript()->optionButtonRect(indexOf(*session, Kind::permission), 0).center());
    // The answer lets the agent finish, and that ends the mark's reason to be there.
    ASSERT_TRUE(waitFor([&] { return session->state().kind == Case::ready; }));
    // It fades out once the agent is done.
    EXPECT_TRUE(waitFor([&] { return working->isHidden(); }, 3000));
}

TEST_F(AgentViews, TextIsSelectedAcrossRowsAndCopied) {
    auto* session = conversations->current();
    AgentPane& p = makePane({900, 680});
    playConversation(*session, session->root);
    QApplication::processEvents();
    AgentTranscriptView* view = p.transcript();
    QWidget* surface = view->viewport();
    // Back to the top, so that the press below lands on the prompt.
    view->verticalScrollBar()->setValue(0);  // the view followed the end
    // From the start of the prompt down into the rows below it.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(12, 20));
    // A move event has no button of its own, but it must carry the left one as held; that is what
    // makes it a drag. The end point lies 4 above the lower edge, so it stays inside the viewport.
    QMouseEvent drag(QEvent::MouseMove, QPointF(300, surface->height() - 4),
                     QPointF(surface->mapToGlobal(QPoint(300, surface->height() - 4))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Delivered at once, so the selection is already extended when the button is released.
    QCoreApplication::sendEvent(surface, &drag);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(300, surface->height() - 4));
    ASSERT_TRUE(view->hasSelection());
    const QString selected = view->selectedText();
    // The prompt's line break has to come through as it was stored.
    EXPECT_TRUE(selected.startsWith(QString::fromUtf8("〔src/app.ts:12-18〕\n把 README"))) << selected.toStdString();
    // The thought in between comes whole, on its own line.
    EXPECT_TRUE(selected.contains(QString::fromUtf8("\n先读 README，再看调用 parse 的地方。\n"))) << selected.toStdString();
    // Emptied first, so that text left over from before cannot make the comparison pass.
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), selected);

    // A part of one row: the agent's message from its fourth character to its ninth.
    const size_t agentRow = indexOf(*session, Kind::agent);
    // Offsets count the characters shown, and the end is exclusive. In "好的。我先把 README.md"
    // positions 3 to 8 are 我, 先, 把, the space, R and E. The Markdown stars before README are not
    // counted; otherwise they would fill positions 7 and 8.
    view->selectRange({agentRow, 0, 3}, {agentRow, 0, 9});
    EXPECT_EQ(view->selectedText().toStdString(), "我先把 RE");
    // Backwards is the same selection.
    view->selectRange({agentRow, 0, 9}, {agentRow, 0, 3});
    EXPECT_EQ(view->selectedText().toStdString(), "我先把 RE");
    // A click without a drag clears it, and a click still answers a permission.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(12, 20));
    EXPECT_FALSE(view->hasSelection());
    const size_t permission = indexOf(*session, Kind::permission);
    // The permission is the last entry, so its buttons are on screen only at the end of the
    // transcript.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const QRect allow = view->optionButtonRect(permission, 0);
    ASSERT_FALSE(allow.isEmpty());
    QTest::mouseClick(surface, Qt::LeftButton, {}, allow.center());
    // Shows that a press in the viewport still reaches the buttons, although the same press can
    // begin a selection.
    EXPECT_EQ(session->transcript().entries[permission].status, "允许一次");
}

TEST_F(AgentViews, LineBreaksOfAPromptShowAsStored) {
    // The same text with a line feed in place of a space takes one more line.
    auto heightOf = [&](const std::string& text) {
        auto* session = conversations->current();
        ACPTranscript t;
        t.append({"user-0", Kind::user, text});
        // Replaces the transcript, so each measurement covers a single entry.
        session->setTranscript(t);
        AgentTranscriptView view;
        view.resize(700, 400);
        view.setSession(session);
        view.show();
        // The height is read only after the layout has run.
        QApplication::processEvents();
        return view.contentHeight();
    };
    // Both texts have 22 characters and differ in one of them, and 700 is wide enough to hold the
    // first on one line. A difference in height therefore comes from the line feed.
    const int flat = heightOf("first line second line");
    const int broken = heightOf("first line\nsecond line");
    // The margin of 8 asks for about a real line more and not just a small change in spacing.
    EXPECT_GT(broken, flat + 8);
}

} // namespace
} // namespace tovak::test
