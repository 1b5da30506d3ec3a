/*
 * Shows the review page and turns keys, clicks and jumps into review operations on the model. The
 * page data gives a flat list of stops that depends on which files are folded, and `cursor_` is an
 * index into that list, so code that folds or reloads has to place it again. Operations change the
 * model, the ModelObserver answers with refresh(), and refresh() hands page, comments, selection
 * and cursor to the diff list before it updates the bars around it. `ownScroll_` is raised while
 * the page scrolls the list itself, so that this isn't taken for the user reading on.
 */
#include "Tovak/review/views/AllChangesView.h"

#include "Tovak/changes/ChangeSelection.h"
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/changes/Staging.h"
#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/DiffVersionKey.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/review/AllChangesNavigator.h"
#include "Tovak/review/LineKeyWarmer.h"
#include "Tovak/review/ReviewActions.h"
#include "Tovak/review/ReviewFileHeader.h"
#include "Tovak/review/ReviewPage.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/review/SeenMarking.h"
#include "Tovak/review/views/DoneState.h"
#include "Tovak/review/views/ReviewCommentViews.h"
#include "Tovak/review/views/ReviewFileHeaders.h"
#include "Tovak/review/views/ReviewMarkerRail.h"
#include "Tovak/review/views/TurnOnlyDiff.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemeProgressBar.h"
#include "Tovak/theme/views/ThemeScope.h"

#include "TovakCore/base/Uuid.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tovak {

// The list's own buttons act on the review page's selection and the review's operations.
class AllChangesView::Actions : public DiffActions {
public:
    explicit Actions(TovakModel& model) : model_(model) {}
    void toggleLine(std::int64_t lineID, const FileDiff& diff) override { changes::toggleReviewLine(model_, lineID, diff); }
    // No line set is passed even when lines are selected; applySelection is the call that reads
    // the selection.
    void applyHunk(const DiffHunk& hunk, const FileDiff& diff) override { changes::applyHunk(model_, hunk, diff, std::nullopt); }
    void applySelection(const DiffHunk& hunk, const FileDiff& diff) override {
        // An empty selection becomes no line set, which makes the call the same as applyHunk's
        // instead of a request for zero lines.
        auto lines = review::selectedLineIDs(model_, hunk, diff);
        changes::applyHunk(model_, hunk, diff, lines.empty() ? std::nullopt : std::optional(lines));
    }
    void stageFile(const FileChange& file) override { changes::stageFile(model_, file); }
    void unstageFile(const FileChange& file) override { changes::unstageFile(model_, file); }
    void editFile(const std::string& path) override { model_.editPath(path); }
    void comment(const std::string& text, const DiffHunk& hunk, const FileDiff& diff) override {
        changes::addReviewComment(model_, text, hunk, diff);
    }
    void deleteComment(const std::string& commentID) override { changes::deleteReviewComment(model_, commentID); }

private:
    TovakModel& model_;
};

namespace {

// The font is worked out from the theme at the moment of the call. Unlike the colours in
// `tinted_`, refresh() does not set it again.
QFont themed(const QWidget* w, double points, QFont::Weight weight = QFont::Normal) {
    return ThemeFonts::font(themeEnvironment(w).style(), points, weight);
}

// Both text roles are set so that one helper serves labels, which draw with WindowText, and
// buttons, which draw with ButtonText.
void tint(QWidget* w, ThemeToken token) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, themeEnvironment(w).color(token));
    p.setColor(QPalette::ButtonText, themeEnvironment(w).color(token));
    w->setPalette(p);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

