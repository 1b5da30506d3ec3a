/*
 * Keeps the agent sessions of the open repository in step with the model and carries drafts,
 * context items and permission requests between the two. The session list and the current session
 * live in the model's settings; changes are made on a copy of the list that is then assigned back.
 * Sessions made by makeAgentSession share hosts through hosts_, while restored and read-only ones
 * get their own. Sending and connecting call syncAgentSessions first, because it replaces all
 * sessions after a change of repository. A session must pass through observe before its turn ends,
 * failures and permission requests reach this class.
 */
#include "Tovak/agents/AgentConversations.h"

#include "Tovak/agents/AINotifier.h"
#include "Tovak/agents/AgentAdapterInstall.h"
#include "Tovak/agents/AgentEventReader.h"
#include "Tovak/agents/SavedAgentSession.h"
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

#include <algorithm>

namespace tovak {

// Options left null fall back to the shared services and the model's runner. Services, runner and
// notifier are held as borrowed pointers and must outlive this object.
AgentConversations::AgentConversations(TovakModel& model, Options options, QObject* parent)
    : QObject(parent), model_(model),
      services_(options.services ? options.services : &StandInAIServices::shared()),
      runner_(options.runner ? options.runner : &model.runner()), notifier_(options.notifier),
      applicationActive_(std::move(options.applicationActive)), requestAttention_(std::move(options.requestAttention)),
      beep_(std::move(options.beep)) {}

AgentConversations::~AgentConversations() {
    // Sessions close before their hosts shut down, the same order as in syncAgentSessions, so no
    // open session is left on a stopped host.
    for (auto* session : sessions()) session->close();
    for (auto& [key, host] : hosts_) host->shutdown();
}

ACPAgentSession* AgentConversations::current() const {
    // Null both when nothing is selected and when the selected session is of another type, so
    // callers have to check.
    return dynamic_cast<ACPAgentSession*>(model_.settings.agentSession.get().get());
}

std::vector<ACPAgentSession*> AgentConversations::sessions() const {
    std::vector<ACPAgentSession*> out;
    for (const auto& session : model_.settings.agentSessions.get())
        if (auto* s = dynamic_cast<ACPAgentSession*>(session.get())) out.push_back(s);
    return out;
}

// Callers pass raw pointers, but the model needs the shared owner, which is looked up in its list;
// null when the session is no longer there.
AgentSessionPointer AgentConversations::pointerOf(const ACPAgentSession* session) const {
    for (const auto& pointer : model_.settings.agentSessions.get())
        if (pointer.get() == session) return pointer;
    return nullptr;
}

std::string AgentConversations::agentCommand(AgentKind kind) const {
    return agentAdapterCommand(kind, model_.settings.aiSettings, model_.settingsFolder()).text;
}

std::string AgentConversations::agentTitle() const {
    if (auto* session = current()) return agentDisplayName(session->agent);
    return model_.settings.aiSettings->defaultAgent == "codex" ? "Codex" : "Claude";
}

// Selecting counts as seeing, so the unseen mark goes. Callers here assign the list first, so the
// selected session is already part of it.
void AgentConversations::select(const AgentSessionPointer& session) {
    model_.settings.agentSession = session;
    if (auto* s = dynamic_cast<ACPAgentSession*>(session.get())) s->setUnseen(false);
}

void AgentConversations::setSessions(std::vector<AgentSessionPointer> sessions) {
    model_.settings.agentSessions = std::move(sessions);
}

void AgentConversations::openAgentTab() {
    model_.settings.aiTabSelected = true;
    if (auto* session = current(); session && session->unseen()) session->setUnseen(false);
    // The agent tab lives in the terminal pane, so the pane has to be showing before the tab can
    // be seen.
    if (!model_.settings.showTerminal || !model_.settings.terminalSession.get()) model_.focusPane(TovakPane::terminal);
    syncAgentSessions();
}

void AgentConversations::selectAgentSession(ACPAgentSession* session) {
    if (auto pointer = pointerOf(session)) select(pointer);
}

AgentHostPointer AgentConversations::agentHost(AgentKind kind, const std::string& root) {
    // The command is part of the key: after the adapter command changes in the settings, new
    // sessions get a new host while existing ones keep the host they hold.
    std::string key = agentRawValue(kind) + "\n" + root + "\n" + agentCommand(kind);
    auto& host = hosts_[key];
    if (!host) host = std::make_shared<AgentHost>(kind, root, *services_, *runner_, model_.settingsFolder());
    return host;
}

ACPAgentSessionPointer AgentConversations::makeAgentSession(AgentKind kind, const std::string& root) {
    ACPAgentSession::Setup setup;
    setup.agent = kind;
    setup.root = root;
    if (const auto& url = model_.project.repositoryURL.get()) setup.gitDir = gitDirectory(*url);
    setup.started = unixNow();
    setup.host = agentHost(kind, root);
    setup.settingsFolder = model_.settingsFolder();
    return std::make_shared<ACPAgentSession>(std::move(setup));
}

ACPAgentSessionPointer AgentConversations::restoreLatest(const std::string& root, const std::optional<std::string>& gitDir) {
    if (!gitDir) return nullptr;
    auto record = SavedAgentSession::readNewest(*gitDir);
    // A record without entries has nothing to show, so the caller starts a fresh session instead.
    if (!record || record->transcript.entries.empty()) return nullptr;
    ACPAgentSession::Setup setup;
    setup.agent = record->agent;
    setup.root = root;
    setup.gitDir = gitDir;
    setup.started = record->started;
    // This host stays out of hosts_, so the shutdown loops over that map do not reach it; ownsHost
    // tells the session that the host is its own.
    setup.host = std::make_shared<AgentHost>(record->agent, root, *services_, *runner_, model_.settingsFolder());
    setup.ownsHost = true;
    setup.settingsFolder = model_.settingsFolder();
    auto session = std::make_shared<ACPAgentSession>(std::move(setup));
    session->restore(std::move(record->transcript), std::move(record->sessionId), std::move(record->title));
    return session;
}

void AgentConversations::syncAgentSessions() {
    const auto& url = model_.project.repositoryURL.get();
    if (!url) return;
    // Makes repeated calls cheap: nothing happens while the current session belongs to the open
    // repository. Otherwise all sessions go, not just the current one.
    if (auto* session = current(); session && session->root == *url) return;
    for (auto* session : sessions()) session->close();
    for (auto& [key, host] : hosts_) host->shutdown();
    hosts_.clear();
    setSessions({});
    ACPAgentSessionPointer session = restoreLatest(*url, gitDirectory(*url));
    if (!session) session = makeAgentSession(defaultAgentKind(model_.settings.aiSettings), *url);
    // Callbacks are attached before the session is published to the model, so no event can slip
    // past in between.
    observe(session.get());
    setSessions({session});
    select(session);
}

void AgentConversations::newAgentSession(std::optional<AgentKind> given) {
    const auto& url = model_.project.repositoryURL.get();
    if (!url) return;
    // An explicit choice wins, then the kind of the current session, then the configured default.
    AgentKind kind = given ? *given : current() ? current()->agent : defaultAgentKind(model_.settings.aiSettings);
    // The kind used last becomes the default. The comparison avoids writing the settings file when
    // nothing changes.
    if (model_.settings.aiSettings->defaultAgent != agentRawValue(kind)) {
        AISettings settings = model_.settings.aiSettings;
        settings.defaultAgent = agentRawValue(kind);
        model_.settings.aiSettings = std::move(settings); // its after-set action saves the file
    }
    auto session = makeAgentSession(kind, *url);
    observe(session.get());
    addAgentSession(session, true);
}

void AgentConversations::addAgentSession(ACPAgentSessionPointer session, bool replacingDisposable) {
    std::vector<AgentSessionPointer> list = model_.settings.agentSessions;
    ACPAgentSession* now = current();
    auto position = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == now; });
    // A disposable current session gives up its place instead of staying beside the new one. It is
    // closed while the model's list still owns it, since assigning the new list may destroy it.
    if (replacingDisposable && now && now->isDisposable() && position != list.end()) {
        now->close();
        *position = session;
        setSessions(std::move(list));
        return select(session);
    }
    // The new session goes right after the current one: A, B, C with B current becomes A, B, new,
    // C. Without a current session in the list it goes to the end.
    if (now && position != list.end()) list.insert(position + 1, session);
    else list.push_back(session);
    setSessions(std::move(list));
    select(session);
}

