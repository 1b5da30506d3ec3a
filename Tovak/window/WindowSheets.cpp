/*
 * Ties each window sheet to the model property that shows it, and opens and closes sheets through
 * that link. Every sheet but the comment composer is driven by a bool found by flag(); the
 * composer shows while readerCommentDraft holds a value and is handled apart. closeSheet also
 * calls the peers for sheets that need follow-up work, whereas dismissSheets only resets the
 * model.
 */
#include "Tovak/window/WindowSheets.h"

#include "TovakCore/base/Unicode.h"

namespace tovak {

namespace {

// Null stands for the composer, which has no bool. sheetShown and closeSheet dereference the
// result for other sheets without a test, so a new sheet needs its own case here.
Property<bool>* flag(TovakModel& m, WindowSheet sheet) {
    switch (sheet) {
    case WindowSheet::delivery: return &m.commit.showDelivery;
    case WindowSheet::pull: return &m.flows.showPull;
    case WindowSheet::stashes: return &m.flows.showStashes;
    case WindowSheet::activity: return &m.project.showActivity;
    case WindowSheet::aiSettings: return &m.settings.showAISettings;
    case WindowSheet::settings: return &m.settings.showSettings;
    case WindowSheet::palette: return &m.settings.showPalette;
    case WindowSheet::hooksSetup: return &m.settings.showHooksSetup;
    case WindowSheet::memory: return &m.review.showMemory;
    case WindowSheet::worktrees: return &m.flows.showWorktrees;
    case WindowSheet::remotes: return &m.flows.showRemotes;
    case WindowSheet::overview: return &m.settings.showOverview;
    case WindowSheet::allTerminals: return &m.settings.showAllTerminals;
    case WindowSheet::docHistory: return &m.settings.showDocHistory;
    case WindowSheet::quickOpen: return &m.settings.showQuickOpen;
    case WindowSheet::projectSearch: return &m.settings.showProjectSearch;
    case WindowSheet::commentComposer: return nullptr;
    }
    return nullptr;
}

} // namespace

// The table also sets the order in which closeAllSheets works; a sheet left out would not be
// closed by it or by dismissSheets.
const std::vector<WindowSheetInfo>& windowSheets() {
    using S = WindowSheet;
    using P = PropertyId;
    static const std::vector<WindowSheetInfo> sheets = {
        {S::delivery, "delivery-sheet", "推送", P::showDelivery},
        {S::pull, "pull-sheet", "拉取", P::showPull},
        {S::stashes, "stash-sheet", "暂放的改动", P::showStashes},
        {S::activity, "activity-sheet", "操作记录", P::showActivity},
        {S::aiSettings, "ai-settings-sheet", "AI 设置", P::showAISettings},
        {S::settings, "settings-sheet", "设置", P::showSettings},
        {S::palette, "palette-sheet", "命令面板", P::showPalette},
        {S::hooksSetup, "hooks-setup-sheet", "Agent 钩子", P::showHooksSetup},
        {S::memory, "memory-sheet", "记住的规则", P::showMemory},
        {S::worktrees, "worktrees-sheet", "工作树", P::showWorktrees},
        {S::remotes, "remotes-sheet", "远端", P::showRemotes},
        {S::overview, "overview-sheet", "项目总览", P::showOverview},
        {S::allTerminals, "all-terminals-sheet", "全部终端", P::showAllTerminals},
        {S::docHistory, "doc-history-sheet", "文档历史", P::showDocHistory},
        {S::commentComposer, "comment-composer-sheet", "评论", P::readerCommentDraft},
        {S::quickOpen, "quick-open-sheet", "快速打开", P::showQuickOpen},
        {S::projectSearch, "project-search-sheet", "项目全文搜索", P::showProjectSearch},
    };
    return sheets;
}

bool sheetShown(const TovakModel& model, WindowSheet sheet) {
    if (sheet == WindowSheet::commentComposer) return model.settings.readerCommentDraft->has_value();
    return *flag(const_cast<TovakModel&>(model), sheet);
}

void openSheet(TovakModel& model, WindowSheet sheet) {
    // Asking for the composer does nothing, as it needs a draft to show.
    if (Property<bool>* f = flag(model, sheet)) *f = true;
}

void closeSheet(WindowPeers& peers, WindowSheet sheet) {
    TovakModel& model = peers.model();
    // Without this check, closing a sheet that isn't open would still run the terminal jump or
    // cancel the search.
    if (!sheetShown(model, sheet)) return;
    if (sheet == WindowSheet::commentComposer) model.settings.readerCommentDraft = std::nullopt;
    else *flag(model, sheet) = false;
    // Both peer calls come after the flag is off, so the peers find the sheet closed.
    if (sheet == WindowSheet::allTerminals) peers.performTerminalJump();
    if (sheet == WindowSheet::projectSearch) peers.cancelProjectSearch();
}

void dismissSheets(TovakModel& model) {
    for (const WindowSheetInfo& info : windowSheets())
        if (Property<bool>* f = flag(model, info.sheet)) *f = false;
    model.settings.readerCommentDraft = std::nullopt;
}

void closeAllSheets(WindowPeers& peers) {
    for (const WindowSheetInfo& info : windowSheets()) closeSheet(peers, info.sheet);
    // Catches a sheet opened again during the loop, for instance by a peer call, and resets it
    // without further peer calls.
    dismissSheets(peers.model());
}

std::string locationLabel(const ReaderCommentDraft& draft) {
    std::string label = draft.path + ":" + std::to_string(draft.firstLine);
    if (draft.lastLine != draft.firstLine) label += "-" + std::to_string(draft.lastLine);
    return label;
}

std::string commentComposerTitle(const ReaderCommentDraft& draft) {
    std::string title = locationLabel(draft) + " · 「" + graphemePrefix(draft.quote, 40);
    // A quote of 40 graphemes is shown whole; one of 41 loses its last and gains the ellipsis.
    if (graphemeCount(draft.quote) > 40) title += "…";
    return title + "」";
}

} // namespace tovak