QToolButton* iconButton(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // A click must not take the focus away from the page, or the page's single-key commands would
    // stop until it is focused again.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Takes what follows the last slash: "src/a.cpp" gives "a.cpp". A path without a slash comes back
// whole.
std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// `actions_` is made in the initializer list because the diff list built further down takes a
// reference to it. The widgets come first and the observer last, since refresh() touches nearly
// all of them.
AllChangesView::AllChangesView(TovakModel& model, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::make_unique<Actions>(model)) {
    setObjectName(QStringLiteral("all-changes"));
    // The page itself holds the keyboard focus and handles the keys in keyPressEvent; its buttons
    // and the list are set to refuse focus for that reason.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Progress header: figures, search, layout, undo; then the decisions or the done row.
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("review-progress-header"));
    header_->setAutoFillBackground(true);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(12, 8, 12, 8);
    headerColumn->setSpacing(8);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(10);
    bar_ = new ThemeProgressBar(90, header_);
    progress_ = new QLabel(header_);
    progress_->setObjectName(QStringLiteral("review-progress"));
    progress_->setFont(themed(this, 10, QFont::Medium));
    auto* find = iconButton(QStringLiteral("🔍"), QStringLiteral("查找差异（Ctrl+F）"), header_);
    find->setObjectName(QStringLiteral("review-open-search"));
    connect(find, &QToolButton::clicked, this, [this] { openSearch(); });
    undo_ = new QPushButton(QStringLiteral("↶ 撤销"), header_);
    undo_->setFocusPolicy(Qt::NoFocus);
    connect(undo_, &QPushButton::clicked, this, [this] {
        // The label is read before the undo, because the undo may change it. With nothing to undo,
        // the tour step isn't counted as done.
        if (model_.review.undoLabel.get()) model_.peers().completeTourStep(model_, "undo");
        review::undoOrRedo(model_, true);
    });
    progressRow->addWidget(bar_);
    progressRow->addWidget(progress_);
    progressRow->addStretch(1);
    progressRow->addWidget(find);
    progressRow->addWidget(undo_);
    headerColumn->addLayout(progressRow);

    decisionRow_ = new QWidget(header_);
    auto* decisions = new QHBoxLayout(decisionRow_);
    decisions->setContentsMargins(0, 0, 0, 0);
    decisions->setSpacing(10);
    acceptButton_ = new QPushButton(decisionRow_);
    acceptButton_->setObjectName(QStringLiteral("review-accept"));
    rejectButton_ = new QPushButton(decisionRow_);
    rejectButton_->setObjectName(QStringLiteral("review-reject"));
    for (QPushButton* b : {acceptButton_, rejectButton_}) b->setFocusPolicy(Qt::NoFocus);
    connect(acceptButton_, &QPushButton::clicked, this, [this] {
        acceptCurrent();
        setFocus();
    });
    connect(rejectButton_, &QPushButton::clicked, this, [this] {
        rejectCurrent();
        setFocus();
    });
    decisions->addWidget(acceptButton_);
    decisions->addWidget(rejectButton_);
    decisions->addStretch(1);
    headerColumn->addWidget(decisionRow_);

    doneRow_ = new QWidget(header_);
    auto* doneRow = new QHBoxLayout(doneRow_);
    doneRow->setContentsMargins(0, 0, 0, 0);
    doneRow->setSpacing(10);
    auto* seenAll = new QLabel(QStringLiteral("👁 人工已看完"), doneRow_);
    // Widgets put into `tinted_` get their colour from refresh(), so no colour is set at this
    // point.
    tinted_.emplace_back(seenAll, ThemeToken::secondaryText);
    stagedCount_ = new QLabel(doneRow_);
    auto* prepare = new QPushButton(QStringLiteral("准备提交…"), doneRow_);
    prepare->setObjectName(QStringLiteral("review-prepare-commit"));
    prepare->setFocusPolicy(Qt::NoFocus);
    connect(prepare, &QPushButton::clicked, this, [this] { model_.commit.showCommitComposer = true; });
    for (QWidget* w : {static_cast<QWidget*>(seenAll), static_cast<QWidget*>(stagedCount_)}) w->setFont(themed(this, 12));
    doneRow->addWidget(seenAll);
    doneRow->addWidget(stagedCount_);
    doneRow->addStretch(1);
    doneRow->addWidget(prepare);
    headerColumn->addWidget(doneRow_);
    commitNote_ = new QLabel(header_);
    commitNote_->setFont(themed(this, 10, QFont::Medium));
    tinted_.emplace_back(commitNote_, ThemeToken::added);
    headerColumn->addWidget(commitNote_);
    column->addWidget(header_);

    // Search bar.
    searchBar_ = new QWidget(this);
    searchBar_->setObjectName(QStringLiteral("review-search-bar"));
    auto* searchRow = new QHBoxLayout(searchBar_);
    searchRow->setContentsMargins(12, 6, 12, 6);
    searchRow->setSpacing(8);
    searchField_ = new QLineEdit(searchBar_);
    searchField_->setObjectName(QStringLiteral("review-diff-search"));
    searchField_->setPlaceholderText(QStringLiteral("在当前改动中查找…"));
    searchField_->installEventFilter(this);
    searchCount_ = new QLabel(searchBar_);
    tinted_.emplace_back(searchCount_, ThemeToken::secondaryText);
    auto* up = iconButton(QStringLiteral("▲"), QStringLiteral("上一项（Shift+⏎）"), searchBar_);
    auto* down = iconButton(QStringLiteral("▼"), QStringLiteral("下一项（⏎）"), searchBar_);
    auto* close = iconButton(QStringLiteral("✕"), QStringLiteral("关闭查找（Esc）"), searchBar_);
    connect(up, &QToolButton::clicked, this, [this] { stepSearch(false); });
    connect(down, &QToolButton::clicked, this, [this] { stepSearch(true); });
    connect(close, &QToolButton::clicked, this, [this] { closeSearch(); });
    // Typing starts the count again at the first hit. The index is reset before the query is
    // applied, because applying it also rewrites the "1 / n" label from that index.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchQuery_ = text.toStdString();
        searchIndex_ = 0;
        applySearchQuery();
    });
    searchRow->addWidget(new QLabel(QStringLiteral("🔍"), searchBar_));
    searchRow->addWidget(searchField_, 1);
    searchRow->addWidget(searchCount_);
    searchRow->addWidget(up);
    searchRow->addWidget(down);
    searchRow->addWidget(close);
    searchBar_->hide();
    column->addWidget(searchBar_);

    // Top bar: the turn filter, the counts and the key hints.
    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("review-top-bar"));
    auto* topColumn = new QVBoxLayout(topBar_);
    topColumn->setContentsMargins(12, 8, 12, 8);
    topColumn->setSpacing(4);
    auto* turnRow = new QHBoxLayout;
    turnRow->setSpacing(8);
    turnMenu_ = new QToolButton(topBar_);
    turnMenu_->setObjectName(QStringLiteral("review-turn-menu"));
    turnMenu_->setPopupMode(QToolButton::InstantPopup);
    turnMenu_->setAutoRaise(true);
    turnMenu_->setFocusPolicy(Qt::NoFocus);
    turnMenu_->setToolTip(QStringLiteral("只看某一轮 AI 改过的文件，收下、丢弃照常"));
    turnMenu_->setFont(themed(this, 11, QFont::Medium));
    // The menu starts empty; refreshTopBar fills it again from the model's batches on each
    // refresh.
    turnMenu_->setMenu(new QMenu(turnMenu_));
    undoTurn_ = new QPushButton(QStringLiteral("撤回这一轮"), topBar_);
    showAll_ = new QPushButton(QStringLiteral("显示全部"), topBar_);
    for (QPushButton* b : {undoTurn_, showAll_}) b->setFocusPolicy(Qt::NoFocus);
    connect(showAll_, &QPushButton::clicked, this, [this] { model_.review.turnFilter = std::nullopt; });
    connect(undoTurn_, &QPushButton::clicked, this, [this] {
        // `undoTurn` is a callback that may be unset. refreshTopBar hides the button in that case,
        // and this test covers the call itself. The id is taken from the filter at click time
        // rather than from when the button was built.
        if (const OptionalText& id = model_.review.turnFilter; id && undoTurn) undoTurn(*id);
    });
    turnRow->addWidget(turnMenu_);
    turnRow->addStretch(1);
    turnRow->addWidget(undoTurn_);
    turnRow->addWidget(showAll_);
    topColumn->addLayout(turnRow);
    turnLine_ = new QLabel(topBar_);
    turnLine_->setWordWrap(true);
    tinted_.emplace_back(turnLine_, ThemeToken::secondaryText);
    topColumn->addWidget(turnLine_);
    auto* countRow = new QHBoxLayout;
    counts_ = new QLabel(topBar_);
    counts_->setFont(themed(this, 11, QFont::Medium));
    auto* hints = new QToolButton(topBar_);
    hints->setText(QStringLiteral("⌨ 操作提示"));
    hints->setAutoRaise(true);
    hints->setFocusPolicy(Qt::NoFocus);
    hints->setPopupMode(QToolButton::InstantPopup);
    auto* hintMenu = new QMenu(hints);
    for (const char* line : {"空格：下一处 · Ctrl+Alt+Z：撤销 Git 操作", "j / k：上下一处", ". / ,：上下一个文件",
                             "s：暂存 · u：标记未看 · c：评论", "f：折叠 · e：编辑 · 方框：选行"})
        hintMenu->addAction(QString::fromUtf8(line));
    hints->setMenu(hintMenu);
    countRow->addWidget(counts_);
    countRow->addStretch(1);
    countRow->addWidget(hints);
    topColumn->addLayout(countRow);
    column->addWidget(topBar_);

    // Body: the list with its rail, the empty text, or the done panel.
    body_ = new QStackedWidget(this);
    listPage_ = new QWidget(body_);
    auto* listRow = new QHBoxLayout(listPage_);
    listRow->setContentsMargins(0, 0, 0, 0);
    listRow->setSpacing(0);
    // The list reports its own buttons through `*actions_`, so that object has to live as long as
    // the list can call it.
    list_ = new DiffListView(*actions_, listPage_);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setReadOnly(false);
    list_->setQuietHunkActions(true);
    list_->setClock(&model_.clock());
    rail_ = new ReviewMarkerRail([this](const ReviewMarker::Destination& d) { selectMarker(d); }, listPage_);
    listRow->addWidget(list_, 1);
    listRow->addWidget(rail_);
    empty_ = new QLabel(body_);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setContentsMargins(0, 20, 0, 20);
    tinted_.emplace_back(empty_, ThemeToken::secondaryText);
    done_ = new DoneState(model_, body_);
    body_->addWidget(listPage_);
    body_->addWidget(empty_);
    body_->addWidget(done_);
    column->addWidget(body_, 1);
    // The host's callbacks are given by position, so their order here must follow Host's own. They
    // read the page's state at the moment of the call instead of holding copies, so folds, the
    // cursor and the turn filter need no separate hand-over, just an update of the headers.
    headers_ = new ReviewFileHeaders(
        *list_, ReviewFileHeaders::Host{
                    [this] { return currentStop(); }, [this](const std::string& key) { return collapsed_.count(key) > 0; },
                    [](const FileDiff& diff) { return ReviewRiskRules::shared().risk(diff); },
                    [this](const FileDiff& diff) {
                        return callImpacts_ ? review::impactChips(*callImpacts_, diff) : std::vector<review::ImpactChip>{};
                    },
                    [this](const FileDiff& diff) {
                        const OptionalText& turn = model_.review.turnFilter;
                        // Without a filter or without the callback no file is marked as edited by
                        // a later turn. The filter may also hold an id that no loaded batch has,
                        // and then the callback isn't asked either.
                        if (!turn || !laterTurnEdited) return false;
                        const auto& batches = model_.review.aiBatches.get();
                        const bool known = std::any_of(batches.begin(), batches.end(), [&](const AIBatch& b) { return b.id == *turn; });
                        return known && laterTurnEdited(diff.file().path, *turn);
                    },
                    [this](const std::string& key) {
                        toggleFold(key);
                        setFocus();
                    },
                    [this](const FileDiff& diff, QPoint at) {
                        // popup() returns at once, so a menu owned by this function would be
                        // destroyed while still opening. Ownership is released and the menu
                        // deletes itself when it closes.
                        QMenu* menu = fileActions(diff).release();
                        menu->setAttribute(Qt::WA_DeleteOnClose);
                        menu->popup(at);
                    },
                    [this](const std::optional<std::string>& left, const std::optional<std::string>& reached) {
                        readingLineMoved(left, reached);
                    },
                    [this](const std::string& key) { toggleFold(key); },
                    [this](const FileDiff& diff) -> std::optional<bool> {
                        // No value means there is no turn to compare with, which differs from
                        // false: there the switch exists and is off.
                        if (!selectedTurn()) return std::nullopt;
                        return turnOnly_.count(fileKey(diff)) > 0;
                    },
                    [this](const std::string& key) { toggleTurnOnly(key); }});
    // Runs for the user's scrolling and the page's own alike. The place of the current stop and
    // the comparison views must follow both; the flag passed to the headers tells them which of
    // the two it was.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        updatePlace();
        placeTurnOnly();
        headers_->trackReadingLine(!ownScroll_);
    });

    // Bottom overlay over the list.
    overlay_ = new QWidget(this);
    auto* overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->setContentsMargins(0, 0, 0, 0);
    overlayColumn->setSpacing(8);
    toast_ = new QLabel(overlay_);
    toast_->setObjectName(QStringLiteral("review-accept-toast"));
    chip_ = new QPushButton(QStringLiteral("回到当前处"), overlay_);
    chip_->setObjectName(QStringLiteral("review-back-to-current"));
    chip_->setToolTip(QStringLiteral("⏎ / ⌫ 作用在当前处上，它不在视野里时先回到它"));
    chip_->setFocusPolicy(Qt::NoFocus);
    connect(chip_, &QPushButton::clicked, this, [this] { revealCurrent(); });
    rejectRow_ = new QWidget(overlay_);
    auto* rejectRow = new QHBoxLayout(rejectRow_);
    rejectRow->setContentsMargins(12, 6, 12, 6);
    rejectRow->setSpacing(6);
    reasonButton_ = new QPushButton(rejectRow_);
    reasonButton_->setObjectName(QStringLiteral("review-reject-reason"));
    reasonButton_->setFlat(true);
    reasonButton_->setFocusPolicy(Qt::NoFocus);
    connect(reasonButton_, &QPushButton::clicked, this, [this] { startReason(); });
    reasonField_ = new QLineEdit(rejectRow_);
    reasonField_->setObjectName(QStringLiteral("review-reason-field"));
    reasonField_->setPlaceholderText(QStringLiteral("为什么不要？会告诉 agent，也用来提议规则"));
    reasonField_->setFixedWidth(300);
    reasonField_->installEventFilter(this);
    reasonField_->hide();
    rejectRow->addWidget(reasonButton_);
    rejectRow->addWidget(reasonField_);
    overlayColumn->addWidget(toast_, 0, Qt::AlignHCenter);
    overlayColumn->addWidget(rejectRow_, 0, Qt::AlignHCenter);
    overlayColumn->addWidget(chip_, 0, Qt::AlignHCenter);
    // The three parts come and go with a short spring (a fade under reduce motion).
    for (QWidget* part : {static_cast<QWidget*>(toast_), rejectRow_, static_cast<QWidget*>(chip_)}) {
        // The part takes ownership of the effect, and the fade drives its opacity between 0 and 1.
        auto* effect = new QGraphicsOpacityEffect(part);
        part->setGraphicsEffect(effect);
        part->hide();
        MotionAnimation* fade =
            MotionAnimation::fading(this, Motion::spring(0.2, 1), [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
        // The fade starts at 0 so that the first appearance runs from invisible; setPresent also
        // reads this value to tell a part that was never shown from one that has to fade out.
        fade->jumpTo(0.0);
        presence_[part] = fade;
    }

    // The page's keys, hashed off the main thread; once they are in, the progress index is built
    // then rather than at the first seen mark.
    auto* warmer = new review::LineKeyWarmer(model_, this);
    connect(warmer, &review::LineKeyWarmer::keyed, this, [this] {
        if (page_) review::preparePageProgress(model_, *page_);
    });
    // A value that refresh() or its helpers read belongs in this list. Left out, a change of that
    // value alone would not show until some other listed property triggers a refresh.
    observer_ = new ModelObserver(model_,
                                  {PropertyId::allChanges, PropertyId::allChangesRevision, PropertyId::reviewLedgerRevision,
                                   PropertyId::turnFilter, PropertyId::aiBatches, PropertyId::busy, PropertyId::undoLabel,
                                   PropertyId::lastAccept, PropertyId::lastReject, PropertyId::lastCommit, PropertyId::allChangesLoading,
                                   PropertyId::snapshot, PropertyId::diffLayout, PropertyId::allChangesSelection,
                                   PropertyId::reviewFileJump, PropertyId::reviewComments, PropertyId::reviewBrowsingFileKey,
                                   PropertyId::reviewCommentsRevision, PropertyId::repositoryURL},
                                  [this] { refresh(); }, this);
    // The first fill sets `page_`, chooses the default folds and starts the background plans
    // without waiting for a model change.
    refresh();
}

// The background loop looks at its stop token between files, so after a cancel it ends with the
// file it is working on.
AllChangesView::~AllChangesView() {
    if (planTask_) planTask_->cancel();
}

// Loads the page on first use and asks it for the stops under the present folds. The reference
// belongs to the page: after setFolded or a new `page_` it has to be fetched again, which is why
// the callers that fold call stops() afterwards.
const std::vector<AllChangesStop>& AllChangesView::stops() {
    if (!page_) page_ = review::reviewPage(model_);
    return page_->navigation(collapsed_);
}

// Returns a copy, so the stop can be compared with a later list. A cursor outside the list,
// including the case of an empty page, gives no value instead of an out-of-range read.
std::optional<AllChangesStop> AllChangesView::currentStop() {
    const auto& all = stops();
    if (cursor_ < 0 || cursor_ >= static_cast<std::int64_t>(all.size())) return std::nullopt;
    return all[cursor_];
}

// The pointer leads into `page_` and is valid while that page is held. Callers that start an
// operation copy the diff first. A stop whose file has left the page gives null.
const FileDiff* AllChangesView::diffFor(const std::optional<AllChangesStop>& stop) {
    if (!stop || !page_) return nullptr;
    auto it = page_->byKey().find(stop->fileKey);
    return it == page_->byKey().end() ? nullptr : it->second;
}

// Null covers both a file stop, which has no hunk id, and an id the diff doesn't contain; accept,
// reject and seen marking then act on the whole file. The result points into the diff passed in,
// so passing a copy ties the hunk to that copy's life.
const DiffHunk* AllChangesView::hunkOf(const FileDiff& diff, const std::optional<std::string>& id) const {
    if (!id) return nullptr;
    for (const DiffHunk& h : diff.hunks())
        if (h.id == *id) return &h;
    return nullptr;
}

// Turns an empty selection into no value, which the hunk operations receive in place of a line
// set.
std::optional<std::set<std::int64_t>> AllChangesView::selectedLines(const FileDiff& diff, const DiffHunk& hunk) const {
    auto lines = review::selectedLineIDs(model_, hunk, diff);
    if (lines.empty()) return std::nullopt;
    return lines;
}

// A stop whose file is no longer on the page counts as seen, so the search for the next unseen
// stop passes over it. Hunk stops are looked up per file and hunk, while a folded file's single
// stop depends on the file as a whole being seen.
bool AllChangesView::isSeen(const AllChangesStop& stop) {
    if (!page_ || !page_->byKey().count(stop.fileKey)) return true;
    const auto& progress = review::pageProgress(model_, *page_);
    if (stop.hunkID) {
        auto it = progress.seenHunks.find(stop.fileKey);
        return it != progress.seenHunks.end() && it->second.count(*stop.hunkID);
    }
    return progress.seenFiles.count(stop.fileKey) > 0;
}

// The file being read decides first: if it is another file, the stop is away, and if it is the
// stop's own file, it is not, even when the hunk itself is scrolled out. Without a browsed file
// the last measured `place_` decides, and then just for hunk stops, because updatePlace doesn't
// measure file stops.
bool AllChangesView::isCurrentStopAway() {
    const auto stop = currentStop();
    if (!stop) return false;
    if (const OptionalText& browsing = model_.review.reviewBrowsingFileKey; browsing) return *browsing != stop->fileKey;
    return place_ != Place::visible && stop->hunkID.has_value();
}

// The common way to move the current stop: it marks the hunk, scrolls to it and updates header and
// overlay. The index isn't clamped here; callers pass one taken from the present list, and an
// index outside it simply leaves no current stop.
void AllChangesView::setCursor(std::int64_t cursor) {
    const bool moved = cursor != cursor_;
    cursor_ = cursor;
    place_ = Place::visible;
    model_.review.reviewBrowsingFileKey = std::nullopt;
    const auto stop = currentStop();
    // The list names a hunk as file key, "#" and hunk id. A file stop has no such name, so the
    // previous mark is taken away.
    list_->setCurrentHunk(stop && stop->hunkID ? std::optional(stop->fileKey + "#" + *stop->hunkID) : std::nullopt);
    scrollToCurrent();
    // The model's selected file follows real moves. Setting the same index again, as toggling a
    // fold can do, scrolls and redraws without selecting the file anew.
    if (moved)
        if (const FileDiff* diff = diffFor(stop)) changes::selectReviewFile(model_, *diff);
    refreshHeader();
    refreshOverlay();
}

// Finds the layout block a stop is anchored to: the hunk's own anchor, or the file's when the stop
// has no hunk. No value means the layout has no such anchor, and callers then leave the scroll
// position alone.
std::optional<size_t> AllChangesView::blockOf(const AllChangesStop& stop) {
    // Its file and all above it laid out from their plans, so the block stands where it is drawn.
    list_->planThroughFile(stop.fileKey);
    return list_->listLayout().anchorBlock(stop.hunkID ? stop.fileKey + "#" + *stop.hunkID : stop.fileKey);
}

void AllChangesView::scrollToCurrent() {
    const auto stop = currentStop();
    if (!stop) return;
    const auto block = blockOf(*stop);
    if (!block) return;
    const double top = list_->listLayout().top(*block);
    // The old flag is kept and put back instead of being set to false, because this can run inside
    // a caller that has already raised it, such as a jump taken during refresh().
    const bool outerScroll = std::exchange(ownScroll_, true);
    // A hunk lands a fifth of the view below the top, so some lines before it stay visible: with
    // its block at 1000 and a view of 800 the list scrolls to 840. For a block at 100 the sum is
    // negative and becomes 0. A file stop goes exactly to the top.
    list_->scrollToContentY(stop->hunkID ? std::max(0.0, top - 0.2 * list_->viewport()->height()) : top);
    ownScroll_ = outerScroll;
    // Set by hand because the scroll bar sends no signal when its value stays the same.
    place_ = Place::visible;
}

void AllChangesView::revealCurrent() {
    // The current stop comes back into view: it is what the user reads now, whatever file the
    // reading line passes on the way.
    model_.review.reviewBrowsingFileKey = std::nullopt;
    scrollToCurrent();
    setFocus();
}

// At most one of the two writes happens per call, since the first needs `reached` empty and the
// second needs it set. The comparisons avoid writing an unchanged value to an observed property. A
// file that was left clears the key only if it is still the one recorded, so a late report doesn't
// wipe a newer file.
void AllChangesView::readingLineMoved(const std::optional<std::string>& left, const std::optional<std::string>& reached) {
    const OptionalText& browsing = model_.review.reviewBrowsingFileKey;
    if (left && browsing == left && !reached) model_.review.reviewBrowsingFileKey = std::nullopt;
    if (reached && browsing != reached) model_.review.reviewBrowsingFileKey = reached;
}

void AllChangesView::updatePlace() {
    const auto stop = currentStop();
    if (!stop || !stop->hunkID) return;
    const auto block = blockOf(*stop);
    if (!block) return;
    const DiffListLayout& layout = list_->listLayout();
    const double top = list_->contentScroll(), bottom = top + list_->viewport()->height();
    const double at = layout.top(*block);
    // The stop's anchor block is measured, not the full length of its hunk. For a view from 500 to
    // 900, a block at 460 with height 40 ends at 500 and is above, one at 900 is below, and one at
    // 899 still counts as visible.
    const Place place = at + layout.blocks()[*block].height <= top ? Place::above : at >= bottom ? Place::below : Place::visible;
    // This runs for each scroll step, so the overlay is refreshed just when the place changes.
    if (place != place_) {
        place_ = place;
        refreshOverlay();
    }
}

void AllChangesView::advanceToNextUnseen() {
    if (model_.project.busy) {
        // While an operation runs, the stops are about to be replaced, so a move now would use old
        // indices. refresh() picks up this flag once the project is idle and the page has finished
        // loading.
        advanceAfterReload_ = true;
        return;
    }
    const auto& all = stops();
    // When no unseen stop is found the cursor stays where it is, without a beep; the space key
    // gives that signal itself.
    if (auto next = review::nextUnseenStop(all, cursor_, true, [this](const AllChangesStop& s) { return isSeen(s); }))
        setCursor(*next);
}

// Titles depend on the number of selected lines in the current hunk. A file stop passes no hunk
// and 0 lines. Without a diff both labels are empty, which hides the decision row and makes
// rejectCurrent return early.
std::pair<std::optional<std::string>, std::optional<std::string>> AllChangesView::decisionLabels() {
    const auto stop = currentStop();
    const FileDiff* diff = diffFor(stop);
    if (!diff) return {};
    const DiffHunk* hunk = hunkOf(*diff, stop->hunkID);
    const std::int64_t selected = hunk ? static_cast<std::int64_t>(review::selectedLineIDs(model_, *hunk, *diff).size()) : 0;
    auto titles = review::actionTitles(*diff, hunk, selected);
    return {titles.accept, titles.discard};
}

void AllChangesView::acceptCurrent() {
    // When the stop is out of view the first press just brings it back, so nothing is accepted
    // that the user isn't looking at. The second press acts.
    if (isCurrentStopAway()) return revealCurrent();
    const auto stop = currentStop();
    const FileDiff* diff = diffFor(stop);
    if (!diff || model_.project.busy) return;
    const FileDiff copy = *diff;  // the page may be replaced while the action starts
    // The hunk is looked up in the copy, so its pointer stays valid even if the operation replaces
    // the page.
    if (const DiffHunk* hunk = hunkOf(copy, stop->hunkID)) review::acceptSelectedLines(model_, copy, *hunk);
    else review::acceptFile(model_, copy);
    // If the operation has made the project busy by now, this merely leaves the flag for the
    // refresh that follows; otherwise the cursor moves at once.
    advanceToNextUnseen();
}

void AllChangesView::rejectCurrent() {
    if (isCurrentStopAway()) return revealCurrent();
    // A change that has no discard title can't be rejected, and the key then does nothing. This
    // keeps the key in line with the button, which is hidden in the same case.
    auto labels = decisionLabels();
    if (!labels.first || !labels.second) return;
    const auto stop = currentStop();
    const FileDiff* diff = diffFor(stop);
    if (!diff || model_.project.busy) return;
    const FileDiff copy = *diff;
    // The operation may call back after the page has been destroyed, so the callback holds a
    // guarded pointer in place of `this`.
    QPointer<AllChangesView> self(this);
    // The decision itself sets `lastReject`, at its own time: a reason written later is joined to
    // the decision by that time, so the page must not stamp a fresh one here.
    auto then = [self] {
        if (self) self->advanceToNextUnseen();
    };
    if (const DiffHunk* hunk = hunkOf(copy, stop->hunkID)) {
        const auto lines = selectedLines(copy, *hunk);
        // Staged and unstaged hunks go to different operations. Both get the selected lines as
        // they were when the key was pressed, and both receive `then`, so the cursor moves on when
        // the operation reports back and not straight after the call as in acceptCurrent.
        if (copy.area() == ChangeArea::staged) review::rejectChange(model_, copy, *hunk, lines, then);
        else review::confirmDiscardHunk(model_, copy, *hunk, lines, then);
    } else {
        review::rejectFile(model_, copy, then);
    }
}

// Every change of `collapsed_` goes through here, so the list, the comparison views and the
// headers see the same folds. The cursor isn't touched: folding changes the number of stops, and
// the caller has to decide which one is current afterwards.
void AllChangesView::setFolded(std::set<std::string> collapsed) {
    collapsed_ = std::move(collapsed);
    const bool outerScroll = std::exchange(ownScroll_, true);
    list_->setFoldedFiles(collapsed_);
    refreshTurnOnly();
    ownScroll_ = outerScroll;
    headers_->update();
}

// Returns a copy of the batch the filter names, or no value when no filter is set or no loaded
// batch has that id.
std::optional<AIBatch> AllChangesView::selectedTurn() const {
    const OptionalText& turn = model_.review.turnFilter;
    if (!turn) return std::nullopt;
    for (const AIBatch& b : model_.review.aiBatches.get())
        if (b.id == *turn) return b;
    return std::nullopt;
}

void AllChangesView::toggleTurnOnly(const std::string& key) {
    // erase() returns how many keys it removed, so 0 means the switch was off and the key is
    // added.
    if (!turnOnly_.erase(key)) turnOnly_.insert(key);
    refreshTurnOnly();
    headers_->update();
}

TurnOnlyDiff* AllChangesView::turnOnlyView(const std::string& key) const {
    auto it = turnOnlyViews_.find(key);
    return it == turnOnlyViews_.end() ? nullptr : it->second;
}

// A comparison stands above its file's hunks while a turn is shown, the file is on the page and
// unfolded, and its switch is on; the list leaves it room of its height.
void AllChangesView::refreshTurnOnly() {
    const auto turn = selectedTurn();
    std::map<std::string, const FileDiff*> shown;
    if (turn && page_) {
        // Keys of folded or missing files stay in `turnOnly_` and are merely not shown, so a
        // comparison returns when its file is unfolded or comes back to the page.
        for (const std::string& key : turnOnly_) {
            auto it = page_->byKey().find(key);
            if (it != page_->byKey().end() && !collapsed_.count(key)) shown.emplace(key, it->second);
        }
    }
    for (auto it = turnOnlyViews_.begin(); it != turnOnlyViews_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // Deletion is put off because this function can be running inside the view's own
        // heightChanged signal. Hiding it now keeps it from being drawn until then.
        it->second->deleteLater();
        it->second->hide();
        it = turnOnlyViews_.erase(it);
    }
    std::map<std::string, double> insets;
    for (const auto& [key, diff] : shown) {
        // The map adds a null pointer for a new key, and the reference lets the new view be stored
        // in that same entry.
        TurnOnlyDiff*& view = turnOnlyViews_[key];
        if (!view) {
            view = new TurnOnlyDiff(model_, list_->viewport());
            connect(view, &TurnOnlyDiff::heightChanged, this, [this] { refreshTurnOnly(); });
            view->show();
        }
        view->restyle();
        view->setFixedWidth(list_->viewport()->width());
        // The width and the content are set before the height is read as the inset. When the
        // view's height changes later, its heightChanged signal brings the code here again to give
        // the list the new room.
        view->load(turn->id, diff->file().path, list_->unified());
        insets[key] = view->sizeHint().height();
    }
    // Changing the insets can shift the content and move the scroll bar, which must not be
    // reported as the user reading on.
    const bool outerScroll = std::exchange(ownScroll_, true);
    list_->setInsets(std::move(insets));
    ownScroll_ = outerScroll;
    placeTurnOnly();
}

void AllChangesView::placeTurnOnly() {
    for (const auto& [key, view] : turnOnlyViews_) {
        const auto at = list_->insetRect(key);
        // A file that has no inset rectangle in the list gets its view hidden. Otherwise the
        // rectangle is rounded outward to whole pixels.
        view->setVisible(at.has_value());
        if (at) view->setGeometry(at->toAlignedRect());
    }
    // The headers are raised last so that the comparison views don't cover them.
    headers_->raise();
}

// Folds files that qualify by default, once per file key. The insert stands first in the condition
// because it both records the key and tells whether it was new: a file folded on the first page
// and then opened by the user is already recorded, so the next reload leaves it open.
void AllChangesView::applyDefaultFolds() {
    if (!page_) return;
    std::set<std::string> collapsed = collapsed_;
    for (size_t i = 0; i < page_->diffs.size(); ++i)
        if (foldDecided_.insert(page_->keys[i]).second && review::foldsByDefault(page_->diffs[i])) collapsed.insert(page_->keys[i]);
    if (collapsed != collapsed_) setFolded(std::move(collapsed));
}

// Folding turns a file's hunk stops into one, so old indices no longer fit. The cursor goes to the
// file's first stop in the new list; with no stop for that key it keeps its index.
void AllChangesView::toggleFold(const std::string& key) {
    std::set<std::string> collapsed = collapsed_;
    if (!collapsed.erase(key)) collapsed.insert(key);
    setFolded(std::move(collapsed));
    const auto& all = stops();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].fileKey == key) return setCursor(static_cast<std::int64_t>(i));
}

