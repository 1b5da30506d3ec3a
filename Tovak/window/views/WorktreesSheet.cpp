/*
 * Shows the model's other worktrees as a scrolling list and turns clicks into calls on the model
 * and the window peers. The widget keeps no copy of the list: each refresh reads the model again,
 * splits the worktrees into groups with WorktreeSheetLists and builds new rows. A ModelObserver
 * starts that refresh, so actions do not update the rows themselves. Clean-up, for one row or for
 * all, goes through confirm(), which remembers what is being asked until its alert closes.
 */
#include "Tovak/window/views/WorktreesSheet.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/WorktreeSheetState.h"
#include "Tovak/window/views/PaneControls.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowAlert.h"
#include "Tovak/theme/views/LayoutRows.h"

#include "TovakCore/base/FileIO.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace tovak {

namespace {

// The agent tag before a worktree's branch.
class AgentTag : public TokenLabel {
public:
    // The margins leave room around the text for the capsule that paintEvent draws behind it.
    explicit AgentTag(const QString& name) : TokenLabel(name, ThemeToken::foreground, 10, QFont::DemiBold) {
        setObjectName("worktree-agent");
        setContentsMargins(5, 1, 5, 1);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeEnvironment& env = themeEnvironment(this);
        ThemePainter::paintThemedCapsule(p, rect(), env, env.color(ThemeToken::selectedFill), false);
        // The first painter must end before the label paints its text, because a widget can have
        // only one active painter at a time.
        p.end();
        TokenLabel::paintEvent(event);
    }
};

// The labels are UTF-8 literals, so they are converted explicitly.
QPushButton* small(const char* text, const char* name, const char* help) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(name);
    b->setToolTip(QString::fromUtf8(help));
    setControlSize(b, ControlSize::small);
    return b;
}

// Fractional seconds since the epoch of the model's clock. Using that clock, and not the system's
// directly, keeps the summaries in step with the model's idea of now.
double nowSeconds(const TovakModel& model) {
    return std::chrono::duration<double>(model.clock().wallNow().time_since_epoch()).count();
}

} // namespace

// The list layout and the clean-all button must exist before the first refresh(), which uses both.
// The observer is a child of the sheet, so its callback, which captures this, ends with the sheet.
WorktreesSheet::WorktreesSheet(TovakModel& model, WindowPeers& peers, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers), dismiss_(std::move(dismiss)) {
    setObjectName("worktrees-sheet");
    setFixedSize(560, 480);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* title = new TokenLabel("工作树", ThemeToken::foreground, 15, QFont::DemiBold);
    stack->addWidget(title);
    auto* about = new TokenLabel("同一个仓库检出在别的文件夹里的副本，多是 Codex、Claude Code 并行干活时建的。"
                                 "每个文件夹有自己的改动，打开后在那里验收。",
                                 ThemeToken::secondaryText, 10);
    about->setWordWrap(true);
    stack->addWidget(about);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("worktrees-list");
    scroll->setMinimumHeight(260);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    list_ = new QVBoxLayout(inner);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(4);
    scroll->setWidget(inner);
    stack->addWidget(scroll, 1);
    auto* footer = new QHBoxLayout;
    cleanAll_ = new QPushButton;
    cleanAll_->setObjectName("worktrees-clean-all");
    connect(cleanAll_, &QPushButton::clicked, this, [this] {
        // The cleanable worktrees are worked out again at the click, so the alert is built from
        // the model's present list and not from the one last drawn.
        confirm(WorktreeSheetLists::of(model_.otherWorktrees()).cleanable);
    });
    footer->addWidget(cleanAll_);
    footer->addStretch(1);
    auto* done = new QPushButton("完成");
    done->setObjectName("worktrees-done");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    footer->addWidget(done);
    stack->addLayout(footer);
    // Busy is watched because it enables and disables the buttons, and the repository because a
    // different one has other worktrees.
    new ModelObserver(model_, {PropertyId::worktrees, PropertyId::busy, PropertyId::repositoryURL}, [this] { refresh(); },
                      this);
    refresh();
}

// Nothing is redrawn here; new results reach the rows through the observer on the worktrees
// property.
void WorktreesSheet::appeared() { model_.refreshWorktrees(true); }