void AgentConversations::closeAgentSession(ACPAgentSession* session) {
    // A busy session is left alone without a message.
    if (!session || session->isBusy()) return;
    std::vector<AgentSessionPointer> list = model_.settings.agentSessions;
    auto position = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == session; });
    if (position == list.end()) return;
    bool wasCurrent = session == current();
    AgentSessionPointer keep = *position; // alive until the model has let go of it
    session->close();
    // Taken before erase, which invalidates the iterator.
    size_t index = size_t(position - list.begin());
    list.erase(position);
    const auto& url = model_.project.repositoryURL.get();
    // Closing the last session while a repository is open puts a fresh one of the same kind in its
    // place, so the tab is not left empty.
    if (wasCurrent && list.empty() && url) {
        auto fresh = makeAgentSession(session->agent, *url);
        observe(fresh.get());
        list.push_back(fresh);
    }
    setSessions(list);
    if (wasCurrent) {
        if (list.empty()) model_.settings.agentSession = nullptr;
        else select(list[std::min(index, list.size() - 1)]);
    }
}

void AgentConversations::connectAgentSession() {
    syncAgentSessions();
    // A restored session is not connected itself; a new one with the same agent takes over.
    if (auto* session = current(); session && session->restored) newAgentSession(session->agent);
    if (auto* session = current()) session->start(agentCommand(session->agent));
}