void AllChangesView::stageCurrent() {
    if (isCurrentStopAway()) return revealCurrent();
    const auto stop = currentStop();
    const FileDiff* diff = diffFor(stop);
    if (!diff || model_.project.busy) return;
    const FileDiff copy = *diff;
    const DiffHunk* hunk = hunkOf(copy, stop->hunkID);
    // A file stop switches the whole file between staged and unstaged, depending on the side its
    // diff belongs to. Unlike accepting, staging leaves the cursor where it is.
    if (!hunk) {
        if (copy.area() == ChangeArea::staged) changes::unstageFile(model_, copy.file());
        else changes::stageFile(model_, copy.file());
        return;
    }
    const auto plan = SideBySideDisplayBudget::cachedPlan(std::make_shared<const FileDiff>(copy));
    // The plan can forbid partial work on a diff, and then neither the hunk nor selected lines are
    // applied. Whole files above don't need this test.
    if (!plan->partialAllowed) return;
    changes::applyHunk(model_, *hunk, copy, selectedLines(copy, *hunk));
}

void AllChangesView::toggleSeenCurrent() {
    const auto stop = currentStop();
    const FileDiff* diff = diffFor(stop);
    if (!diff) return;
    const FileDiff copy = *diff;
    const bool seen = isSeen(*stop);
    // The hunk's lines are marked the opposite of their present state. The file branch also asks
    // for the file's own state, because a stop that names a hunk missing from the diff gets its
    // answer from isSeen for that hunk and not for the file.
    if (const DiffHunk* hunk = hunkOf(copy, stop->hunkID)) review::markHunks(model_, hunk->lines, copy, !seen);
    else review::markFile(model_, copy, !(seen || review::pageProgress(model_, *page_).seenFiles.count(stop->fileKey)));
}

