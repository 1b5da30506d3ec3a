/*
 * Copies what the composer needs from the model into plain values, then derives its texts and
 * enabled states from those values alone. `hint` picks the one message and `placeholder` reads its
 * `field` flag. `phase` decides what the button stands for, and the label, enabled state, tooltip
 * and secondary push text take that phase as an argument, so one repaint should pass them the same
 * phase and values. The last functions depend only on the theme. Nothing here keeps state between
 * calls.
 */
#include "Tovak/changes/CommitComposerState.h"

#include "TovakCore/base/Text.h"

#include <algorithm>

namespace tovak {

// Without a snapshot the counts stay 0 and `hasSnapshot`, `hasHead` and `anyConflict` stay false.
CommitComposerValues CommitComposerValues::of(const TovakModel& model) {
    CommitComposerValues v;
    v.busy = model.project.busy;
    v.amendLast = model.commit.amendLast;
    v.draftMessage = model.commit.draftMessage;
    v.hasCommitDraft = model.hasCommitDraft();
    v.canCommit = model.canCommit();
    if (const OptionalSnapshot& s = model.project.snapshot) {
        v.hasSnapshot = true;
        v.hasHead = s->head.has_value();
        for (const auto& f : s->files) {
            if (f.hasStaged()) ++v.stagedFileCount;
            if (f.isConflict()) v.anyConflict = true;
        }
        // An absent unpushed count becomes 0, as does a negative one, so the `< 1` tests below
        // cover both.
        v.pushableCommitCount = std::max<std::int64_t>(0, s->unpushed.value_or(0));
    }
    return v;
}

namespace commitcomposer {

// The first match wins, so the order matters: with no draft, 2 waiting commits and a conflict, the
// push hint is returned and not the conflict one.
std::optional<CommitHint> hint(const CommitComposerValues& v) {
    if (v.busy) return CommitHint{"操作完成后可继续提交。", "hourglass", false, false};
    if (!v.hasCommitDraft && v.pushableCommitCount >= 1)
        return CommitHint{"推送前会先预览要执行的命令，确认后才运行。", "info.circle", false, false};
    if (v.anyConflict) return CommitHint{"仓库仍有冲突，请先解决冲突。", "exclamationmark.triangle", true, false};
    // A message of only spaces or newlines counts as not typed.
    const bool typed = !trimWhitespaceAndNewlines(v.draftMessage).empty();
    // Amending needs no staged file, so it skips the request to stage something first.
    if (v.stagedFileCount > 0 || v.amendLast) {
        if (typed) return std::nullopt;
        return CommitHint{"", "info.circle", false, true};
    }
    if (v.hasCommitDraft) return CommitHint{"先暂存要提交的文件、块或行。", "tray.and.arrow.down", true, false};
    return std::nullopt;
}

std::optional<std::string> placeholder(const CommitComposerValues& v) {
    // Tests for exact emptiness, unlike `hint`: a single space still yields the `field` hint but
    // already removes the placeholder.
    if (!v.draftMessage.empty()) return std::nullopt;
    const auto h = hint(v);
    if (h && h->field) return std::string("写一句提交说明，就能提交暂存区（Ctrl+↵）\n可保留完整正文和 Change-Id。");
    return std::string("提交说明（Ctrl+↵ 提交）\n可保留完整正文和 Change-Id。");
}

std::string headerText(const CommitComposerValues& v) { return "已暂存 " + std::to_string(v.stagedFileCount) + " 个文件"; }

std::string toggleText(bool expanded) { return expanded ? "收起说明" : "准备提交"; }

std::optional<std::string> collapsedPushText(const CommitComposerValues& v) {
    if (v.hasCommitDraft || v.pushableCommitCount < 1) return std::nullopt;
    return "推送 " + std::to_string(v.pushableCommitCount) + " 个提交…";
}

bool amendEnabled(const CommitComposerValues& v) { return !v.busy && v.hasSnapshot && v.hasHead; }

bool assistEnabled(const CommitComposerValues& v) { return !v.busy && v.stagedFileCount > 0; }

ButtonPhase phase(const CommitComposerValues& v, bool justCommitted) {
    // Checked first, so the confirmation shows even when commits wait to be pushed.
    if (justCommitted) return ButtonPhase::committed;
    if (v.hasCommitDraft || v.pushableCommitCount < 1) return ButtonPhase::commit;
    return ButtonPhase::push;
}

std::string buttonLabel(ButtonPhase phase, const CommitComposerValues& v, const std::string& committedID) {
    switch (phase) {
    // An ID shorter than 7 characters is shown whole.
    case ButtonPhase::committed: return "已提交 " + committedID.substr(0, 7);
    case ButtonPhase::push: return "推送 " + std::to_string(v.pushableCommitCount) + " 个提交";
    case ButtonPhase::commit: break;
    }
    return v.amendLast ? std::string("修订提交") : "提交暂存区 " + std::to_string(v.stagedFileCount);
}

bool buttonEnabled(ButtonPhase phase, const CommitComposerValues& v) {
    switch (phase) {
    case ButtonPhase::committed: return false;
    case ButtonPhase::push: return !v.busy;
    case ButtonPhase::commit: break;
    }
    return v.canCommit;
}

std::string buttonTooltip(ButtonPhase phase) {
    return phase == ButtonPhase::push ? "先预览目标和命令，确认后再推送" : "提交暂存区（Ctrl+↵）";
}

std::optional<std::string> secondaryPushText(ButtonPhase phase, const CommitComposerValues& v) {
    if (phase != ButtonPhase::commit || v.pushableCommitCount < 1) return std::nullopt;
    // With a draft and 2 waiting commits, `phase` gives `commit` and this returns "↑2"; without
    // the draft the main button itself pushes.
    return "↑" + std::to_string(v.pushableCommitCount);
}

ThemeRGB confirmationTextColor(const std::string& themeID, const ThemeDefinition& definition, bool dark) {
    if (themeID != "terrazzo") return ThemeRGB(0xFFFFFF);
    // The fill follows the current mode, but both sets' foregrounds compete for it, so dark mode
    // may get the light set's colour.
    const ThemeRGB fill = definition.colors(dark).added;
    const ThemeRGB a = definition.light.foreground, b = definition.dark.foreground;
    return contrastRatio(b.hex, fill.hex) <= contrastRatio(a.hex, fill.hex) ? a : b;
}

std::optional<double> flashRadius(const ThemeStyle& style) {
    switch (style.prominent) {
    case ThemeStyle::Prominent::flat: return style.controlRadius;
    // Caps the radius at 4: 10 becomes 4, while 3 stays 3.
    case ThemeStyle::Prominent::sharp: return std::min(style.controlRadius, 4.0);
    case ThemeStyle::Prominent::clay:
    case ThemeStyle::Prominent::pill: break;
    }
    return std::nullopt;
}

bool playsCompletionBurst(const std::string& themeID) { return themeID == "terrazzo" || themeID == "pixel"; }

} // namespace commitcomposer
} // namespace tovak