void AgentConversations::sendAgentDraft() {
    syncAgentSessions();
    ACPAgentSession* session = current();
    // Draft and context items stay in place here, so the user can send them later.
    if (!session || session->isReadOnly || session->isBusy()) return;
    if (session->restored) {
        newAgentSession(session->agent);
        // Fetched again because newAgentSession may have replaced the restored session, leaving
        // the old pointer dangling.
        session = current();
        if (!session) return;
    }
    std::string draft = model_.settings.agentDraft;
    std::vector<AgentContextItem> contexts = model_.settings.agentContext;
    // Draft and context texts are examined together before anything is sent. On a finding the
    // method returns with both kept, so the user can edit them; only the first of up to three
    // findings is shown.
    std::string examined = draft;
    for (const auto& context : contexts) examined += context.text;
    auto findings = services_->secretFindings(examined, 3);
    if (!findings.empty()) {
        model_.project.preferencesStatus = "内容疑似含密钥（" + findings.front() + "），没有发给 agent";
        if (beep_) beep_();
        return;
    }
    // Warns at most once per session, naming the first other running session on the same root. The
    // notice is added before the send, so it comes ahead of the new turn.
    if (!session->warnedSharedWorkTree()) {
        for (auto* other : sessions()) {
            if (other == session || other->root != session->root ||
                other->state().kind != ACPAgentSession::State::Case::running)
                continue;
            session->setWarnedSharedWorkTree(true);
            session->addNotice("「" + other->displayTitle() +
                               "」也在改这个工作区，两边的改动会混在一起：按轮次还分得开，但可能互相覆盖。");
            break;
        }
    }
    // The draft and items were copied above, and the model's fields are cleared only after the
    // send call, so an exception from it leaves them in place.
    session->send(draft, contexts, agentCommand(session->agent));
    model_.settings.agentDraft = std::string();
    model_.settings.agentContext = AgentContextList{};
}

bool AgentConversations::isAgentSessionVisible(const ACPAgentSession* session) const {
    // Without a callback the app counts as active, so visibility then depends on the tab, the pane
    // and the selection alone.
    bool active = applicationActive_ ? applicationActive_() : true;
    return session && session == current() && model_.settings.aiTabSelected && model_.settings.showTerminal && active;
}

void AgentConversations::observe(ACPAgentSession* session) {
    // The callbacks are stored in the session and can fire after any of these three objects is
    // gone; QPointer then reads as null. Capturing the session's shared pointer instead would make
    // it keep itself alive.
    QPointer<AgentConversations> self(this);
    QPointer<ACPAgentSession> weak(session);
    QPointer<TovakModel> model(&model_);
    session->onTurnEnded = [self, weak, model] {
        // An agent turn may have changed files, so the status is refreshed whether or not the
        // session is visible.
        if (model) model->refreshStatus(false, false);
        if (self && weak && !self->isAgentSessionVisible(weak)) weak->setUnseen(true);
    };
    session->onFailure = [self, weak] {
        if (self && weak && !self->isAgentSessionVisible(weak)) weak->setUnseen(true);
    };
    session->onPermission = [self, weak] {
        if (self && weak) self->agentNeedsPermission(weak);
    };
    // Passing this as context ends the connection together with this object. Transcript changes
    // are filtered out, so they do not trigger agentSessionChanged.
    connect(session, &ACPAgentSession::changed, this, [model](ACPAgentSession::Aspect aspect) {
        if (model && aspect != ACPAgentSession::Aspect::transcript) model->agentSessionChanged();
    });
}

