/*
 * Reduces a hook event to one attention value and combines the values of several sessions. An
 * event's age decides whether it still matters, so the same event can give a result now and none
 * later.
 */
#include "Tovak/model/AgentAttention.h"

#include "TovakCore/base/Text.h"

namespace tovak {

std::optional<AgentAttention::Kind> AgentAttention::kindFromRaw(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::optional<AgentAttention> AgentAttention::fromEvent(const AIEvent& event, int unaccepted, double now) {
    // An event with no agent is labelled Claude, as is one with an unfamiliar name.
    std::string agent = event.agent == std::optional<std::string>("codex") ? "Codex" : "Claude";
    double age = now - event.t;
    switch (event.kind) {
    case AIEvent::Kind::start:
    case AIEvent::Kind::edit:
        if (age < 1800) return AgentAttention{Kind::running, agent + " 正在改"};
        return std::nullopt;
    case AIEvent::Kind::stop:
        // A finished turn counts for one day, and only while at least one file is unaccepted.
        if (age < 86400 && unaccepted >= 1) {
            return AgentAttention{Kind::review, agent + " 改完了 · " + std::to_string(unaccepted) + " 个文件没验收"};
        }
        return std::nullopt;
    case AIEvent::Kind::waiting:
        if (age < 1800) return waiting(agent, event.message);
        return std::nullopt;
    }
    return std::nullopt;
}

AgentAttention AgentAttention::waiting(const std::string& agent, const std::optional<std::string>& message) {
    std::string text = message.value_or("");
    std::string trimmed(trimWhitespaceAndNewlines(text));
    return {Kind::waiting, agent + " 在等你处理" + (trimmed.empty() ? "" : "：" + trimmed)};
}

void AgentAttention::merge(std::optional<AgentAttention>& into, const std::optional<AgentAttention>& session) {
    if (!session) return;
    // The strict comparison keeps the earlier session on a tie: review (1) yields to failed (2),
    // but a second failed changes nothing.
    if (!into || static_cast<int>(into->kind) < static_cast<int>(session->kind)) into = session;
}

} // namespace tovak
