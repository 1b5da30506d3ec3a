/*
 * Stacks the search field, layout switch, notices, entry rows, selection bar, file list, stash row
 * and commit composer in one column and keeps them in step with the model. The constructor builds
 * the lasting widgets once and leaves empty boxes for notices and the placeholder, whose widgets
 * come and go. Typing, a layout switch and the model observer all end in refresh(), which updates
 * the list first because its filtered counts decide what else is visible. The selection bar, list
 * and composer share one operations object, so file actions take the same route from each.
 */
#include "Tovak/changes/views/ChangesCard.h"

#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangeSelectionBar.h"
#include "Tovak/changes/views/CommitComposer.h"
#include "Tovak/changes/views/EntryRows.h"
#include "Tovak/changes/views/ReviewConflictNotice.h"
#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/OperationNotice.h"
#include "Tovak/gitflows/views/RestoreConflictNotice.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/review/ReviewDoneSummary.h"
#include "Tovak/review/ReviewWatch.h"
#include "Tovak/review/views/DoneState.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedLink.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/PaneControls.h"
#include "Tovak/theme/views/LayoutRows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tovak {

namespace {
// The caller keeps ownership of the operations it passes in, and they must outlive the card;
// without any, the card makes its own and holds them in own. This runs in the constructor's
// initializer list, so own_ has to be declared before operations_, or it would be assigned before
// it is constructed.
ChangeFileOperations& chosen(TovakModel& model, ChangeFileOperations* given, std::unique_ptr<ModelChangeOperations>& own) {
    if (given) return *given;
    own = std::make_unique<ModelChangeOperations>(model);
    return *own;
}
} // namespace

QString ChangesCard::parkAllTitle(size_t files) {
    return QString::fromUtf8("暂放全部改动（") + QString::number(files) + QString::fromUtf8(" 个文件）");
}

// Size wins over the chosen layout, since a large group leaves no choice. Otherwise the text names
// what a click would do, not the layout now shown.
QString ChangesCard::layoutHelp(bool large, bool grouped) {
    if (large)
        return QString::fromUtf8("改动超过 ") + QString::number(ChangeListTree::flatLimit) +
               QString::fromUtf8(" 个，只能按文件夹展示。");
    return QString::fromUtf8(grouped ? "切换为平铺展示" : "切换为按文件夹展示");
}

