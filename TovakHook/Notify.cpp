/*
 * Turns a notification from the agent into a waiting event in the repository's event log.
 * runNotify drops kinds that are not on its list, picks a message from the payload and shortens it
 * with cutMessage, which bounds both the visible characters and the size of the encoded JSON.
 */
#include "TovakHook/Hook.h"

#include "TovakCore/base/Unicode.h"

#include <array>

namespace tovak::hook {

namespace {

constexpr size_t messageCharacters = 200;
constexpr size_t messageJsonBytes = 3300;

constexpr std::array<std::string_view, 4> recordedClaudeTypes = {
    "permission_prompt", "elicitation_dialog", "elicitation_url_dialog", "agent_needs_input"};

size_t jsonLength(std::string_view text) {
    std::string encoded;
    appendJsonString(encoded, text);
    return encoded.size();
}

} // namespace

std::string cutMessage(std::string_view message) {
    std::string text = graphemePrefix(message, messageCharacters);
    if (jsonLength(text) <= messageJsonBytes) return text;
    size_t characters = graphemeCount(text);
    // Drop characters from the end until the encoded form fits; halve the step first so a long
    // message does not cost one encoding per character.
    size_t low = 0;
    size_t high = characters;
    while (low < high) {
        // Rounding up makes the range shrink in every round: with low 4 and high 5, mid is 5,
        // while rounding down would give 4 and loop forever.
        size_t mid = (low + high + 1) / 2;
        if (jsonLength(graphemePrefix(text, mid)) <= messageJsonBytes) low = mid;
        else high = mid - 1;
    }
    return graphemePrefix(text, low);
}

void runNotify(const Context& context) {
    // Codex payloads skip the filter, and so does a payload without a notification_type.
    if (!context.codex) {
        if (auto type = context.input.stringAt("notification_type")) {
            bool recorded = false;
            for (auto t : recordedClaudeTypes) recorded = recorded || *type == t;
            if (!recorded) return;
        }
    }
    std::optional<std::string> message = context.input.stringAt("message");
    if (!message) message = context.toolInput.stringAt("description");
    if (!message) message = context.tool;
    if (message) message = cutMessage(*message);
    AIEvent event(context.now, AIEvent::Kind::waiting, context.sessionKey, "", std::nullopt, std::nullopt, std::nullopt,
                  context.agent, message);
    appendEvent(event, context.gitDir);
}

} // namespace tovak::hook
