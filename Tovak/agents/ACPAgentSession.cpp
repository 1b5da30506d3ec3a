/*
 * Runs one agent conversation over an ACP host. A prompt becomes a transcript entry, opens a
 * session when none is live and goes out as session/prompt; streamed updates then arrive through
 * receive() until the answer to that request ends the turn. State and the recorded host generation
 * guard the order of calls: start, send and selectModel refuse while busy, and a generation that
 * no longer matches counts as disconnected. Permission requests park their reply function under
 * the id of their transcript entry until respond() takes it out. Asynchronous callbacks hold a
 * QPointer, because the session may be destroyed before they run.
 */
#include "Tovak/agents/ACPAgentSession.h"

#include "Tovak/agents/SavedAgentSession.h"

#include "TovakCore/agent/CodexRollout.h"
#include "TovakCore/base/Cancellation.h"
#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <QPointer>

#include <algorithm>

namespace tovak {

namespace {

// Rethrowing is the way to get at the exception behind the pointer, so `error` must not be null.
// Anything not derived from std::exception gets a generic text.
std::string errorText(const std::exception_ptr& error, AgentKind agent) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return agentFailureMessage(e, agent);
    } catch (...) {
        return agentFailureMessage(std::string("agent 返回错误"), agent);
    }
}

// Returns nothing for a normal end and for reasons it does not know, so such turns finish without
// an extra line in the transcript.
std::optional<std::string> stopNotice(const std::string& reason) {
    if (reason == "refusal") return "agent 拒绝了这个请求。";
    if (reason == "max_tokens" || reason == "max_turn_requests") return "agent 到了单轮上限，停在这里。";
    if (reason == "cancelled") return "已停止。";
    return std::nullopt;
}

} // namespace

ACPAgentSession::ACPAgentSession(Setup setup, QObject* parent)
    : QObject(parent), agent(setup.agent), gitDir(std::move(setup.gitDir)), started(setup.started),
      host(std::move(setup.host)), ownsHost(setup.ownsHost), settingsFolder_(std::move(setup.settingsFolder)) {
    // `root` belongs to the AgentSession base, so it cannot be set in the initialiser list above.
    root = std::move(setup.root);
}

ACPAgentSession::~ACPAgentSession() {
    // Requests still waiting would otherwise hold the adapter's threads until it exits.
    cancelPermissions();
}

// The flag feeds both the tab suffix and attention(). A failure is reported there only while
// unseen, so clearing the flag also withdraws it.
void ACPAgentSession::setUnseen(bool unseen) {
    if (unseen_ == unseen) return;
    unseen_ = unseen;
    emit changed(Aspect::attention);
}

void ACPAgentSession::setWarnedSharedWorkTree(bool warned) { warnedSharedWorkTree_ = warned; }

// The saved id alone does not make the session connected, since hostGeneration_ is left as it was.
// The next openSession() asks for a new session and replaces the id.
void ACPAgentSession::restore(ACPTranscript transcript, std::optional<std::string> sessionID,
                              std::optional<std::string> title) {
    // A permission entry without a status counts as waiting, but the reply function it needs is
    // not part of the transcript. Unless it is marked here, awaitingPermission() would stay true
    // with nobody to answer.
    for (auto& entry : transcript.entries)
        if (entry.kind == ACPTranscript::Kind::permission && !entry.status) entry.status = "已失效";
    transcript_ = std::move(transcript);
    sessionID_ = std::move(sessionID);
    title_ = std::move(title);
    restored = true;
    // Index 0 tells observers that the whole transcript was replaced.
    emit transcriptChanged(0);
    emit changed(Aspect::identity);
}

void ACPAgentSession::setTranscript(ACPTranscript transcript) {
    if (transcript == transcript_) return;
    transcript_ = std::move(transcript);
    emit transcriptChanged(0);
    emit changed(Aspect::transcript);
}

// A model switch leaves state_ alone, so its flag is tested as well; otherwise a prompt could be
// sent in the middle of a switch.
bool ACPAgentSession::isBusy() const {
    return state_.kind == State::Case::starting || state_.kind == State::Case::running || isSelectingModel_;
}