void AgentConversations::agentNeedsPermission(ACPAgentSession* session) {
    if (requestAttention_) requestAttention_();
    if (isAgentSessionVisible(session)) return;
    session->setUnseen(true);
    bool active = applicationActive_ ? applicationActive_() : true;
    const auto& url = model_.project.repositoryURL.get();
    // With the app active the unseen mark has to do; a notification goes out only from the
    // background, with a repository open and a supported notifier.
    if (active || !url || !notifier_ || !notifier_->isSupported()) return;
    std::string request;
    const auto& entries = session->transcript().entries;
    // Searched from the end because an earlier turn may have left older permission entries;
    // without one the text stays empty.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->kind == ACPTranscript::Kind::permission) {
            request = entry->text;
            break;
        }
    notifier_->deliver(agentDisplayName(session->agent) + " 等你允许 · " + model_.projectName(),
                       "「" + session->displayTitle() + "」：" + request, *url, true, std::nullopt);
}

void AgentConversations::openListedSession(const std::string& id, const std::string& title) {
    ACPAgentSession* now = current();
    if (!now) return;
    for (auto* session : sessions())
        if (session->sessionID() == id && !session->restored) return selectAgentSession(session);
    ACPAgentSession::Setup setup;
    // Everything needed from the current session is copied here, because addAgentSession may close
    // and replace it.
    setup.agent = now->agent;
    setup.root = now->root;
    setup.gitDir = now->gitDir;
    setup.started = unixNow();
    setup.host = std::make_shared<AgentHost>(now->agent, now->root, *services_, *runner_, model_.settingsFolder());
    setup.ownsHost = true;
    setup.settingsFolder = model_.settingsFolder();
    auto session = std::make_shared<ACPAgentSession>(std::move(setup));
    observe(session.get());
    addAgentSession(session, true);
    // Comes last, so that failures while opening already reach the observer and the session is in
    // the list.
    session->openReadOnly(id, title);
}

std::string AgentConversations::codexResumeCommand(const std::string& id) {
    // Quotes the id for a POSIX shell: each single quote closes the string, adds an escaped quote
    // and reopens it, so a'b becomes 'a'\''b'.
    return "codex resume '" + replaceAll(id, "'", "'\\''") + "'";
}

void AgentConversations::resumeCodexInTerminal(const std::string& id) {
    // The pane needs a terminal session before the command can be sent to it, and the agent tab
    // must give way for the user to see it.
    if (!model_.settings.showTerminal || !model_.settings.terminalSession.get()) model_.focusPane(TovakPane::terminal);
    model_.settings.aiTabSelected = false;
    model_.peers().sendTextToTerminal(model_, codexResumeCommand(id), {});
}

void AgentConversations::handToAgent(const std::vector<AgentContextItem>& contexts) {
    AgentContextList list = model_.settings.agentContext;
    bool added = false;
    for (const auto& context : contexts) {
        // Compares content, since ids are fresh for each item. The list grows during the loop, so
        // repeats within the same call are caught too.
        bool duplicate = std::any_of(list.begin(), list.end(), [&](const auto& existing) {
            return existing.title == context.title && existing.text == context.text;
        });
        if (duplicate) continue;
        list.push_back(context);
        added = true;
    }
    if (added) model_.settings.agentContext = std::move(list);
    openAgentTab();
    // Works as a counter: each request yields a new value, so asking for focus twice in a row
    // still registers as a change.
    model_.settings.agentComposerFocus = model_.settings.agentComposerFocus + 1;
}

void AgentConversations::handHunkToAgent(const DiffHunk& hunk, const FileDiff& diff) {
    if (auto context = hunkContext(model_, hunk, diff)) handToAgent({*context});
}

void AgentConversations::handCurrentToAgent(const std::optional<std::string>& focusedTerminalSelection) {
    // The whole diff is accepted when nothing is selected; with no item at all the tab still
    // opens, ready for typing.
    auto items = currentAgentContexts(model_, true, focusedTerminalSelection);
    if (!items.empty()) return handToAgent(items);
    openAgentTab();
    model_.settings.agentComposerFocus = model_.settings.agentComposerFocus + 1;
}