ChangesCard::ChangesCard(TovakModel& model, ChangeFileOperations* operations, QWidget* parent)
    : QWidget(parent), model_(model), operations_(chosen(model, operations, own_)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 6);
    bar->setSpacing(6);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QString::fromUtf8("搜索改动…"));
    filter_->setClearButtonEnabled(true);
    setThemedTextField(filter_);
    // Set before textChanged is connected: the handler uses list_, which does not exist yet at
    // this point.
    filter_->setText(QString::fromStdString(model_.settings.fileSearch));
    bar->addWidget(filter_, 1);
    layout_ = new PaneIconButton(QString("folder"), layoutHelp(false, false));
    layout_->setObjectName("changes.layout");
    bar->addWidget(layout_);
    v->addLayout(bar);

    // An empty box reserves the notice's place in the column, so a notice created later appears
    // above the entry rows.
    noticeBox_ = new QVBoxLayout;
    noticeBox_->setContentsMargins(10, 0, 10, 0);
    v->addLayout(noticeBox_);
    reviewNoticeBox_ = new QVBoxLayout;
    reviewNoticeBox_->setContentsMargins(10, 0, 10, 0);
    reviewNoticeBox_->setSpacing(8);
    v->addLayout(reviewNoticeBox_);

    auto* reviewBox = new QVBoxLayout;
    reviewBox->setContentsMargins(10, 0, 10, 4);
    review_ = new ReviewEntryRow(model);
    reviewBox->addWidget(review_);
    v->addLayout(reviewBox);
    selection_ = new ChangeSelectionBar(model, operations_);
    v->addWidget(selection_);
    parkRow_ = new QWidget;
    auto* park = new QHBoxLayout(parkRow_);
    park->setContentsMargins(10, 0, 10, 4);
    parkAll_ = new ThemedLinkButton(parkAllTitle(0));
    parkAll_->setObjectName("changes.parkAll");
    parkAll_->setToolTip(QString::fromUtf8("包括暂存区、工作区和新文件；完成后可点恢复或按 Ctrl+Alt+Z"));
    connect(parkAll_, &QAbstractButton::clicked, this, [this] {
        // An empty note: the stash names itself, and index, work tree and new files all go.
        if (GitFlows* flows = GitFlows::of(model_)) flows->stashChanges("", false);
    });
    park->addWidget(parkAll_);
    park->addStretch(1);
    v->addWidget(parkRow_);
    list_ = new ChangeListView(model, operations_);
    v->addWidget(list_, 1);
    // The list and this box have the same stretch, but a placeholder exists only while the list is
    // hidden, so whichever is shown fills the middle of the card.
    placeholderBox_ = new QVBoxLayout;
    placeholderBox_->setContentsMargins(0, 0, 0, 0);
    v->addLayout(placeholderBox_, 1);

    auto* stashBox = new QVBoxLayout;
    stashBox->setContentsMargins(10, 4, 10, 6);
    stash_ = new StashEntryRow(model);
    connect(stash_, &QAbstractButton::clicked, this, [this] {
        if (GitFlows* flows = GitFlows::of(model_)) flows->openStashes();
    });
    stashBox->addWidget(stash_);
    v->addLayout(stashBox);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    v->addWidget(divider);
    composer_ = new CommitComposer(model, operations_);
    v->addWidget(composer_);

    // The filter is the model's file search, so editing the selection takes the same files.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.settings.fileSearch = text.toStdString();
        list_->setFilter(text.toStdString());
        refresh();
    });
    connect(layout_, &QAbstractButton::clicked, this, [this] {
        // A short list moves its rows to the other layout with the spring; a longer one switches at once.
        const size_t files = list_->groupCount(ChangeArea::staged) + list_->groupCount(ChangeArea::working);
        switchLayout(!grouped_, files <= animatedSwitchLimit);
    });
    // The field got its first text before the handler was connected, so the list has to be given
    // that filter here.
    list_->setFilter(model_.settings.fileSearch);
    // What refresh() reads from the model needs its property in this list, or the card would go
    // stale: content and paneLayout choose the placeholder, conflictedRestores and repositoryURL
    // the notice.
    new ModelObserver(model,
                      {PropertyId::snapshot, PropertyId::busy, PropertyId::conflictedRestores, PropertyId::repositoryURL,
                       PropertyId::fileSearch, PropertyId::content, PropertyId::paneLayout, PropertyId::commitCheck,
                       PropertyId::reviewLedger, PropertyId::projects},
                      [this] {
                          const QString search = QString::fromStdString(model_.settings.fileSearch);
                          // A search changed elsewhere reaches the list through this setText,
                          // whose textChanged handler passes the filter on; refresh() alone does
                          // not. The comparison matters while the user types, because setting the
                          // same text again would move the cursor to the end and drop the undo
                          // history.
                          if (filter_->text() != search) filter_->setText(search);
                          refresh();
                      },
                      this);
    refresh();
}

ChangesCard::~ChangesCard() = default;

void ChangesCard::refresh() {
    list_->refresh();
    const size_t staged = list_->groupCount(ChangeArea::staged), working = list_->groupCount(ChangeArea::working);
    // A large group always shows folder rows, so the switch has nothing to choose then.
    const bool large = std::max(staged, working) > ChangeListTree::flatLimit;
    // The symbol shows the layout a click leads to: the bullet list while grouped, the folder
    // while flat.
    layout_->setSymbol(grouped_ ? "list.bullet" : "folder");
    layout_->setHelp(layoutHelp(large, grouped_));
    layout_->setEnabled(!large);

    refreshNotice();
    refreshReviewNotices();
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const bool anyFiles = staged + working > 0;
    review_->setVisible(anyFiles);
    selection_->setVisible(anyFiles);
    parkRow_->setVisible(anyFiles);
    list_->setVisible(anyFiles);
    // Counts the whole snapshot, not the filtered rows, because parking takes everything: with 30
    // changed files and a search matching 2, the link still says 30.
    const QString park = parkAllTitle(snapshot ? snapshot->files.size() : 0);
    if (parkAll_->text() != park) {
        parkAll_->setText(park);
        parkAll_->updateGeometry();
    }
    refreshPlaceholder(anyFiles);

    // No snapshot, or one without a stash count, is treated as zero and hides the row.
    const std::int64_t stashes = snapshot ? snapshot->stashCount.value_or(0) : 0;
    stash_->setVisible(stashes > 0);
    if (stashes > 0) stash_->setCount(stashes);
}