// Returns true when the key is used up and false to let Qt pass it on. The order of the tests is
// the priority: writing a reason blocks everything, an open search blocks the page's keys, then
// come the Ctrl combinations and last the plain letters.
bool AllChangesView::handleKey(QKeyEvent* event) {
    // The keypad flag is removed so that Enter on the number pad counts as Return without
    // modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool cmd = mods == Qt::ControlModifier;
    const bool shiftCmd = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const int key = event->key();
    const QString text = event->text();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (writingReason_) return false;
    if (cmd && key == Qt::Key_F) {
        openSearch();
        return true;
    }
    // While the search bar is open, letters must not act as commands. Escape with the focus in the
    // field is handled by eventFilter; this branch covers Escape when the focus is elsewhere on
    // the page.
    if (searchOpen_) {
        if (key == Qt::Key_Escape && !searchField_->hasFocus()) {
            closeSearch();
            return true;
        }
        return false;
    }
    if ((cmd || shiftCmd) && key == Qt::Key_Z) {
        if (cmd && model_.review.undoLabel.get()) model_.peers().completeTourStep(model_, "undo");
        // The second argument is the direction: true, as from the undo button, when Shift isn't
        // held, and false when it is.
        review::undoOrRedo(model_, cmd);
        // The change arrives with a later refresh, which then moves off the current stop if that
        // one turns out to be seen.
        advanceAfterReload_ = true;
        return true;
    }
    if (isReturn && cmd) {
        model_.commit.showCommitComposer = true;
        return true;
    }
    const ReviewTally tally = review::reviewTally(model_);
    // With everything seen, say 5 of 5, Return has nothing left to decide, so it beeps instead of
    // accepting the current stop again. An empty page skips this and ends at the test for no stops
    // below.
    if (isReturn && mods == Qt::NoModifier && tally.hunks == tally.seen && page_ && !page_->diffs.empty()) {
        model_.peers().beep();
        return true;
    }
    // Shift is let through because it reverses the space key and produces capital letters; other
    // combinations belong to shortcuts elsewhere.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const auto& all = stops();
    if (all.empty()) return false;
    const auto n = static_cast<std::int64_t>(all.size());
    const bool shift = mods & Qt::ShiftModifier;
    if (key == Qt::Key_Space) {
        // Space searches forward and Shift+Space backward. The predicate asks for the present seen
        // state, so marks made a moment ago count.
        if (auto next = review::nextUnseenStop(all, cursor_, !shift, [this](const AllChangesStop& s) { return isSeen(s); }))
            setCursor(*next);
        else model_.peers().beep();
        return true;
    }
    if (isReturn) {
        acceptCurrent();
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        rejectCurrent();
        return true;
    }
    if (key == Qt::Key_Escape) {
        // With no lines selected, Escape isn't used up, so a parent widget can still react to it.
        if (model_.review.allChangesSelection->empty()) return false;
        model_.review.allChangesSelection = LineSelection{};
        return true;
    }
    // The typed text is compared, not the key code, which tells "g" from "G". Steps stop at the
    // ends: with 4 stops and the cursor at 3, the next index is min(4, 3), again 3.
    if (text == "j" || text == "]") setCursor(std::min(cursor_ + 1, n - 1));
    else if (text == "k" || text == "[") setCursor(std::max<std::int64_t>(cursor_ - 1, 0));
    else if (text == ".") setCursor(review::fileStopIndex(all, cursor_, true));
    else if (text == ",") setCursor(review::fileStopIndex(all, cursor_, false));
    else if (text == "g") setCursor(0);
    else if (text == "G") setCursor(n - 1);
    else if (text == "f" || text == "o") {
        if (auto stop = currentStop()) toggleFold(stop->fileKey);
    } else if (text == "e") {
        if (const FileDiff* diff = diffFor(currentStop())) model_.editPath(diff->file().path);
    } else if (text == "r" || text == "R") {
        // Without a recent rejection the key is passed on as unused.
        if (!model_.review.lastReject.get()) return false;
        startReason();
    } else if (text == "s") stageCurrent();
    else if (text == "u") toggleSeenCurrent();
    else if (text == "c") {
        // Comments belong to hunks, so on a folded file's stop the key is used up without opening
        // anything.
        if (auto stop = currentStop(); stop && stop->hunkID) openComment(*stop);
    } else return false;
    return true;
}

