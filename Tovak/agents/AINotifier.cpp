/*
 * Decides whether an agent event deserves a system notice, words it and, on a click, takes the
 * user to the right place. Notices go out through deliver(), and handleResponse() receives the
 * NoticeInfo of a clicked one. Until routes are set, clicks do nothing.
 */
#include "Tovak/agents/AINotifier.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Unicode.h"

namespace tovak {

bool HookNoticeThrottle::shouldPost(const std::string& id, double now) {
    // Expired entries go first, so being in the map means posted less than 300 s ago. A refusal
    // does not extend the wait: after a post at 0, 299 is refused and 300 passes.
    for (auto it = posted.begin(); it != posted.end();) {
        it = now - it->second >= 300 ? posted.erase(it) : std::next(it);
    }
    if (posted.count(id)) return false;
    posted[id] = now;
    return true;
}

std::string promptQuote(const std::string& prompt) {
    std::string shown = graphemeCount(prompt) > 40 ? graphemePrefix(prompt, 40) + "…" : prompt;
    return "「" + shown + "」 · ";
}

NoticeText finishedNoticeText(const AIBatch& turn, int count, bool countsFiles, const std::string& projectName) {
    std::string counted = countsFiles ? std::to_string(turn.paths.size()) + " 个文件等你验收"
                                      : std::to_string(count) + " 处等你验收";
    std::string quote = turn.prompt ? promptQuote(*turn.prompt) : "";
    return {agentDisplayName(turn.agent) + " 改完了 · " + projectName, quote + counted};
}

AINotifier::AINotifier(NotificationCenter& center, double processStart, QObject* parent)
    : QObject(parent), center_(center), processStart_(processStart) {
    connect(&center_, &NotificationCenter::clicked, this, &AINotifier::handleResponse);
}

std::string AINotifier::identifier(const std::string& project, bool agent, const std::optional<std::string>& session) {
    // A session takes precedence over the agent flag.
    if (session) return "hook-waiting-" + *session;
    return (agent ? "agent-permission-" : "ai-finished-") + project;
}

void AINotifier::deliver(const std::string& title, const std::string& body, const std::string& project, bool agent,
                         const std::optional<std::string>& session) {
    if (!center_.isSupported()) return;
    center_.post(identifier(project, agent, session), title, body, NoticeInfo{project, agent, session.has_value()});
}

void AINotifier::notifyWaiting(const AIEvent& event, const std::string& projectPath, const std::string& projectName,
                               bool appActive, double now) {
    if (!center_.isSupported() || appActive) return;
    // With a process start of 1000, an event at 994 is dropped and one at 995 passes.
    if (event.t < processStart_ - startSlackSeconds) return;
    // Tested last because it records the time; a notice dropped for another reason must not use up
    // the session's slot.
    if (!hookNotices_.shouldPost(event.session, now)) return;
    std::string agent = event.agent == std::optional<std::string>("codex") ? "Codex" : "Claude";
    deliver(agent + " 在等你处理 · " + projectName, event.message.value_or(""), projectPath, false, event.session);
}

bool AINotifier::announcesFinishedTurn(const AIBatch& turn, bool appActive) const {
    return turn.stopped && !turn.paths.empty() && !appActive && *turn.stopped >= processStart_ - startSlackSeconds;
}

void AINotifier::handleResponse(const NoticeInfo& info) {
    if (!routes_) return;
    routes_->bringForward();
    if (info.opensProject && !info.project.empty()) {
        if (routes_->isListedProject(info.project)) routes_->openProject(info.project);
        else routes_->openFolder(info.project);
        return;
    }
    // If another project is open by now, the click only brings the window forward.
    if (!info.project.empty() && routes_->openRepositoryPath() != info.project) return;
    if (info.agent) routes_->showAgentAwaitingPermission();
    else routes_->showReview();
}

} // namespace tovak