// A running host is not enough: the session id was given out under one generation of it.
// hostClosed() and close() set hostGeneration_ to -1 to break the match. The null test must come
// first.
bool ACPAgentSession::isConnected() const {
    return host && host->isRunning() && host->generation() == hostGeneration_ && sessionID_.has_value();
}

// A restored session qualifies whatever it holds. openSession() and openReadOnly() clear that
// flag, after which only an empty, idle, unconnected and writable session does.
bool ACPAgentSession::isDisposable() const {
    return restored || (transcript_.entries.empty() && !isBusy() && !isConnected() && !isReadOnly);
}

bool ACPAgentSession::awaitingPermission() const {
    return std::any_of(transcript_.entries.begin(), transcript_.entries.end(), [](const auto& entry) {
        return entry.kind == ACPTranscript::Kind::permission && !entry.status;
    });
}

// Prefers the agent's own title, then the first user entry, then a fixed name.
std::string ACPAgentSession::displayTitle() const {
    if (title_ && !title_->empty()) return *title_;
    for (const auto& entry : transcript_.entries) {
        if (entry.kind != ACPTranscript::Kind::user) continue;
        std::vector<std::string> lines;
        for (auto& line : split(entry.text, '\n'))
            if (!line.empty()) lines.push_back(line);
        // send() puts the context titles on a line of their own before the text. That line is
        // dropped when text follows it, but kept when it is all there is, so a prompt made only of
        // contexts still gets a title.
        if (lines.size() > 1 && startsWith(lines.front(), "〔")) lines.erase(lines.begin());
        std::string text(trimWhitespaceAndNewlines(join(lines, " ")));
        // Only the first user entry is considered; if it is blank, later ones are not tried.
        if (text.empty()) break;
        // Counting graphemes keeps a combined character whole. A text of 14 is shown in full, one
        // of 15 becomes its first 14 plus the ellipsis.
        if (graphemeCount(text) < 15) return text;
        return graphemePrefix(text, 14) + "…";
    }
    return "新会话";
}

// The order matters: a permission request normally arrives while a turn runs, so testing isBusy()
// first would hide it.
std::string ACPAgentSession::tabStatusSuffix() const {
    if (awaitingPermission()) return " · 等你允许";
    if (isBusy()) return " · 正在工作";
    if (state_.kind == State::Case::failed) return " · 出错了";
    if (unseen_) return " · 有新动静";
    return "";
}

std::optional<AgentAttention> ACPAgentSession::attention() const {
    if (awaitingPermission()) {
        // Walks backwards so that the newest unanswered request supplies the text when several are
        // waiting.
        for (auto entry = transcript_.entries.rbegin(); entry != transcript_.entries.rend(); ++entry)
            if (entry->kind == ACPTranscript::Kind::permission && !entry->status)
                return AgentAttention::waiting(agentDisplayName(agent), entry->text);
    }
    if (state_.kind == State::Case::failed && unseen_)
        return AgentAttention{AgentAttention::Kind::failed, agentDisplayName(agent) + " 出错了：" + state_.message};
    return std::nullopt;
}

// Equal states are dropped, message included, so onFailure does not run again for a repeat of the
// same failure. A retry passes through `starting` first and therefore does report it again. The
// new state is stored before the signal, so observers read the current value.
void ACPAgentSession::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit changed(Aspect::state);
    if (state_.kind == State::Case::failed && onFailure) onFailure();
}

// The notice goes in first, so it is already in the transcript when onFailure runs and when save()
// writes the record.
void ACPAgentSession::fail(const std::string& text) {
    addNotice(text);
    setState(State::failed(text));
    save();
}

void ACPAgentSession::appendEntry(ACPTranscript::Entry entry) {
    transcript_.append(std::move(entry));
    emit transcriptChanged(transcript_.entries.size() - 1);
    emit changed(Aspect::transcript);
}

// The number in the id is the entry count before the append: the fourth entry becomes notice-3.
void ACPAgentSession::addNotice(const std::string& text) {
    appendEntry({"notice-" + std::to_string(transcript_.entries.size()), ACPTranscript::Kind::notice, text});
}