void AllChangesView::keyPressEvent(QKeyEvent* event) {
    // Repeats from a held key are not treated as commands, so holding Return can't accept one
    // change after another.
    if (event->isAutoRepeat() || !handleKey(event)) QWidget::keyPressEvent(event);
}

void AllChangesView::openSearch() {
    // The flag is set first because applySearchQuery sends an empty query to the list while the
    // search is closed.
    searchOpen_ = true;
    searchBar_->show();
    searchField_->setText(q(searchQuery_));
    searchField_->setFocus();
    // Setting the field to the text it already holds sends no textChanged signal, so the kept
    // query has to be applied explicitly.
    applySearchQuery();
}

void AllChangesView::closeSearch() {
    searchOpen_ = false;
    searchBar_->hide();
    // The list's query is emptied but `searchQuery_` is kept, so opening the search again starts
    // with the last text.
    list_->setSearchQuery({});
    rail_->forget();
    scrollToCurrent();
    setFocus();
    // Runs after the flag is down, so the rail goes back from search hits to the page's own
    // markers.
    refreshSearch();
}

void AllChangesView::applySearchQuery() {
    list_->setSearchQuery(searchOpen_ ? searchQuery_ : std::string());
    // The current hit may lie in a folded file. It is unfolded and scrolled to before the count is
    // written.
    revealSearchHitFile();
    refreshSearch();
}

void AllChangesView::stepSearch(bool forward) {
    const auto& hits = list_->searchHits();
    if (hits.empty()) return;
    forward ? list_->nextHit() : list_->previousHit();
    // The list decides which hit is current, including what happens at the ends. The page just
    // copies the index for the label.
    searchIndex_ = static_cast<std::int64_t>(list_->currentHit().value_or(0));
    revealSearchHitFile();
    refreshSearch();
}

void AllChangesView::revealSearchHitFile() {
    const auto current = list_->currentHit();
    if (!current || *current >= list_->searchHits().size()) return;
    // The hit is copied because unfolding below can make the list rebuild its hits.
    const DiffSearchHit hit = list_->searchHits()[*current];
    // Recorded before the test for a folded file, so a file reached by search isn't folded by
    // default on a later reload.
    foldDecided_.insert(hit.fileKey);
    if (!collapsed_.count(hit.fileKey)) return;
    // The folded file's one stop becomes many: the current stop is found again by its value.
    const auto before = currentStop();
    std::set<std::string> collapsed = collapsed_;
    collapsed.erase(hit.fileKey);
    setFolded(std::move(collapsed));
    if (before) {
        const auto& all = stops();
        std::optional<size_t> same, first;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == *before) same = i;
            if (!first && all[i].fileKey == before->fileKey) first = i;
        }
        // The same stop wins if it still exists. If the cursor was on the folded file itself, its
        // single stop may be gone, and the file's first stop takes its place. With 3 stops in that
        // file, earlier positions stay as they were and later ones move down by 2.
        if (auto at = same ? same : first) {
            // The index is set directly instead of through setCursor, which would scroll to the
            // stop and away from the hit.
            cursor_ = static_cast<std::int64_t>(*at);
            const auto stop = currentStop();
            list_->setCurrentHunk(stop && stop->hunkID ? std::optional(stop->fileKey + "#" + *stop->hunkID) : std::nullopt);
        }
    }
    const std::string anchor = hit.hunkID ? hit.fileKey + "#" + *hit.hunkID : hit.fileKey;
    // The hit's file and those above it are laid out first, because the anchor's height in the
    // list depends on them.
    list_->planThroughFile(hit.fileKey);
    if (auto top = list_->listLayout().anchorTop(anchor)) {
        const bool outerScroll = std::exchange(ownScroll_, true);
        list_->scrollToContentY(*top);
        ownScroll_ = outerScroll;
    }
}

QString AllChangesView::searchStatus() const { return searchCount_->text(); }

// Gives the rail its marks. With the search open they come from the hits, and an empty query gives
// none. Otherwise they are built from comments and high-risk diffs, through a cache keyed by the
// page, the repository and the comment revision, so the frequent calls from refreshSearch needn't
// build them again.
std::vector<ReviewMarker> AllChangesView::markers() {
    if (!page_) return {};
    if (searchOpen_) {
        if (searchQuery_.empty()) return {};
        std::vector<review::MarkedHit> hits;
        for (const DiffSearchHit& hit : list_->searchHits()) hits.push_back({hit.fileKey, hit.hunkID});
        return review::searchMarkers(*page_, hits);
    }
    return markerCache_.markers(page_, model_.project.repositoryURL.get(), model_.review.reviewCommentsRevision, [this] {
        return review::pageMarkers(*page_, changes::commentsByFile(model_), [](const FileDiff& diff) {
            return ReviewRiskRules::shared().risk(diff).level == ReviewRisk::Level::high;
        });
    });
}

void AllChangesView::selectMarker(const ReviewMarker::Destination& destination) {
    if (const auto* match = std::get_if<ReviewMarker::Match>(&destination)) {
        const auto& hits = list_->searchHits();
        // The hits may have changed since the marker was drawn, so its index is checked before
        // use.
        if (match->index < 0 || match->index >= static_cast<std::int64_t>(hits.size())) return;
        searchIndex_ = match->index;
        // The list keeps its own hit list; step its current hit to the chosen one (setSearchHit
        // would replace the list's hits with that one alone).
        for (size_t i = 0; i < hits.size() && list_->currentHit() != static_cast<size_t>(match->index); ++i) list_->nextHit();
        revealSearchHitFile();
        searchField_->setFocus();
        refreshSearch();
        return;
    }
    const auto& file = std::get<ReviewMarker::File>(destination);
    // File markers don't move the cursor here. They leave a request in the model, which takeJump
    // picks up on the next refresh.
    model_.review.reviewFileJump = ReviewFileJump{file.key, file.hunkID, std::nullopt, makeUuid()};
}