// A running operation outranks conflicts, so at most one notice stands here. Conflicts count from
// the whole snapshot, which means a search cannot hide the notice, and also from a restore
// recorded as conflicted for this repository.
void ChangesCard::refreshNotice() {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    NoticeKind kind = NoticeKind::none;
    std::optional<RepositoryOperation> operation = snapshot ? snapshot->operation : std::nullopt;
    if (operation) {
        kind = NoticeKind::operation;
    } else {
        const bool conflicted = snapshot && std::any_of(snapshot->files.begin(), snapshot->files.end(),
                                                        [](const FileChange& f) { return f.isConflict(); });
        const OptionalText& url = model_.project.repositoryURL;
        const bool restore = url && model_.flows.conflictedRestores->count(*url);
        if (conflicted || restore) kind = NoticeKind::conflicts;
    }
    // The operation is compared too, as a change from one operation to another keeps the kind but
    // needs a new notice. When both match, the existing widget stays.
    if (kind == noticeKind_ && operation == noticeOperation_) return;
    noticeKind_ = kind;
    noticeOperation_ = operation;
    // Deleting a widget also removes it from its layout, and deleting null does nothing.
    delete notice_;
    notice_ = nullptr;
    if (kind == NoticeKind::operation) notice_ = new OperationNotice(model_, *operation);
    else if (kind == NoticeKind::conflicts) notice_ = new RestoreConflictNotice(model_);
    // The gap below goes with the notice, so an empty box adds no height.
    noticeBox_->setContentsMargins(10, 0, 10, notice_ ? 6 : 0);
    if (notice_) noticeBox_->addWidget(notice_);
}

void ChangesCard::refreshReviewNotices() {
    std::vector<ReviewWatch> watches = review::conflictedReviewWatches(model_);
    // refresh() runs on many model changes; an unchanged list keeps its notice widgets instead of
    // rebuilding them.
    if (watches == reviewWatches_) return;
    reviewWatches_ = std::move(watches);
    removeLayoutRows(reviewNoticeBox_);
    for (const ReviewWatch& watch : reviewWatches_) reviewNoticeBox_->addWidget(new ReviewConflictNotice(model_, watch));
    reviewNoticeBox_->setContentsMargins(10, 0, 10, reviewWatches_.empty() ? 0 : 8);
}

// Reads the notices back from the layout, top to bottom, so no second list has to be kept in step
// with it.
std::vector<ReviewConflictNotice*> ChangesCard::reviewNotices() const {
    std::vector<ReviewConflictNotice*> out;
    for (int i = 0; i < reviewNoticeBox_->count(); ++i)
        if (auto* n = qobject_cast<ReviewConflictNotice*>(reviewNoticeBox_->itemAt(i)->widget())) out.push_back(n);
    return out;
}

void ChangesCard::refreshPlaceholder(bool anyFiles) {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    PlaceholderKind kind = PlaceholderKind::none;
    if (!anyFiles) {
        // Nothing changed at all (not merely nothing matching): the day's wrap-up stands here,
        // unless it is already shown beside the card.
        const bool clean = model_.settings.fileSearch.get().empty() && snapshot && snapshot->files.empty();
        // Any search text rules out the clean state: with no changed files, an empty search gives
        // the wrap-up or its short hint, while typing "x" gives the no-match text.
        if (!clean) kind = PlaceholderKind::noMatch;
        else kind = showsReviewEntry(model_.changes.content, model_.settings.paneLayout) ? PlaceholderKind::clean : PlaceholderKind::done;
    }
    // Keeps the placeholder already standing, so a refresh that leaves the kind alone does not
    // recreate it.
    if (kind == placeholderKind_) return;
    placeholderKind_ = kind;
    delete placeholder_;
    placeholder_ = nullptr;
    if (kind == PlaceholderKind::noMatch)
        placeholder_ = new EmptyStateView("magnifyingglass", QString::fromUtf8("没有匹配的改动"),
                                          QString::fromUtf8("换个关键词，或清空搜索。"));
    else if (kind == PlaceholderKind::clean)
        placeholder_ = new EmptyStateView("checkmark.circle", QString::fromUtf8("没有改动"),
                                          QString::fromUtf8("今天的收尾情况在右边。"));
    else if (kind == PlaceholderKind::done)
        placeholder_ = new DoneState(model_);
    if (placeholder_) placeholderBox_->addWidget(placeholder_);
}

// Jumps to the layout without the spring, but still emits the signal if the layout changes.
void ChangesCard::setGroupByFolder(bool grouped) { switchLayout(grouped, false); }

// An unchanged value returns before the signal, so a listener that hands the same value back to
// setGroupByFolder() does not start a loop. grouped_ is set before refresh(), which takes the
// button's symbol and help from it, and the signal comes last so that listeners find the card
// already updated.
void ChangesCard::switchLayout(bool grouped, bool animated) {
    if (grouped == grouped_) return;
    grouped_ = grouped;
    list_->setGrouped(grouped, animated);
    refresh();
    emit groupByFolderChanged(grouped);
}

bool ChangesCard::groupByFolder() const { return grouped_; }

// The card colour of the theme this card is shown under, read when painting so a theme change or
// a subtree with its own theme (the dark rail themes) shows at once.
void ChangesCard::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), themeEnvironment(this).color(ThemeToken::card));
}

} // namespace tovak
