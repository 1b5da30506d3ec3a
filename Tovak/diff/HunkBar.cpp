/*
 * Turns one hunk's view state into an ordered button list and sends a pressed button to the
 * matching DiffActions call. make() first fills the marks, the header text and the hunk's own
 * selection, then appends buttons and returns early once the bar is hidden, read-only or quiet.
 * activate() gets the same input again but does not look at the enabled flags, so those belong to
 * the caller. Both narrow the section's selection with selectedChanges(), so a label's count and
 * the lines discarded follow one rule.
 */
#include "Tovak/diff/HunkBar.h"

#include "Tovak/diff/SideBySideDisplayBudget.h"

namespace tovak {

namespace {

// The selection covers the whole section, so ids from other hunks and context lines are dropped:
// with 3, 4 and 9 selected and only 3 (context) and 4 (added) in this hunk, the result is 4.
std::set<std::int64_t> selectedChanges(const DiffHunk& hunk, const std::set<std::int64_t>& selected) {
    std::set<std::int64_t> out;
    for (const DiffLine& line : hunk.lines) {
        if ((line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion) && selected.count(line.id)) {
            out.insert(line.id);
        }
    }
    return out;
}

bool editable(const FileDiff& diff) {
    const FileChange& f = diff.file();
    return !diff.isBinary() && !f.isConflict() && f.indexCode != "D" && f.worktreeCode != "D";
}

} // namespace

HunkBar HunkBar::make(const HunkBarInput& in, const DiffActions& actions) {
    HunkBar bar;
    // Both pointers are dereferenced unchecked, so the caller must set hunk and diff.
    const DiffHunk& hunk = *in.hunk;
    const FileDiff& diff = *in.diff;
    const bool staged = diff.area() == ChangeArea::staged;
    // With anySeen set, an unseen hunk is fresh, or slotOnly when read-only. With neither flag set
    // the mark stays none.
    if (in.quietHunkActions || in.anySeen) {
        if (in.seen) bar.seenMark = SeenMark::seen;
        else if (!in.readOnly && in.anySeen) bar.seenMark = SeenMark::fresh;
        else bar.seenMark = SeenMark::slotOnly;
    }
    bar.whitespaceBadge = hunk.isWhitespaceOnly();
    bar.headerText = SideBySideDisplayBudget::shownText(hunk.header);
    bar.selectedInHunk = selectedChanges(hunk, in.selected);
    const std::string count = std::to_string(bar.selectedInHunk.size());
    const bool none = bar.selectedInHunk.empty();

    // Only a quiet bar can hide. The early return still carries the mark, badge, header text and
    // selection filled in above.
    const bool visible = !in.quietHunkActions || in.current || in.hovered || in.commented;
    if (!visible) return bar;
    if (actions.hasExplain()) {
        bar.buttons.push_back({HunkAction::explain, "解释", true, false, false, "让 AI 用几句话说明这处改了什么、有没有风险", std::nullopt});
    }
    if (actions.hasHandToAgent()) {
        bar.buttons.push_back({HunkAction::handToAgent, "交给 " + in.agentTitle, true, false, false,
                               "把这处改动（选了行就是选中的行）放进 " + in.agentTitle + " 会话的输入框，不会直接发送", std::nullopt});
    }
    if (in.readOnly) return bar;
    if (editable(diff) && actions.hasEditPoint()) {
        bar.buttons.push_back({HunkAction::edit, "编辑这一处", !in.busy, false, false,
                               "在编辑器里打开这处改动，选了行就从选中的行开始", std::nullopt});
    }
    bar.buttons.push_back({HunkAction::comment, none ? "评论此块" : "评论选中 " + count + " 行", true, false, false,
                           "写一条审查评论，之后可一次性发送到终端", std::nullopt});
    if (in.quietHunkActions) return bar;
    // Staging buttons stay listed but disabled when this is false, whereas the discard button is
    // left out altogether without partialAllowed.
    const bool canApply = !in.busy && in.partialAllowed;
    if (!none) {
        bar.buttons.push_back({HunkAction::stageSelection, (staged ? "取消暂存选中 " : "暂存选中 ") + count + " 行", canApply, true,
                               false, std::nullopt, DiffActionPreview{hunk.id, in.selected}});
    }
    bar.buttons.push_back({HunkAction::stageHunk, staged ? "取消暂存此块" : "暂存此块", canApply, false, false, std::nullopt,
                           DiffActionPreview{hunk.id, {}}});
    if (!staged && in.partialAllowed && actions.hasDiscard()) {
        // A blocker both disables the button and replaces its help text, so the user reads the
        // reason there.
        bar.buttons.push_back({HunkAction::discard, none ? "丢弃此块…" : "丢弃选中的 " + count + " 行…",
                               !in.busy && !in.discardBlocker, false, true,
                               in.discardBlocker ? *in.discardBlocker : "确认后执行，Ctrl+Alt+Z 可撤销",
                               DiffActionPreview{hunk.id, bar.selectedInHunk}});
    }
    return bar;
}

void HunkBar::activate(HunkAction action, const HunkBarInput& in, DiffActions& actions) {
    const DiffHunk& hunk = *in.hunk;
    const FileDiff& diff = *in.diff;
    switch (action) {
    case HunkAction::explain: actions.explain(hunk, diff); break;
    case HunkAction::handToAgent: actions.handToAgent(hunk, diff); break;
    case HunkAction::edit:
        // No edit point for this hunk and selection means the press does nothing.
        if (auto point = DiffEditPoint::make(hunk, in.selected, std::nullopt)) actions.editPoint(*point, diff);
        break;
    case HunkAction::comment: break;  // opens the composer; its text arrives through comment()
    case HunkAction::stageSelection: actions.applySelection(hunk, diff); break;
    case HunkAction::stageHunk: actions.applyHunk(hunk, diff); break;
    case HunkAction::discard: {
        const std::set<std::int64_t> lines = selectedChanges(hunk, in.selected);
        // An empty set is turned into nothing, which stands for the whole hunk.
        actions.discardHunk(hunk, diff, lines.empty() ? std::nullopt : std::optional<std::set<std::int64_t>>(lines));
        break;
    }
    }
}

} // namespace tovak