// Builds one row: tag, branch and main mark on the first line, then the summary and the path, with
// the buttons at the right. The click handlers hold copies of the worktree or its path, because
// the reference belongs to a vector local to refresh() that is gone when a button is clicked.
QWidget* WorktreesSheet::row(const WorktreeStatus& w) {
    auto* box = new QWidget;
    box->setObjectName("worktree-row");
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    if (auto agent = w.agent()) titleLine->addWidget(new AgentTag(qs(std::string(title(*agent)))));
    // A worktree without a branch gets a placeholder text in the quieter colour, so it does not
    // look like a branch name.
    auto* branch = new TokenLabel(w.info.branch ? qs(*w.info.branch) : QString("未建分支"),
                                  w.info.branch ? ThemeToken::foreground : ThemeToken::secondaryText, 12, QFont::Medium);
    branch->setObjectName("worktree-branch");
    titleLine->addWidget(branch);
    if (w.info.isMain) titleLine->addWidget(new TokenLabel("主目录", ThemeToken::secondaryText, 10));
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    // The summary is worded against the time of this refresh and does not advance until the next
    // one. The colour marks worktrees that hold work.
    auto* summary = new TokenLabel(qs(WorktreeSheetText::summary(w, nowSeconds(model_))),
                                   w.hasWork() ? ThemeToken::modified : ThemeToken::secondaryText, 10);
    summary->setObjectName("worktree-summary");
    texts->addWidget(summary);
    auto* path = new TokenLabel(qs(WorktreeSheetText::shownPath(w.info.path, homeDirectory())), ThemeToken::tertiaryText, 10);
    path->setObjectName("worktree-path");
    path->setFont(ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced));
    texts->addWidget(path);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    auto* folder = new PaneIconButton("folder", "在文件管理器中显示");
    folder->setObjectName("worktree-reveal");
    const std::string where = w.info.path;
    connect(folder, &QAbstractButton::clicked, this, [this, where] { peers_.revealInFileManager(where); });
    line->addWidget(folder);
    // Read once per row build. The observer rebuilds the rows when busy changes, so the buttons do
    // not need a connection of their own.
    const bool busy = model_.project.busy;
    // The clean-up button is left out entirely when the worktree cannot be removed, and only
    // greyed out while the model is busy.
    if (w.canRemove()) {
        auto* clean = small("清理", "worktree-clean", "删掉这个文件夹（git worktree remove），分支保留");
        clean->setEnabled(!busy);
        // A single row uses the same confirmation as the clean-all button, with a list of one.
        connect(clean, &QPushButton::clicked, this, [this, w] { confirm({w}); });
        line->addWidget(clean);
    }
    auto* open = small("打开", "worktree-open", "在 Tovak 里打开这个文件夹，验收它的改动");
    open->setEnabled(!busy);
    connect(open, &QPushButton::clicked, this, [this, w] { model_.openWorktree(w); });
    line->addWidget(open);
    return box;
}

// The old rows are removed first and everything is built anew, so no row has to be matched with
// its worktree. Pointers to row widgets must not be kept across a refresh.
void WorktreesSheet::refresh() {
    removeLayoutRows(list_);
    const std::vector<WorktreeStatus> others = model_.otherWorktrees();
    const WorktreeSheetLists lists = WorktreeSheetLists::of(others);
    // An empty group adds neither heading nor rows. With two pending worktrees the heading reads
    // “有东西要看（2）”.
    auto section = [&](const std::string& heading, const std::vector<WorktreeStatus>& rows) {
        if (rows.empty()) return;
        auto* label = new TokenLabel(qs(heading + "（" + std::to_string(rows.size()) + "）"), ThemeToken::secondaryText, 11,
                                     QFont::DemiBold);
        label->setObjectName("worktrees-section");
        list_->addWidget(label);
        for (const WorktreeStatus& w : rows) list_->addWidget(row(w));
    };
    if (others.empty()) {
        auto* empty = new TokenLabel("这个仓库没有别的工作树。", ThemeToken::secondaryText, 12);
        empty->setObjectName("worktrees-empty");
        list_->addWidget(empty);
    }
    section("有东西要看", lists.pending);
    section("没有改动", lists.clean);
    // Takes up the spare height so that a short list stays at the top and its rows are not spread
    // out.
    list_->addStretch(1);
    // The button is hidden when there is nothing to clean, so its count is at least 1 whenever it
    // is seen.
    cleanAll_->setVisible(!lists.cleanable.empty());
    cleanAll_->setText(qs("清理 " + std::to_string(lists.cleanable.size()) + " 个没有改动的…"));
    cleanAll_->setEnabled(!model_.project.busy);
}

// Asks before deleting. An empty list opens no alert and leaves the stored state as it was. The
// list is copied into both confirming_ and the confirm handler, so a refresh while the alert is
// open cannot change what will be cleaned.
void WorktreesSheet::confirm(std::vector<WorktreeStatus> worktrees) {
    if (worktrees.empty()) return;
    confirming_ = worktrees;
    const WorktreeSheetText::Confirmation texts = WorktreeSheetText::confirmation(worktrees);
    // The values follow the field order of WindowAlert: title, message, no body, confirm text,
    // destructive, onConfirm, onClose. Reordering that struct would break this call.
    SheetOverlay* overlay = WindowAlert{qs(texts.title), qs(texts.message), nullptr, qs(texts.destructive), true,
                                        [this, worktrees] { model_.cleanupWorktrees(worktrees); },
                                        [this] {
                                            confirming_.reset();
                                            confirmation_ = nullptr;
                                        }}
                                .present(window());
    overlay->setObjectName("worktrees-confirmation");
    confirmation_ = overlay;
}

} // namespace tovak