void AllChangesView::takeJump() {
    const OptionalFileJump& jump = model_.review.reviewFileJump;
    if (!jump) return;
    // `jump` refers to the model's own value, which the next line empties, so the request is
    // copied first.
    const ReviewFileJump request = *jump;
    model_.review.reviewFileJump = std::nullopt;
    // The request is already cleared at this point, so a jump to a file that isn't on the page is
    // dropped and not kept for a later page.
    if (!page_ || !page_->byKey().count(request.key)) return;
    if (searchOpen_) closeSearch();
    // Marks the fold of this file as decided, so the default folding won't close it again on a
    // later reload.
    foldDecided_.insert(request.key);
    if (collapsed_.count(request.key)) {
        std::set<std::string> collapsed = collapsed_;
        collapsed.erase(request.key);
        setFolded(std::move(collapsed));
    }
    const auto& all = stops();
    std::optional<std::int64_t> target;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].fileKey != request.key) continue;
        // The file's first stop is the fallback; a stop with the requested hunk id replaces it and
        // ends the search. A hunk that has disappeared still leads to its file.
        if (!target) target = static_cast<std::int64_t>(i);
        if (request.hunkID && all[i].hunkID == request.hunkID) {
            target = static_cast<std::int64_t>(i);
            break;
        }
    }
    if (target) setCursor(*target);
    // Must follow setCursor, which clears this key.
    model_.review.reviewBrowsingFileKey = request.key;
    setFocus();
}

bool AllChangesView::showsDonePanel() const { return body_->currentWidget() == done_; }

QString AllChangesView::progressText() const { return progress_->text(); }

// Brings the widgets in line with the model and can be called again at will. The order matters:
// page and folds first, since the stops come from them, then what the list draws, then the cursor,
// and finally the bars, whose texts depend on the cursor and on the seen counts.
void AllChangesView::refresh() {
    // Colours follow the theme bound above the page, which may change after construction.
    for (const auto& [widget, token] : tinted_) tint(widget, token);
    page_ = review::reviewPage(model_);
    // A new list, new comments or another layout move the scroll position by themselves, not
    // the user: the reading line is not reported for them.
    const bool outerScroll = std::exchange(ownScroll_, true);
    if (page_ != shownPage_) {
        // True when an earlier page was shown and its fingerprints differ, so neither the first
        // page nor a new page object with the same content is traced as a refresh.
        const bool refreshed = shownPage_ && shownPage_->fingerprints != page_->fingerprints;
        shownPage_ = page_;
        applyDefaultFolds();
        showPagePlans();
        // The query is sent again because the hits the list holds were found in the page before.
        if (searchOpen_) list_->setSearchQuery(searchQuery_);
        if (refreshed) PerfLog::shared().traceViewed("allChanges.refreshFrame");
        if (page_->fingerprints != impactFingerprints_) updateCallImpacts();
    }
    if (!opened_ && !page_->diffs.empty()) {
        opened_ = true;
        PerfLog::shared().traceViewed("allChanges.open");
        PerfLog::shared().traceFrame("allChanges.open");
    }
    // Comments are rebuilt just when their revision has changed. Outdated ones are left out of the
    // list.
    if (commentsShown_ != model_.review.reviewCommentsRevision.get()) {
        commentsShown_ = model_.review.reviewCommentsRevision.get();
        std::map<std::string, std::vector<ListComment>> listed;
        for (const auto& [key, comments] : changes::commentsByFile(model_))
            for (const ReviewComment& c : comments)
                if (!c.outdated) listed[key].push_back({c.id, c.body, c.firstLine, c.lastLine});
        list_->setComments(std::move(listed));
    }
    // Runs after the page and folds are settled, because both decide which comparisons may be
    // shown.
    refreshTurnOnly();
    const auto& progress = review::pageProgress(model_, *page_);
    list_->setSeenHunks(progress.seenHunks);
    list_->setBusy(model_.project.busy);
    list_->setDiffLayout(model_.settings.diffLayout);
    // Only what changed goes to the list: every selection it is handed drops its hunk bars.
    const LineSelection& selection = model_.review.allChangesSelection;
    // Files that were sent a selection earlier but have none now get an empty one. Without this
    // the list would keep showing their old lines.
    for (auto it = sentSelection_.begin(); it != sentSelection_.end();) {
        if (selection.count(it->first)) {
            ++it;
            continue;
        }
        list_->setSelection(it->first, {});
        it = sentSelection_.erase(it);
    }
    for (const auto& [key, lines] : selection) {
        auto sent = sentSelection_.find(key);
        if (sent != sentSelection_.end() && sent->second == lines) continue;
        list_->setSelection(key, lines);
        sentSelection_[key] = lines;
    }
    ownScroll_ = outerScroll;

    const auto& all = stops();
    // The delayed move waits for both the operation and the loading to end, because until then the
    // stops may be the old ones. The flag is cleared before the move, so it is used once.
    if (advanceAfterReload_ && !model_.project.busy && !model_.review.allChangesLoading) {
        advanceAfterReload_ = false;
        // The current change may have been the last one: a cursor at 7 with 5 stops goes to 4, and
        // with no stops it goes to 0.
        if (cursor_ >= static_cast<std::int64_t>(all.size())) cursor_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(all.size()) - 1);
        // After a reload the same index may already hold the next unseen change, and then the
        // cursor stays there.
        if (!all.empty() && isSeen(all[cursor_])) advanceToNextUnseen();
    }
    // The same limit for refreshes with no delayed move. An empty list leaves the index alone, so
    // the place is roughly kept if the changes come back.
    if (cursor_ >= static_cast<std::int64_t>(all.size()) && !all.empty()) cursor_ = static_cast<std::int64_t>(all.size()) - 1;
    const auto stop = currentStop();
    // The mark is renewed without scrolling, so a reload doesn't pull the view away from what the
    // user is reading.
    list_->setCurrentHunk(stop && stop->hunkID ? std::optional(stop->fileKey + "#" + *stop->hunkID) : std::nullopt);
    // Comes after the cursor has been corrected, so that a requested jump has the last word.
    takeJump();

    // The review just became complete: ask for a commit message once per completion.
    const ReviewTally tally = review::reviewTally(model_);
    const bool complete = tally.hunks > 0 && tally.hunks == tally.seen && !page_->diffs.empty();
    // The first refresh merely records the state, since `wasComplete_` is still empty: opening a
    // review that is already complete asks for nothing. Later, a step from 4 of 5 seen to 5 of 5
    // does.
    if (wasComplete_ && !*wasComplete_ && complete) model_.peers().suggestCommitMessage(model_);
    wasComplete_ = complete;

    const auto& snapshot = model_.project.snapshot.get();
    // The done panel depends on the repository having no changed files, not on the page being
    // empty: a turn filter can empty the page while changes remain, and then the text is shown.
    // While loading, the list stays up to avoid a flicker.
    const bool clean = snapshot && snapshot->files.empty() && !model_.review.allChangesLoading;
    if (clean) body_->setCurrentWidget(done_);
    else if (page_->diffs.empty() && !model_.review.allChangesLoading) body_->setCurrentWidget(empty_);
    else body_->setCurrentWidget(listPage_);

    refreshTopBar();
    refreshHeader();
    refreshSearch();
    refreshOverlay();
    headers_->update();
}

void AllChangesView::showPagePlans() {
    // The list shares the page's diffs, which never change. A file's plan is kept from the
    // page before when its diff is the same version; the others are made in the background,
    // and by the list itself for what it must lay out before they come. A plan holds a copy
    // of its diff, so a kept plan never keeps an older page alive.
    if (planTask_) planTask_->cancel();
    planTask_.reset();
    // Results are matched to a page by this number, since a cancelled run may still deliver. If
    // round 3 reports after round 4 has begun, its indices belong to the older page and are
    // ignored.
    ++planRound_;
    const std::shared_ptr<const AllChangesPageData> page = page_;
    std::vector<std::shared_ptr<const FileDiff>> diffs;
    std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans;
    std::map<std::string, std::shared_ptr<const SideBySideDisplayBudget::Plan>> kept;
    std::vector<size_t> missing;
    planKeys_.clear();
    for (size_t i = 0; i < page->diffs.size(); ++i) {
        const FileDiff& diff = page->diffs[i];
        // This shared pointer points at the diff but counts as an owner of the page, so no diff is
        // copied and the page lives as long as the list holds one of them.
        diffs.emplace_back(page, &diff);
        planKeys_.push_back(diffVersionKey(diff));
        auto it = planned_.find(planKeys_.back());
        // Plans are found by the diff's version key, not by position, so a file that has moved in
        // the list still finds its plan. The others go in as null and are noted as missing.
        if (it != planned_.end()) kept.insert(*it);
        else missing.push_back(i);
        plans.push_back(it != planned_.end() ? it->second : nullptr);
    }
    // Plans of diffs that have left the page are dropped here, which keeps the cache from growing
    // with each reload.
    planned_ = std::move(kept);
    // Lets the list make a plan on the spot for something it must lay out now. The result is
    // stored as well, so the next page can take it over. The index refers to `planKeys_`, which is
    // rebuilt together with each new set of plans.
    auto make = [this, page](size_t i) {
        auto plan = std::make_shared<const SideBySideDisplayBudget::Plan>(
            SideBySideDisplayBudget::plan(std::make_shared<const FileDiff>(page->diffs[i])));
        planned_[planKeys_[i]] = plan;
        return plan;
    };
    list_->setPendingPlans(std::move(diffs), std::move(plans), make);
    // The list may have made some plans during the call above, so those are taken off the
    // background work.
    std::erase_if(missing, [this](size_t i) { return !list_->planPending(i); });
    if (missing.empty()) return;
    TaskHandle handle;
    // The handle is kept so that the next page, or the destructor, can cancel this run.
    planTask_ = handle;
    using Made = std::vector<std::pair<size_t, std::shared_ptr<const SideBySideDisplayBudget::Plan>>>;
    model_.runner()
        .run(this, handle,
             [page, missing = std::move(missing)](std::stop_token stop) {
                 Made made;
                 made.reserve(missing.size());
                 for (size_t i : missing) {
                     // Stopping between files returns the plans made so far.
                     if (stop.stop_requested()) break;
                     made.emplace_back(i, std::make_shared<const SideBySideDisplayBudget::Plan>(
                                              SideBySideDisplayBudget::plan(std::make_shared<const FileDiff>(page->diffs[i]))));
                 }
                 return made;
             })
        .then([this, round = planRound_](const Outcome<Made>& outcome) {
            // A failed run is dropped without a message: the list can still make its plans one by
            // one when it needs them.
            if (!outcome.ok() || round != planRound_) return;
            planTask_.reset();
            // If the list made a plan itself in the meantime, the stored one stays and isn't
            // replaced by the background copy.
            for (const auto& [i, plan] : outcome.get())
                if (list_->planPending(i)) planned_[planKeys_[i]] = plan;
            list_->supplyPlans(outcome.get());
        });
}