void ACPAgentSession::start(const std::string& command) {
    if (isBusy() || isConnected() || isReadOnly) return;
    setState({State::Case::starting});
    QPointer<ACPAgentSession> self(this);
    // Success needs no handling, because openSession() has already set `ready` and saved.
    openSession(command).then([self](const Outcome<Done>& outcome) {
        if (!self || outcome.ok() || isCancellation(outcome.error())) return;
        self->fail(errorText(outcome.error(), self->agent));
    });
}

// Connects to the host, then requests session/new. The outer deferred is settled by hand in the
// nested callbacks, so every early return must reject it or the caller would wait forever.
Deferred<Done> ACPAgentSession::openSession(const std::string& command) {
    Deferred<Done> done;
    QPointer<ACPAgentSession> self(this);
    host->connect(command).then([self, done](const Outcome<ACPConnectionPointer>& connected) mutable {
        if (!self) return done.reject(std::make_exception_ptr(CancelledError()));
        if (!connected.ok()) return done.reject(connected.error());
        Json params = Json::object({{"cwd", self->root}, {"mcpServers", agentMCPServers(self->settingsFolder_)}});
        self->host->request(connected.get(), "session/new", std::move(params))
            .then([self, done](const Outcome<Json>& answer) mutable {
                if (!self) return done.reject(std::make_exception_ptr(CancelledError()));
                if (!answer.ok()) return done.reject(answer.error());
                auto id = answer.get().stringAt("sessionId");
                if (!id) return done.reject(std::make_exception_ptr(ACPError(-1, "agent 没有返回会话。")));
                // Id, registration and generation are all in place before `ready` is announced, so
                // an observer reacting to that state already finds the session connected.
                self->sessionID_ = *id;
                self->host->registerSession(*id, self);
                self->hostGeneration_ = self->host->generation();
                // The answer to session/new may also list the models on offer.
                self->applyModels(answer.get());
                // From here on the session is live again, so isDisposable() must no longer pass it
                // merely for having come from a file.
                self->restored = false;
                self->setState({State::Case::ready});
                emit self->changed(Aspect::identity);
                self->save();
                // Resolved last, since runPrompt() continues from here and relies on the id and
                // state set above.
                done.resolve(Done{});
            });
    });
    return done;
}

void ACPAgentSession::send(const std::string& rawText, const std::vector<AgentContextItem>& contexts,
                           const std::string& command) {
    std::string text(trimWhitespaceAndNewlines(rawText));
    // Contexts alone make a valid prompt; only a prompt with neither text nor contexts is ignored.
    if ((text.empty() && contexts.empty()) || isBusy() || isReadOnly) return;
    std::string entryText;
    if (!contexts.empty()) {
        std::vector<std::string> titles;
        for (const auto& context : contexts) titles.push_back("〔" + context.title + "〕");
        // Contexts a and b with the text "fix" give "〔a〕 〔b〕", a line break, then "fix".
        // displayTitle() depends on this layout.
        entryText = join(titles, " ") + "\n";
    }
    entryText += text;
    // Added before anything is sent, so a prompt whose connection fails stays visible above the
    // failure notice.
    appendEntry({"user-" + std::to_string(transcript_.entries.size()), ACPTranscript::Kind::user, entryText});
    setState({isConnected() ? State::Case::running : State::Case::starting});
    // Passes the bare text, not entryText: the contexts travel separately and are turned into
    // prompt blocks in sendPrompt().
    runPrompt(text, contexts, command);
}

