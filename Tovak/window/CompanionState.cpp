/*
 * Tests the model in a fixed order and returns at the first match: error, project read, AI
 * activity, agent answer, commit message, then plain busy. A specific text thus wins over the
 * general one, and idle or sleep is left when nothing matches.
 */
#include "Tovak/window/CompanionState.h"

#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Text.h"

#include <algorithm>

namespace tovak {

CompanionStatus companionStatus(const TovakModel& model, bool agentAnswering) {
    const ProjectGroup& project = model.project;
    if (const auto& message = project.errorMessage.get(); message && !message->empty()) {
        std::vector<std::string> lines = splitNonEmpty(*message, '\n');
        // A message of nothing but newlines splits into no lines, so the raw text is used instead
        // of front().
        return {CompanionState::error, lines.empty() ? *message : lines.front()};
    }
    // The status counts only while busy, so a leftover text is not shown.
    if (project.projectReadStatus->has_value() && project.busy) return {CompanionState::working, *project.projectReadStatus.get()};
    if (const auto& capsule = model.review.capsule.get()) {
        if (const auto* finished = std::get_if<AIActivityCapsule::Finished>(&capsule->value))
            return {CompanionState::attention, "改完了 · " + std::to_string(finished->files) + " 个文件等你看"};
        if (const auto* working = std::get_if<AIActivityCapsule::Working>(&capsule->value)) {
            if (working->files >= 1) return {CompanionState::working, "正在改 " + std::to_string(working->files) + " 个文件…"};
            return {CompanionState::working, "AI 正在干活…"};
        }
    }
    if (agentAnswering) return {CompanionState::working, "AI 正在回答…"};
    if (model.commit.commitSuggestion->kind == CommitSuggestion::Kind::generating)
        return {CompanionState::thinking, "正在写提交说明…"};
    if (project.busy) return {CompanionState::working, "正在执行…"};
    return {project.hasSnapshot ? CompanionState::idle : CompanionState::sleep, std::nullopt};
}

} // namespace tovak