// The source is kept as a plain pointer and not owned, so it has to outlive its use here; null
// switches the impact chips off. Clearing the fingerprints forgets what the former source was
// asked for.
void AllChangesView::setCallImpacts(ReviewCallImpactSource* source) {
    callImpacts_ = source;
    impactFingerprints_.clear();
    if (page_) updateCallImpacts();
}

void AllChangesView::updateCallImpacts() {
    if (!page_) return;
    // Recorded even without a source, so that refresh() doesn't come here again for the same
    // content. A source set later is asked by setCallImpacts directly.
    impactFingerprints_ = page_->fingerprints;
    if (!callImpacts_) return;
    QPointer<AllChangesView> self(this);
    callImpacts_->updateCallImpacts(page_->diffs, [self] {
        // The answer may arrive late, after the page is gone. It changes just the headers, which
        // ask for the chips again when updated.
        if (self) self->headers_->update();
    });
}

std::unique_ptr<QMenu> AllChangesView::fileActions(const FileDiff& diff) {
    auto menu = std::make_unique<QMenu>(this);
    const review::FileActionTitles titles = review::fileActionTitles(diff);
    // The actions hold a copy because the menu can stay open while a reload replaces the page.
    const FileDiff copy = diff;
    menu->addAction(q(titles.edit), this, [this, path = copy.file().path] { model_.editPath(path); });
    QAction* stage = menu->addAction(q(titles.stage), this, [this, copy] {
        if (copy.area() == ChangeArea::staged) changes::unstageFile(model_, copy.file());
        else changes::stageFile(model_, copy.file());
    });
    // The busy state is read when the menu is built and doesn't change while it is open.
    stage->setEnabled(!model_.project.busy);
    if (titles.discard) {
        QAction* discard = menu->addAction(q(*titles.discard), this, [this, copy] { review::rejectFile(model_, copy); });
        discard->setEnabled(!model_.project.busy);
    }
    return menu;
}

void AllChangesView::openComment(const AllChangesStop& stop) {
    const FileDiff* diff = diffFor(stop);
    const DiffHunk* hunk = diff ? hunkOf(*diff, stop.hunkID) : nullptr;
    if (!hunk) return;
    // Must come before the target is set, because closing an earlier composer also resets
    // `commentTarget_`.
    closeComment();
    commentTarget_ = stop;
    // The composer may stay open over several reloads, so the callback keeps the diff and hunk the
    // comment was started on.
    const FileDiff copy = *diff;
    const DiffHunk hunkCopy = *hunk;
    composer_ = new ReviewCommentComposer(
        QStringLiteral("评论 ") + q(copy.file().path),
        [this, copy, hunkCopy](const QString& text) {
            changes::addReviewComment(model_, text.toStdString(), hunkCopy, copy);
            closeComment();
        },
        [this] { closeComment(); }, list_->viewport());
    // Under the hunk's bar; it scrolls with the list.
    const auto block = blockOf(stop);
    // The block's lower edge is turned from list coordinates into view coordinates: a block at 900
    // with height 30 and a scroll of 700 gives 230. Without a block the composer goes to the top.
    const double top = block ? list_->listLayout().top(*block) + list_->listLayout().blocks()[*block].height - list_->contentScroll() : 0;
    // The view's width less 40, held between 200 and 520: 400 gives 360, 1000 gives 520 and 210
    // gives 200.
    const int width = std::min(520, std::max(200, list_->viewport()->width() - 40));
    composer_->setFixedWidth(width);
    composer_->adjustSize();
    // Keeps the composer inside the view. The inner maximum is needed when the composer is taller
    // than the view, since std::clamp requires an upper limit that isn't below the lower one.
    composer_->move(20, static_cast<int>(std::clamp(top, 0.0, std::max(0.0, double(list_->viewport()->height() - composer_->height())))));
    composer_->show();
    composer_->raise();
    composer_->editor()->setFocus();
}

void AllChangesView::closeComment() {
    // Remembered before the reset, so that closing when nothing is open doesn't move the focus.
    const bool open = composer_ || commentTarget_;
    commentTarget_.reset();
    if (composer_) {
        composer_->hide();
        // The composer's own callbacks lead here, so it can't be deleted while they are still
        // running.
        composer_->deleteLater();
        composer_ = nullptr;
    }
    if (open) setFocus();
}

MotionAnimation* AllChangesView::presenceAnimation(QWidget* part) const {
    auto it = presence_.find(part);
    return it == presence_.end() ? nullptr : it->second;
}

void AllChangesView::setPresent(QWidget* part, bool present) {
    // Just the three overlay parts have an entry; at() throws for another widget.
    MotionAnimation* fade = presence_.at(part);
    if (present) {
        // A part that returns during its fade-out is taken off the leaving list before it fades in
        // again.
        leaving_.erase(part);
        part->show();
        fade->update(true, 1.0);
    } else if (part->isVisibleTo(overlay_) && fade->value().toDouble() > 0) {
        // Refreshes are frequent, and a part already on its way out must not start its fade or its
        // timer again.
        if (leaving_.count(part)) return;
        fade->update(false, 0.0);
        // The part goes when its fade has run, on the app's clock (at once when it jumped).
        const auto after = std::chrono::milliseconds(fade->state() == QAbstractAnimation::Running ? fade->lastSpec().durationMs : 0);
        // With no fade running there is nothing to wait for, so the part is hidden now;
        // refreshOverlay places the overlay afterwards.
        if (after.count() == 0) {
            part->hide();
            return;
        }
        leaving_[part] = model_.clock().schedule(after, [this, part] {
            leaving_.erase(part);
            part->hide();
            // The hiding happens outside refreshOverlay, so the overlay has to be sized again here
            // or it would keep the room of the hidden part.
            placeOverlay();
        });
    } else {
        leaving_.erase(part);
        // Never faded in (or already out): nothing to fade.
        fade->update(false, 0.0);
        fade->jumpTo(0.0);
        part->hide();
    }
}

void AllChangesView::refreshTopBar() {
    const OptionalText& filter = model_.review.turnFilter;
    // Points into the model's batches and is used within this call. It stays null when the filter
    // names no loaded batch, and the page then reads as unfiltered in this bar.
    const AIBatch* turn = nullptr;
    for (const AIBatch& b : model_.review.aiBatches.get())
        if (filter && b.id == *filter) turn = &b;
    turnMenu_->setText(turn ? QStringLiteral("⟲ 只看这一轮：") + q(review::turnTitle(*turn)) : QStringLiteral("⟲ 看哪一轮：全部改动"));
    QMenu* menu = turnMenu_->menu();
    menu->clear();
    menu->addAction(QStringLiteral("全部改动"), this, [this] { model_.review.turnFilter = std::nullopt; });
    menu->addSeparator();
    const auto& batches = model_.review.aiBatches.get();
    // The menu lists the batches in the reverse of the model's order and leaves out those without
    // changed paths.
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        if (it->paths.empty()) continue;
        const std::string id = it->id;
        QAction* item = menu->addAction(q(review::turnTitle(*it)), this, [this, id] {
            turnOnly_.clear();  // picking a turn, even the same one, closes every comparison
            model_.review.turnFilter = id;
            // Picking the turn that is already set may not change the filter, so the comparisons
            // are closed here without relying on a refresh.
            refreshTurnOnly();
        });
        item->setCheckable(true);
        item->setChecked(filter && *filter == id);
    }
    showAll_->setVisible(turn != nullptr);
    undoTurn_->setVisible(turn && turn->canUndo() && undoTurn);
    undoTurn_->setEnabled(!model_.project.busy);
    turnLine_->setVisible(turn != nullptr);
    if (turn) {
        std::set<std::string> shown;
        for (const FileDiff& d : page_->diffs) shown.insert(d.file().path);
        std::set<std::string> gone;
        // Paths of the turn that are no longer on the page are counted: with 5 paths and 3 still
        // shown, the line speaks of 5 files, 2 of them without changes now.
        for (const std::string& p : turn->paths)
            if (!shown.count(p)) gone.insert(p);
        // The start is held in seconds with fractions, and Qt wants milliseconds: 1.5 becomes
        // 1500.
        const QDateTime started = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(turn->started * 1000));
        QString line = q(agentDisplayName(turn->agent)) + QStringLiteral(" · ") + QLocale().toString(started.time(), QLocale::ShortFormat) +
                       QStringLiteral(" · 改了 ") + QString::number(turn->paths.size()) + QStringLiteral(" 个文件");
        if (!gone.empty()) line += QStringLiteral("，其中 ") + QString::number(gone.size()) + QStringLiteral(" 个现在没有改动（已提交或已改回）");
        turnLine_->setText(line);
    }
    std::int64_t staged = 0;
    // Counts diffs, not paths: a path that is on the page with a staged and an unstaged diff adds
    // one to each figure.
    for (const FileDiff& d : page_->diffs) staged += d.area() == ChangeArea::staged;
    QString counts = QStringLiteral("已暂存 ") + QString::number(staged) + QStringLiteral(" · 未暂存 ") +
                     QString::number(static_cast<std::int64_t>(page_->diffs.size()) - staged);
    if (model_.review.allChangesLoading) counts += QStringLiteral("   读取中…");
    counts_->setText(counts);
    empty_->setText(turn ? QStringLiteral("这一轮改过的文件现在都没有改动了（已经提交，或者被改回去了）") : QStringLiteral("没有改动"));
}