// Sends at once on a live session; otherwise opens one and sends from the callback, which is why
// text and contexts are captured by value.
void ACPAgentSession::runPrompt(const std::string& text, const std::vector<AgentContextItem>& contexts,
                                const std::string& command) {
    if (isConnected()) {
        setState({State::Case::running});
        return sendPrompt(text, contexts);
    }
    setState({State::Case::starting});
    QPointer<ACPAgentSession> self(this);
    openSession(command).then([self, text, contexts](const Outcome<Done>& outcome) {
        if (!self) return;
        if (!outcome.ok()) {
            if (isCancellation(outcome.error())) return;
            self->fail(errorText(outcome.error(), self->agent));
            // `self` is tested again because fail() emits signals and runs onFailure, and either
            // may destroy the session.
            if (self && self->onTurnEnded) self->onTurnEnded();
            return;
        }
        if (!self->host->connection() || !self->sessionID_) return;
        // openSession() left the state at `ready`, so it has to move to `running` before the
        // prompt goes out; cancel() acts in that state only.
        self->setState({State::Case::running});
        self->sendPrompt(text, contexts);
    });
}

// Needs a session id, which both paths in runPrompt() check. The request is answered only when the
// turn is over; the agent's output arrives through receive() in the meantime.
void ACPAgentSession::sendPrompt(const std::string& text, const std::vector<AgentContextItem>& contexts) {
    Json params = Json::object({{"sessionId", *sessionID_},
                                {"prompt", agentPromptBlocks(text, contexts, host->embeddedContext())}});
    QPointer<ACPAgentSession> self(this);
    host->request(host->connection(), "session/prompt", std::move(params)).then([self](const Outcome<Json>& answer) {
        if (!self) return;
        if (answer.ok()) {
            // A missing stop reason is taken as a normal end and so adds no notice.
            std::string reason = answer.get().stringAt("stopReason").value_or("end_turn");
            if (auto notice = stopNotice(reason)) self->addNotice(*notice);
            self->setState({State::Case::ready});
            self->save();
        } else {
            self->fail(errorText(answer.error(), self->agent));
        }
        // Runs after success and failure alike, once the transcript is saved, provided the session
        // still exists.
        if (self && self->onTurnEnded) self->onTurnEnded();
    });
}

// Sends a notification, so nothing is answered directly and the state stays `running`. The turn
// ends when the pending session/prompt is answered; a stop reason of "cancelled" then adds the
// matching notice.
void ACPAgentSession::cancel() {
    if (!host->connection() || !sessionID_ || state_.kind != State::Case::running) return;
    cancelPermissions();
    host->connection()->notify("session/cancel", Json::object({{"sessionId", *sessionID_}}));
}

// The ids are copied first because respond() erases from permissions_, which would invalidate the
// iterator of a loop over the map itself.
void ACPAgentSession::cancelPermissions() {
    std::vector<std::string> waiting;
    for (const auto& [id, reply] : permissions_) waiting.push_back(id);
    for (const auto& id : waiting) respond(id, std::nullopt);
}

// Answers one waiting request; no option means cancelled. An id that is unknown or already
// answered is ignored, so a second click does nothing.
void ACPAgentSession::respond(const std::string& entryID, const std::optional<ACPTranscript::Option>& option) {
    auto found = permissions_.find(entryID);
    if (found == permissions_.end()) return;
    // Taken out of the map before any signal is emitted, so a nested call for the same entry
    // cannot reply twice.
    auto reply = std::move(found->second);
    permissions_.erase(found);
    for (size_t i = 0; i < transcript_.entries.size(); ++i) {
        auto& entry = transcript_.entries[i];
        if (entry.id != entryID) continue;
        // Setting the status also ends the waiting, as awaitingPermission() looks for entries
        // without one. The user sees the option's name, while the agent receives its id.
        entry.status = option ? option->name : std::string("已取消");
        emit transcriptChanged(i);
        emit changed(Aspect::transcript);
        emit changed(Aspect::attention);
        break;
    }
    Json outcome = option ? Json::object({{"outcome", "selected"}, {"optionId", option->id}})
                          : Json::object({{"outcome", "cancelled"}});
    // The protocol nests the word: the result is an object whose "outcome" member is itself an
    // object with an "outcome".
    reply(Json::object({{"outcome", outcome}}));
}