void AgentConversations::handAssistToAgent() {
    // A reference into the model, so everything needed from it must be read before aiAssist is
    // reset below.
    const auto& assist = model_.settings.aiAssist.get();
    if (!assist) return;
    std::string instruction;
    switch (assist->mode) {
    case AIAssistState::Mode::plain: instruction = "说人话"; break;
    case AIAssistState::Mode::deAI: instruction = "去 AI 腔"; break;
    case AIAssistState::Mode::translate: instruction = "翻译"; break;
    case AIAssistState::Mode::explain: instruction = "解释改动"; break;
    // Carries over the last question, or nothing when none was asked yet; an empty instruction
    // leaves the draft as it is.
    case AIAssistState::Mode::ask: instruction = assist->turns.empty() ? "" : assist->turns.back().question; break;
    }
    if (!assist->input.empty()) {
        AgentContextList list = model_.settings.agentContext;
        list.push_back({makeUuid(), assist->source, graphemePrefix(assist->input, 20000), std::nullopt});
        model_.settings.agentContext = std::move(list);
    }
    if (!instruction.empty()) {
        std::string draft = model_.settings.agentDraft;
        // An existing draft is kept and the instruction goes on a new line after it.
        model_.settings.agentDraft = draft.empty() ? instruction : draft + "\n" + instruction;
    }
    // The running request is cancelled before its state is dropped, since the agent takes over
    // from here.
    if (auto& task = model_.settings.assistTask) task->cancel();
    model_.settings.aiAssist = std::nullopt;
    openAgentTab();
    model_.settings.agentComposerFocus = model_.settings.agentComposerFocus + 1;
}

void AgentConversations::askAI(const AgentContextItem& context, const std::optional<std::string>& question) {
    AIAssistState assist;
    assist.mode = AIAssistState::Mode::ask;
    assist.source = context.title;
    // Checked before the text is stored as input, so after a finding the state holds only the
    // error and runAssist is not called.
    auto findings = services_->secretFindings(context.text, 3);
    if (!findings.empty()) {
        assist.error = "内容疑似含密钥（" + findings.front() + "），没有发给 AI。";
        model_.settings.aiAssist = assist;
        return;
    }
    assist.input = context.text;
    model_.settings.aiAssist = assist;
    // Without a question the state just waits in ask mode.
    if (question && runAssist) runAssist(question);
}

// Joins several selections into one item, with "、" between titles and a blank line between texts.
// Returns false, changing nothing, when there is no selection.
bool AgentConversations::askAIAboutSelection(const std::optional<std::string>& focusedTerminalSelection) {
    std::vector<AgentContextItem> items = currentAgentContexts(model_, false, focusedTerminalSelection);
    if (items.empty()) return false;
    AgentContextItem combined{makeUuid(), "", "", std::nullopt};
    for (const AgentContextItem& item : items) {
        combined.title += (combined.title.empty() ? "" : "、") + item.title;
        combined.text += (combined.text.empty() ? "" : "\n\n") + item.text;
    }
    askAI(combined, std::nullopt);
    return true;
}

void AgentConversations::showSessionAwaitingPermission() {
    // The first waiting session in list order wins; the tab opens even when none is waiting.
    for (auto* session : sessions())
        if (session->awaitingPermission()) {
            selectAgentSession(session);
            break;
        }
    openAgentTab();
}

void AgentConversations::installAdapter(AgentKind kind) {
    // One install per kind at a time; the two kinds may overlap and then share one message, where
    // the latest writer shows.
    if (installing_.count(kind)) return;
    installing_.insert(kind);
    installMessage_ = AgentAdapterInstall::runningTitle(kind);
    emit changed();
    // The folder and services pointer are copied so that the worker does not touch this object or
    // the model while npm runs.
    std::string settingsFolder = model_.settingsFolder();
    AgentAIServices* services = services_;
    TaskHandle handle;
    runner_->run(this, handle, [settingsFolder, kind, services](std::stop_token) {
        AgentAdapterInstall::install(settingsFolder, kind, *services);
        return Done{};
    }).then([self = QPointer<AgentConversations>(this), kind](const Outcome<Done>& outcome) {
        if (!self) return;
        // Cleared before changed is emitted, so listeners already see the kind as free for another
        // install.
        self->installing_.erase(kind);
        if (outcome.ok()) {
            self->installMessage_ = AgentAdapterInstall::doneText(kind);
        } else {
            try {
                // Rethrowing is how the message is read out of the stored exception; install words
                // its AgentFailure texts for the user.
                std::rethrow_exception(outcome.error());
            } catch (const std::exception& error) {
                self->installMessage_ = error.what();
            }
        }
        emit self->changed();
    });
}

} // namespace tovak