void AllChangesView::refreshHeader() {
    if (!page_) return;
    const OptionalText& filter = model_.review.turnFilter;
    bool turnShown = false;
    for (const AIBatch& b : model_.review.aiBatches.get()) turnShown = turnShown || (filter && b.id == *filter);
    // With a turn shown, the figures cover just the filtered page; otherwise they cover the whole
    // review. handleKey and the completion check in refresh() use the whole review in both cases.
    const ReviewTally tally = turnShown ? review::pageProgress(model_, *page_).tally : review::reviewTally(model_);
    const OptionalCommitToast& commit = model_.commit.lastCommit;
    header_->setVisible(!page_->diffs.empty() || commit.has_value());
    bar_->setVisible(tally.hunks >= 1);
    progress_->setVisible(tally.hunks >= 1);
    // Guarded because with no hunks the division would be by zero; the bar is hidden then.
    if (tally.hunks > 0) bar_->setFraction(static_cast<double>(tally.seen) / static_cast<double>(tally.hunks));
    progress_->setText(tally.hunks == tally.seen
                           ? QStringLiteral("全部看过了 · ") + QString::number(tally.hunks) + QStringLiteral(" 处")
                           : QStringLiteral("已看 ") + QString::number(tally.seen) + QStringLiteral(" / ") + QString::number(tally.hunks) +
                                 QStringLiteral(" 处"));
    const OptionalText& undoLabel = model_.review.undoLabel;
    undo_->setVisible(undoLabel.has_value());
    undo_->setEnabled(!model_.project.busy);
    if (undoLabel) undo_->setToolTip(QStringLiteral("撤销：") + q(*undoLabel) + QStringLiteral("（Ctrl+Alt+Z）"));
    const auto labels = decisionLabels();
    // The decision buttons need something unseen and a current diff with a title. Otherwise the
    // row goes, and the done row below takes its place once everything is seen.
    const bool decide = tally.hunks - tally.seen > 0 && labels.first.has_value();
    decisionRow_->setVisible(decide);
    decisionRow_->setEnabled(!model_.project.busy);
    if (labels.first) acceptButton_->setText(QStringLiteral("⏎ ") + q(*labels.first));
    rejectButton_->setVisible(labels.second.has_value());
    if (labels.second) rejectButton_->setText(QStringLiteral("⌫ ") + q(*labels.second));
    doneRow_->setVisible(!decide && tally.hunks > 0 && tally.hunks == tally.seen);
    std::int64_t stagedFiles = 0;
    // Taken from the repository's snapshot and not from the page, so the figure before a commit
    // also includes files that the turn filter hides.
    if (const auto& snapshot = model_.project.snapshot.get(); snapshot)
        for (const FileChange& f : snapshot->files) stagedFiles += f.hasStaged();
    stagedCount_->setText(QStringLiteral("已暂存 ") + QString::number(stagedFiles) + QStringLiteral(" 个文件"));
    // The age is tested at each refresh, so within 6 seconds of a commit the note can show. It
    // needs either unseen changes or an empty page; with a finished review the done row has that
    // space.
    const bool recent = commit && std::chrono::system_clock::now() - commit->date < std::chrono::seconds(6);
    commitNote_->setVisible(recent && (tally.hunks - tally.seen > 0 || page_->diffs.empty()));
    if (commit) commitNote_->setText(QStringLiteral("✓ 已提交 ") + q(commit->id.substr(0, 7)) + QStringLiteral(" · ") + q(commit->subject));
}

void AllChangesView::refreshSearch() {
    const auto& hits = list_->searchHits();
    if (searchQuery_.empty()) searchCount_->clear();
    else if (hits.empty()) searchCount_->setText(QStringLiteral("没有匹配"));
    else searchCount_->setText(QString::number(searchIndex_ + 1) + QStringLiteral(" / ") + QString::number(hits.size()));
    // Marks depend on whether the search is open, so the rail is set here together with the count.
    // Without marks it is hidden and gives its width to the list.
    const auto ticks = markers();
    rail_->setMarkers(ticks);
    rail_->setVisible(!ticks.empty());
}

void AllChangesView::refreshOverlay() {
    const OptionalRecentAccept& accept = model_.review.lastAccept;
    const OptionalRecentReject& reject = model_.review.lastReject;
    // A rejection takes precedence, so the accept toast and the reject row aren't asked for
    // together.
    setPresent(toast_, accept.has_value() && !reject.has_value());
    if (accept) {
        toast_->setText(QStringLiteral("已收下 ") + q(lastComponent(accept->path)) + QStringLiteral(" · Ctrl+Alt+Z 撤销"));
        // One timer per accept: a newer accept restarts it, and a late one never clears a newer accept.
        if (accept->id != expiringAccept_) {
            expiringAccept_ = accept->id;
            const RecentAccept shown = *accept;
            acceptExpiry_ = model_.clock().schedule(std::chrono::milliseconds(1400), [this, shown] {
                // The stored value is compared before clearing, so the timer removes just the
                // accept it was started for.
                if (model_.review.lastAccept.get() == std::optional(shown)) model_.review.lastAccept = std::nullopt;
            });
        }
    }
    setPresent(rejectRow_, reject.has_value());
    // The rejection can vanish while the user is writing, for example by another change to the
    // model. The field is then closed, or handleKey would keep ignoring the page's keys.
    if (!reject && writingReason_) {
        writingReason_ = false;
        reasonField_->hide();
    }
    if (reject) {
        reasonButton_->setText(QStringLiteral("💬 已丢弃 ") + q(lastComponent(reject->path)) + QStringLiteral(" · 写一句原因（R）"));
        reasonButton_->setVisible(!writingReason_);
        reasonField_->setVisible(writingReason_);
        // One timer per rejection, as for accepts, but none is started while a reason is being
        // written.
        if (reject->id != expiringReject_ && !writingReason_) {
            expiringReject_ = reject->id;
            const RecentReject shown = *reject;
            rejectExpiry_ = model_.clock().schedule(std::chrono::seconds(6), [this, shown] {
                if (!writingReason_ && model_.review.lastReject.get() == std::optional(shown)) model_.review.lastReject = std::nullopt;
            });
        }
    }
    // The chip depends on the cursor, the browsed file and the scroll place, which is why changes
    // of those lead back here.
    setPresent(chip_, isCurrentStopAway());
    placeOverlay();
}

void AllChangesView::startReason() {
    if (!model_.review.lastReject.get()) return;
    // Drops the pending expiry so the rejection isn't cleared under the user while the reason is
    // being typed.
    rejectExpiry_ = {};
    writingReason_ = true;
    reasonField_->clear();
    // The refresh swaps the button for the field before the field is given the focus.
    refreshOverlay();
    reasonField_->setFocus();
}

void AllChangesView::submitReason() {
    const std::string reason = review::cleanReason(reasonField_->text().toStdString());
    // Lowered before the reason is recorded, because recording clears `lastReject` and may cause a
    // refresh, which would otherwise still see a reason being written.
    writingReason_ = false;
    reasonField_->clear();
    review::recordRejectReason(model_, reason);  // clears `lastReject` too, reason or not
    model_.review.lastReject = std::nullopt;     // (also without an open repository)
    refreshOverlay();
    setFocus();
}

void AllChangesView::cancelReason() {
    writingReason_ = false;
    reasonField_->clear();
    // Cancelling drops the rejection notice as well, so the row goes away instead of returning to
    // its button. The discard itself stays done, just without a reason.
    model_.review.lastReject = std::nullopt;
    refreshOverlay();
    setFocus();
}

bool AllChangesView::eventFilter(QObject* watched, QEvent* event) {
    // Return is taken here: a line edit passes it on after handling it, and the page would then
    // accept the current stop as well.
    if (event->type() == QEvent::KeyPress && (watched == reasonField_ || watched == searchField_)) {
        auto* press = static_cast<QKeyEvent*>(event);
        if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) {
            // Return in the reason field submits it; in the search field it steps to the next hit,
            // or to the previous one with Shift.
            if (watched == reasonField_) submitReason();
            else stepSearch(!(press->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    // Escape is used up here as well, so that closing a field doesn't also clear the line
    // selection on the page.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (watched == reasonField_) {
            cancelReason();
            return true;
        }
        if (watched == searchField_) {
            closeSearch();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AllChangesView::placeOverlay() {
    overlay_->adjustSize();
    const QSize size = overlay_->sizeHint();
    // Centred, with 14 pixels left below: an overlay of 300 by 40 on a page of 1000 by 700 goes to
    // x 350 and y 646.
    overlay_->setGeometry((width() - size.width()) / 2, height() - size.height() - 14, size.width(), size.height());
    // The parts are asked about visibility relative to the overlay. Plain isVisible() would be
    // false for them while the overlay is hidden, and it could then never come back.
    overlay_->setVisible(toast_->isVisibleTo(overlay_) || chip_->isVisibleTo(overlay_) || rejectRow_->isVisibleTo(overlay_));
    overlay_->raise();
}

void AllChangesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
    // The comparison views have a fixed width, so a new page width means setting it again, and
    // their heights and the room in the list may follow.
    refreshTurnOnly();
    refreshSearch();
}

void AllChangesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No file is being read on a page that is not shown.
    model_.review.reviewBrowsingFileKey = std::nullopt;
}

void AllChangesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes the focus when the page appears, so its keys work without a click first.
    setFocus();
}

} // namespace tovak