void ACPAgentSession::answer(const std::string& method, const Json& params, std::function<void(Reply)> reply) {
    // Permission requests are the one method handled; others get -32601, the JSON-RPC code for an
    // unknown method.
    if (method != "session/request_permission") return reply(ACPError(-32601, "Method not found: " + method));
    std::string id = "permission-" + makeUuid();
    const Json* toolCall = params.find("toolCall");
    std::vector<ACPTranscript::Option> options;
    if (const Json* list = params.find("options"); list && list->arrayPtr()) {
        for (const auto& option : *list->arrayPtr()) {
            auto optionID = option.stringAt("optionId");
            // An option without an id could not be sent back as a choice, so it is left out. A
            // missing name falls back to the id.
            if (!optionID) continue;
            options.push_back({*optionID, option.stringAt("name").value_or(*optionID), option.stringAt("kind").value_or("")});
        }
    }
    std::string text = toolCall ? toolCall->stringAt("title").value_or("agent 请求权限") : "agent 请求权限";
    std::optional<std::string> toolKind = toolCall ? toolCall->stringAt("kind") : std::nullopt;
    std::vector<std::string> paths = toolCall ? ACPTranscript::paths(*toolCall) : std::vector<std::string>{};
    // Stored before the entry is shown, because an observer may call respond() from within the
    // signal and must find the reply.
    permissions_[id] = std::move(reply);
    appendEntry({id, ACPTranscript::Kind::permission, text, std::nullopt, toolKind, std::move(paths), std::move(options)});
    emit changed(Aspect::attention);
    if (onPermission) onPermission();
}

// Collects the diffs of a tool call under the same "tool-" id that receive() uses to find its
// transcript entry. A new set replaces the old one, and an update without usable diffs leaves the
// earlier set in place.
void ACPAgentSession::noteToolDiffs(const Json& update) {
    auto callID = update.stringAt("toolCallId");
    const Json* content = update.find("content");
    if (!callID || !content || !content->arrayPtr()) return;
    std::vector<AgentToolDiff> diffs;
    for (const auto& item : *content->arrayPtr()) {
        if (item.stringAt("type") != std::optional<std::string>("diff")) continue;
        auto path = item.stringAt("path");
        auto newText = item.stringAt("newText");
        if (!path || !newText) continue;
        // oldText may be absent and is passed on as such, while path and newText are required.
        diffs.push_back({*path, item.stringAt("oldText"), *newText});
    }
    if (!diffs.empty()) toolDiffs_["tool-" + *callID] = std::move(diffs);
}

// Model and title updates touch no entry and return early. Everything else goes to the transcript,
// after which the first changed index is worked out for observers.
void ACPAgentSession::receive(const Json& update) {
    auto kind = update.stringAt("sessionUpdate");
    if (kind == std::optional<std::string>("config_option_update")) return applyModels(update);
    if (kind == std::optional<std::string>("session_info_update")) {
        if (auto title = update.stringAt("title"); title && title != title_) {
            title_ = *title;
            emit changed(Aspect::identity);
        }
        return;
    }
    // The size, last text length and last status are noted beforehand, so that comparing them
    // after apply() shows whether the last entry changed.
    size_t before = transcript_.entries.size();
    size_t lastTextSize = before ? transcript_.entries.back().text.size() : 0;
    std::optional<std::string> lastStatus = before ? transcript_.entries.back().status : std::nullopt;
    if (kind == std::optional<std::string>("tool_call") || kind == std::optional<std::string>("tool_call_update"))
        noteToolDiffs(update);
    transcript_.apply(update);
    // Most updates grow the last entry or add one; a tool call's update may change an earlier one.
    size_t first = before;
    if (auto callID = update.stringAt("toolCallId")) {
        std::string id = "tool-" + *callID;
        for (size_t i = transcript_.entries.size(); i-- > 0;)
            if (transcript_.entries[i].id == id) {
                first = std::min(first, i);
                break;
            }
    } else if (kind == std::optional<std::string>("plan")) {
        for (size_t i = transcript_.entries.size(); i-- > 0;)
            if (transcript_.entries[i].kind == ACPTranscript::Kind::plan) {
                first = std::min(first, i);
                break;
            }
    } else if (before && transcript_.entries.size() == before &&
               (transcript_.entries.back().text.size() != lastTextSize || transcript_.entries.back().status != lastStatus)) {
        first = before - 1;
    }
    // Still past the end means that nothing was added and no change was found, so observers are
    // not disturbed.
    if (first >= transcript_.entries.size()) return;
    emit transcriptChanged(first);
    emit changed(Aspect::transcript);
}

void ACPAgentSession::hostClosed(const std::string& message) {
    cancelPermissions();
    // Cleared before the state changes, so observers already see the session as disconnected.
    hostGeneration_ = -1;
    if (state_.kind == State::Case::ready) setState({State::Case::idle});
    // Keeps the end of a long message, its last 200 graphemes. During a running turn no notice is
    // added and the state is left alone; the outcome of the pending prompt request settles both.
    if (!message.empty() && state_.kind != State::Case::running) addNotice("agent 进程退出了：" + graphemeSuffix(message, 200));
    emit changed(Aspect::identity);
}

// The order counts: permissions are answered while the host can still take replies, and the
// session is closed before hostGeneration_ is reset, since isConnected() would be false
// afterwards. Only an owned host is shut down, as another may serve further sessions.
void ACPAgentSession::close() {
    cancelPermissions();
    if (sessionID_ && isConnected()) host->closeSession(*sessionID_);
    hostGeneration_ = -1;
    if (ownsHost) host->shutdown();
    currentModelID_.reset();
    availableModels_.clear();
    modelConfigID_.reset();
    emit changed(Aspect::models);
    if (isBusy()) {
        // Must be cleared as well, or isBusy() would remain true after the state returns to
        // `idle`.
        isSelectingModel_ = false;
        setState({State::Case::idle});
    }
}

bool ACPAgentSession::isModelSelector(const Json& option) {
    if (option.stringAt("type") != std::optional<std::string>("select")) return false;
    return option.stringAt("category") == std::optional<std::string>("model") ||
           option.stringAt("id") == std::optional<std::string>("model");
}

// Accepts two shapes: a "configOptions" list with a model selector, or a "models" object. The
// first wins when its selector has an id. A value with neither leaves the known models untouched,
// so an answer without model data does no harm.
void ACPAgentSession::applyModels(const Json& value) {
    if (const Json* options = value.find("configOptions"); options && options->arrayPtr()) {
        const Json* selector = nullptr;
        for (const auto& option : *options->arrayPtr())
            if (isModelSelector(option)) {
                selector = &option;
                break;
            }
        if (selector && selector->stringAt("id")) {
            // Remembering this id makes selectModel() use session/set_config_option; resetting it
            // below switches back to session/set_model.
            modelConfigID_ = selector->stringAt("id");
            currentModelID_ = selector->stringAt("currentValue");
            // Choices may be plain or grouped, even mixed: a, then a group of b and c, becomes a,
            // b, c. The pointers refer into `value` and are used only while it is alive.
            std::vector<const Json*> flat;
            if (const Json* choices = selector->find("options"); choices && choices->arrayPtr())
                for (const auto& choice : *choices->arrayPtr()) {
                    const Json* group = choice.find("options");
                    if (group && group->arrayPtr())
                        for (const auto& inner : *group->arrayPtr()) flat.push_back(&inner);
                    else flat.push_back(&choice);
                }
            availableModels_.clear();
            for (const Json* choice : flat) {
                auto id = choice->stringAt("value");
                if (!id) continue;
                availableModels_.push_back({*id, choice->stringAt("name").value_or(*id)});
            }
            emit changed(Aspect::models);
            return;
        }
    }
    const Json* models = value.find("models");
    if (!models) return;
    modelConfigID_.reset();
    currentModelID_ = models->stringAt("currentModelId");
    availableModels_.clear();
    if (const Json* list = models->find("availableModels"); list && list->arrayPtr())
        for (const auto& model : *list->arrayPtr()) {
            auto id = model.stringAt("modelId");
            if (!id) continue;
            availableModels_.push_back({*id, model.stringAt("name").value_or(*id)});
        }
    emit changed(Aspect::models);
}

void ACPAgentSession::selectModel(const std::string& id) {
    if (!isConnected() || isBusy() || isReadOnly || currentModelID_ == id) return;
    // Only a model the agent has offered is requested.
    if (std::none_of(availableModels_.begin(), availableModels_.end(), [&](const auto& m) { return m.id == id; })) return;
    // Makes isBusy() true until the answer comes, which holds back prompts and further switches.
    isSelectingModel_ = true;
    emit changed(Aspect::models);
    Json params = Json::object({{"sessionId", *sessionID_}});
    std::string method = "session/set_model";
    if (modelConfigID_) {
        method = "session/set_config_option";
        params.set("configId", *modelConfigID_);
        params.set("value", id);
    } else {
        params.set("modelId", id);
    }
    QPointer<ACPAgentSession> self(this);
    host->request(host->connection(), method, std::move(params)).then([self, id](const Outcome<Json>& answer) {
        if (!self) return;
        if (answer.ok()) {
            // The requested id is assumed first; applyModels() may then replace it with what the
            // answer reports.
            self->currentModelID_ = id;
            self->applyModels(answer.get());
            self->isSelectingModel_ = false;
            self->setState({State::Case::ready});
        } else {
            std::string text = "切换模型失败：" + errorText(answer.error(), self->agent);
            // Cleared before fail(), so observers and onFailure do not find the session still
            // busy.
            self->isSelectingModel_ = false;
            self->fail(text);
        }
        emit self->changed(Aspect::models);
    });
}

// isReadOnly turns start, send, selectModel and save into no-ops, so the recorded conversation can
// be neither continued nor written back.
void ACPAgentSession::openReadOnly(const std::string& id, std::optional<std::string> title) {
    sessionID_ = id;
    title_ = std::move(title);
    isReadOnly = true;
    restored = false;
    setState({State::Case::starting});
    emit changed(Aspect::identity);
    QPointer<ACPAgentSession> self(this);
    std::string rootPath = root;
    TaskRunner& runner = host->runner();
    auto handle = TaskHandle();
    // The work gets copies of the id and root instead of the session, whose members belong to the
    // main thread.
    runner.run(this, handle, [id, rootPath](std::stop_token) {
        return loadCodexTranscript(id, rootPath, currentProcessEnvironment());
    }).then([self](const Outcome<CodexLoad>& outcome) {
        if (!self || !outcome.ok()) return;
        const CodexLoad& load = outcome.get();
        if (const std::string* failure = std::get_if<std::string>(&load)) {
            self->addNotice(*failure);
            self->setState(State::failed(*failure));
            return;
        }
        self->setTranscript(std::get<ACPTranscript>(load));
        if (self->transcript_.entries.empty()) self->addNotice("这个会话还没有内容。");
        self->setState({State::Case::ready});
    });
}

// Depends only on its arguments, as it runs off the main thread. A missing or unreadable file
// comes back as the string alternative, which the caller shows as the failure.
ACPAgentSession::CodexLoad ACPAgentSession::loadCodexTranscript(const std::string& id, const std::string& root,
                                                                const std::map<std::string, std::string>& environment) {
    std::string home = CodexRollout::home(environment);
    auto file = CodexRollout::locate(id, home);
    if (!file) return std::string("没有找到这个会话的记录文件（~/.codex/sessions）。");
    std::string bytes;
    try {
        bytes = CodexRollout::readFile(*file);
    } catch (const std::exception&) {
        return std::string("这个会话的记录读不出来（可能是压缩文件不完整或太大）。");
    }
    return CodexRollout::transcript(bytes, id, root);
}

void ACPAgentSession::save() {
    // With neither entries nor a session id there is nothing worth keeping.
    if (!gitDir || isReadOnly || (transcript_.entries.empty() && !sessionID_)) return;
    SavedAgentSession record{agent, started, transcript_, sessionID_, title_};
    try {
        SavedAgentSession::write(record, *gitDir);
    } catch (const std::exception& error) {
        // A failed write is only logged, so the conversation carries on without its latest state
        // on disk.
        logFailure("保存 agent 会话", error.what());
    }
}

} // namespace tovak
