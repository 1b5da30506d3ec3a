/*
 * Shows the diffs of many files as one scrolling list that is painted, not made of a widget per
 * row. The list holds a plan per file, and rebuildLayout turns plans and settings into a column of
 * blocks with heights; files without a plan stand in with an estimate until coverViewport or a
 * jump needs them. Row models and hunk bars are made on demand and cached by block index, so a new
 * layout drops them. Setters rebuild where heights may change, and otherwise drop the bars or
 * repaint. Painting, presses and help texts share the same geometry helpers, and user actions go
 * out through DiffActions.
 */
#include "Tovak/diff/views/DiffListView.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/DiffLayout.h"
#include "Tovak/diff/FileSection.h"
#include "Tovak/diff/UnifiedRows.h"
#include "Tovak/diff/views/HunkCommentPopup.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace tovak {

namespace {

// Assistive tools see the list as a group of the row canvases on screen, each a group named by
// its layout and row count; the painted rows themselves are not separate objects.
class CanvasAccessible : public QAccessibleInterface {
public:
    CanvasAccessible(DiffListView* list, size_t block) : list_(list), block_(block) {}
    bool isValid() const override {
        // The index may be left over from an earlier layout, so both its range and the presence of
        // a canvas are checked; the other methods rely on this test.
        return list_ && block_ < list_->listLayout().blocks().size() && list_->rowsModel(block_) != nullptr;
    }
    // A canvas is a painted area with no QObject of its own; assistive tools reach it through the
    // list's interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return QString::fromStdString(list_->rowsModel(block_)->accessibilityText());
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = list_->canvasRect(block_);
        // canvasRect is in viewport coordinates, while assistive tools expect the screen's.
        return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override { return {}; }
    size_t block() const { return block_; }

private:
    // Guarded, because the accessibility registry owns this interface and may still hand it out
    // when the list is gone.
    QPointer<DiffListView> list_;
    size_t block_;
};

// The children are the canvases now on screen, so their count and numbering change as the list
// scrolls.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(DiffListView* list) : QAccessibleWidget(list, QAccessible::Grouping) {}
    ~ListAccessible() override {
        // The children were given to the registry, so they are removed through it by id and not
        // deleted directly.
        for (auto& [block, iface] : children_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    int childCount() const override { return static_cast<int>(list()->visibleCanvases().size()); }
    QAccessibleInterface* child(int i) const override {
        const auto canvases = list()->visibleCanvases();
        if (i < 0 || i >= static_cast<int>(canvases.size())) return nullptr;
        const size_t block = canvases[static_cast<size_t>(i)];
        // A block keeps one interface for as long as this object lives, so a tool that asks twice
        // gets the same child.
        auto it = children_.find(block);
        if (it == children_.end()) {
            auto* iface = new CanvasAccessible(list(), block);
            QAccessible::registerAccessibleInterface(iface);  // the registry owns it from here
            it = children_.emplace(block, iface).first;
        }
        return it->second;
    }
    // Looks at interfaces already handed out and makes no new ones; a child whose block has
    // scrolled away gives -1.
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto canvases = list()->visibleCanvases();
        for (size_t i = 0; i < canvases.size(); ++i)
            if (auto it = children_.find(canvases[i]); it != children_.end() && it->second == c) return static_cast<int>(i);
        return -1;
    }

private:
    DiffListView* list() const { return static_cast<DiffListView*>(widget()); }
    // Mutable because child is const in Qt's interface and still has to remember what it made.
    mutable std::map<size_t, QAccessibleInterface*> children_;
};

QAccessibleInterface* listFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tovak::DiffListView"))
        if (auto* w = qobject_cast<DiffListView*>(object)) return new ListAccessible(w);
    // Null tells Qt to go on to the next installed factory.
    return nullptr;
}

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

} // namespace

DiffListView::DiffListView(DiffActions& actions, QWidget* parent)
    : QAbstractScrollArea(parent), actions_(actions),
      pathFont_(ThemeFonts::systemFont(12, QFont::DemiBold, ThemeStyle::Typeface::monospaced)),
      hintFont_(ThemeFonts::systemFont(10)), captionFont_(ThemeFonts::systemFont(10, QFont::Medium)),
      badgeFont_(ThemeFonts::systemFont(9, QFont::Medium)) {
    // A static initialiser runs once per process, so the factory is installed a single time
    // however many lists are made.
    static const bool factory = (QAccessible::installFactory(listFactory), true);
    (void)factory;
    setObjectName(QStringLiteral("diff-list"));
    setAccessibleName(QStringLiteral("diff-list"));
    setFrameShape(QFrame::NoFrame);
    // There is no bar for sideways scrolling because each canvas moves its own columns; see
    // wheelEvent.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);  // the pointing hand over the selection gutters
    verticalScrollBar()->setSingleStep(22);
}

// An open composer goes first: its end reports to the list, whose members must still be there.
DiffListView::~DiffListView() { delete composer_.data(); }

// Takes finished plans for all files. Setting firstPending_ to the size means that nothing is
// waiting, and the key index is left empty because it serves just the search for waiting files.
void DiffListView::setPlans(std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans) {
    pending_.assign(plans.size(), 0);
    firstPending_ = plans.size();
    planMaker_ = {};
    fileIndex_.clear();
    installPlans(std::move(plans));
}

void DiffListView::setPendingPlans(std::vector<std::shared_ptr<const FileDiff>> diffs,
                                   std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans, PlanMaker make) {
    planMaker_ = std::move(make);
    // Estimates are stored by file index, and the indices now mean other files.
    estimates_.clear();
    // The caller may pass fewer plans than diffs; the missing ones become null and are treated as
    // waiting.
    plans.resize(diffs.size());
    pending_.assign(diffs.size(), 0);
    fileIndex_.clear();
    for (size_t i = 0; i < diffs.size(); ++i) {
        // emplace keeps the first entry if two diffs share a key, so a jump goes to the upper one.
        fileIndex_.emplace(fileKey(*diffs[i]), i);
        if (plans[i]) continue;
        // A previewed file's block has the preview's own height: nothing to estimate.
        if (previewMaker_ && filePreviewKind(diffs[i]->file().path)) {
            plans[i] = planMaker_(i);
            continue;
        }
        auto standIn = std::make_shared<SideBySideDisplayBudget::Plan>();
        standIn->diff = diffs[i];
        standIn->maximumRows = SideBySideDisplayBudget::maximumRows;
        plans[i] = std::move(standIn);
        pending_[i] = 1;
    }
    // The first waiting file, or the size when none waits: flags 0, 0, 1, 1 give 2, and flags 0, 0
    // give 2 as well, which is then the end.
    firstPending_ = static_cast<size_t>(std::find(pending_.begin(), pending_.end(), 1) - pending_.begin());
    installPlans(std::move(plans));
}

void DiffListView::installPlans(std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans) {
    plans_ = std::move(plans);
    // A file read anew shows its hunks again at once.
    for (const auto& plan : plans_)
        if (auto it = leaving_.find(fileKey(*plan->diff)); it != leaving_.end()) it->second->diffChanged(plan->diff->fingerprint());
    rebuild();
    // The stored hits point at lines of the former plans, so a running search starts over on the
    // new ones. It also needs a plan for each file.
    if (!query_.empty()) setSearchQuery(query_);
}

// Accepts plans that were made elsewhere. An entry that comes too late, for a file already
// planned, is ignored, and the whole batch costs at most one new layout.
void DiffListView::supplyPlans(const std::vector<std::pair<size_t, std::shared_ptr<const SideBySideDisplayBudget::Plan>>>& plans) {
    bool made = false;
    for (const auto& [file, plan] : plans) {
        if (!planPending(file) || !plan) continue;
        plans_[file] = plan;
        pending_[file] = 0;
        made = true;
    }
    if (made) laidOutAgain();
}

// Plans every waiting file up to and including last, not just that one: a position in the list is
// exact once nothing above it is an estimate.
void DiffListView::planThrough(size_t last) {
    if (!planMaker_) return;
    bool made = false;
    for (size_t i = firstPending_; i <= last && i < plans_.size(); ++i) {
        // supplyPlans may have filled files out of order, so there can be finished ones in
        // between.
        if (!pending_[i]) continue;
        plans_[i] = planMaker_(i);
        pending_[i] = 0;
        made = true;
    }
    if (made) laidOutAgain();
}

void DiffListView::laidOutAgain() {
    while (firstPending_ < pending_.size() && !pending_[firstPending_]) ++firstPending_;
    // The new blocks all lie below what was laid out exactly, so the scroll position keeps its place.
    rebuild();
    updateScrollBars();
    viewport()->update();
}

// To be called before a jump reads a position in the file. An unknown key does nothing.
void DiffListView::planThroughFile(const std::string& key) {
    if (!plansPending()) return;
    if (auto it = fileIndex_.find(key); it != fileIndex_.end()) planThrough(it->second);
}

void DiffListView::planThroughAnchor(const std::string& anchor) {
    if (!plansPending()) return;
    // A file key, or a file key, "#" and a hunk id; a path may hold "#" itself.
    if (fileIndex_.count(anchor)) return planThroughFile(anchor);
    // Cuts at the last "#" first and moves left: for "a#b#h1" it tries "a#b" and then "a". The
    // test for at > 0 keeps at - 1 from wrapping round to the end of the string.
    for (size_t at = anchor.rfind('#'); at != std::string::npos && at > 0; at = anchor.rfind('#', at - 1)) {
        if (fileIndex_.count(anchor.substr(0, at))) return planThroughFile(anchor.substr(0, at));
    }
}

void DiffListView::coverViewport() {
    // Planning lays the list out again, which calls this method again. The flag makes that inner
    // call return and leaves the work to the loop below.
    if (covering_ || !plansPending()) return;
    covering_ = true;
    const double screen = std::max(1, viewport()->height());
    // One screen below the viewport's bottom edge. At scroll 1000 with a height of 800, everything
    // above 2600 has to be exact.
    const double reach = contentScroll() + 2 * screen;
    // Laying the new plans out moves what lies below them, so a few rounds may be needed. Once
    // it must, the list plans two screens further, so that scrolling on lays it out seldom.
    while (plansPending()) {
        const auto top = layout_.anchorTop(fileKey(*plans_[firstPending_]->diff));
        // The first waiting file starts beyond the reach, and so do all waiting files after it.
        if (!top || *top >= reach) break;
        // In the same example this looks for the file at 4200 and plans through it.
        const auto block = layout_.blockAt(reach + 2 * screen);
        // At least the first waiting file is planned in each round, even when no block lies that
        // far down, so the loop comes to an end.
        planThrough(std::max(firstPending_, block ? layout_.blocks()[*block].file : firstPending_));
    }
    covering_ = false;
}

// Height of a waiting file's body. Comments are added at each call and kept out of the stored
// count, since they can change without a new diff.
double DiffListView::estimatedBody(size_t file, const std::string& key) const {
    const auto& m = metrics_;
    double comments = 0;
    if (auto it = comments_.find(key); it != comments_.end()) comments = m.comment * static_cast<double>(it->second.size());
    // The lines are counted once per file and layout, not on every relayout.
    if (estimatesUnified_ != unified_ || estimates_.size() != plans_.size()) {
        // -1 means not counted yet. The stored counts hold for one layout, as the unified view has
        // more rows than the paired one.
        estimates_.assign(plans_.size(), -1);
        estimatesUnified_ = unified_;
    }
    if (estimates_[file] < 0) estimates_[file] = countedBody(*plans_[file]->diff);
    return estimates_[file] + comments;
}

// Counts heights from the raw hunks without building rows. It need not be exact: the real plan
// replaces it before the file is reached.
double DiffListView::countedBody(const FileDiff& diff) const {
    const auto& m = metrics_;
    double height = m.captions + (diff.notice() ? m.notice : 0);
    // The strips for unchanged lines are counted when both versions of the file are known.
    const bool gaps = diff.versions() && diff.versions()->old && diff.versions()->new_;
    for (const DiffHunk& hunk : diff.hunks()) {
        // Side by side, a run of removed lines pairs with the added lines after it.
        std::int64_t rows = 0, removed = 0, added = 0;
        for (const DiffLine& line : hunk.lines) {
            if (line.kind == DiffLineKind::deletion) ++removed;
            else if (line.kind == DiffLineKind::addition) ++added;
            else {
                // A context line closes a run of changes. Three removed and two added lines before
                // it give 3 + 2 + 1 = 6 rows unified, and 3 + 1 = 4 side by side.
                rows += (unified_ ? removed + added : std::max(removed, added)) + 1;
                removed = added = 0;
            }
        }
        // A run that reaches the end of the hunk has no context line to close it and is added
        // here.
        rows += unified_ ? removed + added : std::max(removed, added);
        height += (gaps ? m.gapToggle : 0) + m.hunkBar + static_cast<double>(rows) * DiffRowsModel::rowHeight + 12;
    }
    if (diff.hunks().empty()) {
        // The text shown instead of rows has one line more than it has line breaks: "a\nb" counts
        // 2.
        const auto lines = 1 + std::count(diff.rawPatch().begin(), diff.rawPatch().end(), '\n');
        height += static_cast<double>(lines) * DiffRowsModel::rowHeight + m.fallbackPadding;
    }
    return height;
}

// A new layout setting does not have to change the columns; rebuildLayout decides that together
// with the list's width.
void DiffListView::setDiffLayout(DiffLayout layout) {
    if (layout == diffLayout_) return;
    diffLayout_ = layout;
    rebuild();
}

void DiffListView::setAllowsLineSelection(bool allows) {
    if (allows == allowsLineSelection_) return;
    allowsLineSelection_ = allows;
    rebuild();
}

void DiffListView::setShowsHeaders(bool shows) {
    if (shows == showsHeaders_) return;
    showsHeaders_ = shows;
    rebuild();
}

// A selection changes no heights, so the existing canvases are updated in place. Those made later
// read selection_ in modelFor.
void DiffListView::setSelection(const std::string& fileKey, std::set<std::int64_t> selected) {
    selection_[fileKey] = std::move(selected);
    // The bars depend on the selected lines, so they are made again at the next paint.
    bars_.clear();
    for (auto& [block, model] : models_) {
        const auto& b = layout_.blocks()[block];
        // The namespace is written out because the parameter fileKey hides the function of the
        // same name.
        if (tovak::fileKey(*layout_.file(b.file).plan->diff) == fileKey) model->setSelected(selection_[fileKey]);
    }
    viewport()->update();
}

// Gathers what the list knows about one file, found by its key. The result is stored in the
// layout, so a change to anything read here needs a rebuild to show.
FileSectionSettings DiffListView::settingsFor(const FileDiff& diff) const {
    FileSectionSettings s;
    const std::string key = fileKey(diff);
    s.showsHeader = showsHeaders_;
    s.allowsLineSelection = allowsLineSelection_;
    s.readOnly = readOnly_;
    s.sideTitles = sideTitles_;
    s.busy = busy_;
    s.unified = unified_;
    s.foldWhitespace = foldWhitespace_;
    if (auto it = openedWhitespace_.find(key); it != openedWhitespace_.end()) s.openedWhitespace = it->second;
    if (commentTarget_ && commentTarget_->fileKey == key) s.revealedCommentHunk = commentTarget_->hunkID;
    // currentHit_ is an index into hits_, so whoever empties hits_ must reset it before the next
    // layout.
    if (currentHit_ && hits_[*currentHit_].fileKey == key) s.searchHit = hits_[*currentHit_];
    if (editReveal_ && fileKey(editReveal_->area, editReveal_->path) == key) s.editReveal = editReveal_;
    if (auto it = leaving_.find(key); it != leaving_.end()) s.leavingHunks = it->second->leaving();
    if (auto it = insets_.find(key); it != insets_.end()) s.insetHeight = it->second;
    return s;
}

bool DiffListView::hunkLeaving(const std::string& key, const std::string& hunkID) const {
    auto it = leaving_.find(key);
    return it != leaving_.end() && it->second->isLeaving(hunkID);
}

// Stages the hunk at once, or through LeavingHunks when there is a clock, the theme has a focus
// ring and motion is not reduced.
void DiffListView::stageWholeHunk(size_t bar, const HunkBarInput& input) {
    const auto& block = layout_.blocks()[bar];
    // A shared copy of the plan: staging can trigger a rebuild, which replaces the block and file
    // records this was read from.
    const auto plan = layout_.file(block.file).plan;
    const ThemeEnvironment& env = themeEnvironment(this);
    const bool animated = clock_ && env.style().focusRing && !env.reduceMotion();
    if (!animated) return HunkBar::activate(HunkAction::stageHunk, input, actions_);
    const std::string key = fileKey(*plan->diff);
    auto& leaving = leaving_[key];
    if (!leaving) {
        // One object per file, made at the first animated staging and kept; installPlans tells it
        // when a new diff of the file arrives.
        leaving = std::make_unique<LeavingHunks>(*clock_, plan->diff->fingerprint());
        QPointer<DiffListView> self(this);
        leaving->onChange = [self] {
            // Hunks that leave change block heights, so each change goes through a full rebuild.
            if (self) self->rebuild();
        };
    }
    leaving->stageHunk(*input.hunk, plan->diff, actions_, true);
}

void DiffListView::setAgentTitle(std::string title) {
    if (title == agentTitle_) return;
    agentTitle_ = std::move(title);
    // The title appears in the hunk bars and has no effect on heights, so dropping the bars and
    // repainting is enough.
    bars_.clear();
    viewport()->update();
}

void DiffListView::setDiscardBlocker(std::function<std::optional<std::string>(const FileDiff&)> blocker) {
    discardBlocker_ = std::move(blocker);
    bars_.clear();
    viewport()->update();
}

std::optional<std::set<std::int64_t>> DiffListView::previewFor(const DiffListLayout::Block& block) const {
    // A preview set by the owner wins over the one under the pointer.
    const auto& shown = actionPreview_ ? actionPreview_ : hoveredAction_;
    if (!shown || block.kind != DiffListLayout::Kind::rows || !block.section) return std::nullopt;
    const auto& plan = *layout_.file(block.file).plan;
    if (fileKey(*plan.diff) != shown->first) return std::nullopt;
    const auto& preview = shown->second;
    // A preview without a hunk id is for the whole file and reaches all its hunks; with an id,
    // just the matching one.
    if (preview.hunkID && *preview.hunkID != plan.sections[*block.section].id()) return std::nullopt;
    return preview.lineIDs;
}

void DiffListView::setActionPreview(std::optional<std::pair<std::string, DiffActionPreview>> preview) {
    if (preview == actionPreview_) return;
    // Stored before the loop, because previewFor reads the member to decide what each canvas
    // marks.
    actionPreview_ = std::move(preview);
    for (auto& [block, model] : models_) model->setPreviewLines(previewFor(layout_.blocks()[block]));
    viewport()->update();
}

void DiffListView::setHoveredAction(std::optional<std::pair<std::string, DiffActionPreview>> preview) {
    // Mouse moves arrive in great number, so an unchanged preview ends here without touching the
    // canvases or repainting.
    if (preview == hoveredAction_) return;
    hoveredAction_ = std::move(preview);
    for (auto& [block, model] : models_)
        model->setPreviewLines(previewFor(layout_.blocks()[block]));
    viewport()->update();
}

void DiffListView::setReadOnly(bool readOnly) {
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    rebuild();
}

void DiffListView::setSideTitles(std::optional<std::pair<std::string, std::string>> titles) {
    if (titles == sideTitles_) return;
    sideTitles_ = std::move(titles);
    rebuild();
}

void DiffListView::setQuietHunkActions(bool quiet) {
    if (quiet == quietHunkActions_) return;
    quietHunkActions_ = quiet;
    // Quiet actions depend on the hover state too, which barInput passes on, so the bars are made
    // anew from there.
    bars_.clear();
    viewport()->update();
}

void DiffListView::setCurrentHunk(std::optional<std::string> anchor) {
    if (anchor == currentHunk_) return;
    currentHunk_ = std::move(anchor);
    bars_.clear();
    viewport()->update();
    // A newly chosen hunk has a new frame even though nothing was laid out again.
    reportCurrentFrame();
}

void DiffListView::setSeenHunks(std::map<std::string, std::set<std::string>> byFileKey) {
    // A file with an empty set counts as having no seen hunks. barInput takes the mere presence of
    // the key as "some hunk was seen", so empty entries must not remain.
    std::erase_if(byFileKey, [](const auto& entry) { return entry.second.empty(); });
    if (byFileKey == seenHunks_) return;
    seenHunks_ = std::move(byFileKey);
    bars_.clear();
    viewport()->update();
}

// An inset is room kept free in the list for a view of the owner, so new insets move the blocks
// below them.
void DiffListView::setInsets(std::map<std::string, double> byFileKey) {
    if (byFileKey == insets_) return;
    insets_ = std::move(byFileKey);
    rebuild();
    updateScrollBars();
    viewport()->update();
}

// The inset's place in viewport coordinates, which changes with scrolling. It is empty for an
// unknown file and for an inset of no height, as in a folded file.
std::optional<QRectF> DiffListView::insetRect(const std::string& fileKey) const {
    const auto& blocks = layout_.blocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b].kind != DiffListLayout::Kind::inset || blocks[b].height <= 0) continue;
        if (tovak::fileKey(*layout_.file(blocks[b].file).plan->diff) != fileKey) continue;
        return QRectF(0, layout_.top(b) - contentScroll(), viewport()->width(), blocks[b].height);
    }
    return std::nullopt;
}

void DiffListView::setFoldedFiles(std::set<std::string> fileKeys) {
    if (fileKeys == folded_) return;
    folded_ = std::move(fileKeys);
    rebuild();
    updateScrollBars();
    viewport()->update();
}

// Folding leaves the file header, the divider and the comment notice in place; the other blocks of
// the file are hidden.
bool DiffListView::isFolded(const DiffListLayout::Block& block) const {
    using Kind = DiffListLayout::Kind;
    if (folded_.empty() || block.kind == Kind::fileHeader || block.kind == Kind::divider || block.kind == Kind::commentNotice)
        return false;
    return folded_.count(fileKey(*layout_.file(block.file).plan->diff)) > 0;
}

// Folded blocks get the height 0 and stay in the layout, so block indices and the section links
// between them hold. Painting and hit tests skip or pass over them by that height.
void DiffListView::foldBlocks() {
    if (folded_.empty()) return;
    for (size_t b = 0; b < layout_.blocks().size(); ++b)
        if (layout_.blocks()[b].height > 0 && isFolded(layout_.blocks()[b])) layout_.setHeight(b, 0);
}

bool DiffListView::isCurrent(const DiffListLayout::Block& block) const {
    if (!currentHunk_ || !block.section) return false;
    const auto& plan = *layout_.file(block.file).plan;
    // Compares full anchors, file key and hunk id together, since hunk ids are looked up per file.
    return hunkAnchor(*plan.diff, plan.sections[*block.section].id()) == *currentHunk_;
}

bool DiffListView::isSeen(const DiffListLayout::Block& block) const {
    if (!block.section) return false;
    const auto& plan = *layout_.file(block.file).plan;
    auto it = seenHunks_.find(fileKey(*plan.diff));
    return it != seenHunks_.end() && it->second.count(plan.sections[*block.section].id()) > 0;
}

void DiffListView::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    rebuild();
}

void DiffListView::setFoldWhitespace(bool fold) {
    if (fold == foldWhitespace_) return;
    foldWhitespace_ = fold;
    rebuild();
}

void DiffListView::openWhitespace(const std::string& key, const std::string& hunkID) {
    // insert reports false for a hunk that is already open, and then no new layout is needed.
    if (!openedWhitespace_[key].insert(hunkID).second) return;
    rebuild();
}

void DiffListView::setComments(std::map<std::string, std::vector<ListComment>> byFileKey) {
    const auto same = [](const ListComment& a, const ListComment& b) {
        return a.id == b.id && a.body == b.body && a.firstLine == b.firstLine && a.lastLine == b.lastLine;
    };
    // The sizes are compared first, so the walk below can move through both maps in step without
    // running past the end of either.
    bool changed = byFileKey.size() != comments_.size();
    for (auto a = byFileKey.begin(), b = comments_.begin(); !changed && a != byFileKey.end(); ++a, ++b)
        changed = a->first != b->first || !std::equal(a->second.begin(), a->second.end(), b->second.begin(), b->second.end(), same);
    if (!changed) return;
    comments_ = std::move(byFileKey);
    rebuild();
}

void DiffListView::setCommentTarget(std::optional<CommentTarget> target) {
    if (target == commentTarget_) return;
    commentTarget_ = std::move(target);
    // The rebuild makes the room for the revealed comment; scrolling before it would use positions
    // from the old layout.
    rebuild();
    if (!commentTarget_) return;
    // After the list has laid the new blocks out, as a request is answered once per turn.
    QPointer<DiffListView> self(this);
    const CommentTarget asked = *commentTarget_;
    QTimer::singleShot(0, this, [self, asked] {
        // If the target changed before this turn came, the newer request has its own timer and
        // this one is dropped.
        if (self && self->commentTarget_ == asked) self->scrollToTarget();
    });
}

void DiffListView::scrollToTarget() {
    if (!commentTarget_) return;
    // Planning comes first: the anchor's position is wrong while files above it are estimates.
    planThroughFile(commentTarget_->fileKey);
    if (auto top = layout_.anchorTop(commentTarget_->anchor())) scrollToContentY(*top);
}

void DiffListView::setEditReveal(std::optional<DiffEditReturn> reveal) {
    std::shared_ptr<const FileDiff> diff;
    if (reveal)
        if (auto index = resolveEditTarget([&] {
                // The list is built in the order of plans_, so the index that comes back can be
                // used on plans_ directly.
                std::vector<std::shared_ptr<const FileDiff>> diffs;
                for (const auto& plan : plans_) diffs.push_back(plan->diff);
                return diffs;
            }(), *reveal))
            diff = plans_[*index]->diff;
    // The request's id and its file's content: a new diff of the same file carries it out again.
    const std::string key = reveal && diff ? reveal->id + "|" + diff->fingerprint() : std::string();
    const bool changed = !(reveal == editReveal_);
    editReveal_ = std::move(reveal);
    // The reveal is part of the file settings, so a changed one needs a new layout even if it
    // matches no file.
    if (changed) rebuild();
    // The scrolling for this request and content was already done. Without this test each repeated
    // call would pull the user back to the row.
    if (key == editKey_) return;
    editKey_ = key;
    if (!diff) return;
    planThroughFile(fileKey(*diff));
    const EditReturnScroll scroll = editReturnScroll(*diff, *editReveal_);
    // The hunk is brought into view now; the exact row follows one turn later, when the blocks
    // around it are settled.
    if (auto top = layout_.anchorTop(scroll.topAnchor)) scrollToContentY(*top);
    if (!scroll.centreRow) return;
    QPointer<DiffListView> self(this);
    QTimer::singleShot(0, this, [self, key] {
        if (self) self->centreEditRow(key);
    });
}

void DiffListView::centreEditRow(const std::string& key) {
    // A newer request, or a cleared one, makes this late call void.
    if (key != editKey_ || !editReveal_) return;
    if (auto row = layout_.returnRowTop(*editReveal_))
        scrollToContentY(std::max(0.0, *row + DiffRowsModel::rowHeight / 2 - viewport()->height() / 2.0));
}

const ListComment* DiffListView::commentOf(const DiffListLayout::Block& block) const {
    const auto& comments = layout_.file(block.file).comments;
    // The pointer leads into the layout's own data and is good until the next build.
    return block.item < comments.size() ? &comments[block.item] : nullptr;
}

// Runs the layout and then the planning for the viewport, and times both when one of the two
// review-page traces is being recorded. Setters that can change heights go through here.
void DiffListView::rebuild() {
    // The review page's open and refresh traces time the canvases' layout as one of their phases.
    PerfLog& log = perfLog_ ? *perfLog_ : PerfLog::shared();
    std::optional<PerfLog::UITrace> trace;
    if (log.focusOnly)
        if (auto current = log.currentTrace(); current && (current->name == "allChanges.open" || current->name == "allChanges.refreshFrame"))
            trace = current;
    const auto layoutStart = std::chrono::steady_clock::now();
    rebuildLayout();
    // A change above or in the viewport may have drawn files without plans into it.
    coverViewport();
    if (!trace) return;
    // The trace can end or be replaced during the layout; the time is recorded just if the same
    // one is still running.
    const auto now = log.currentTrace();
    if (now && now->id == trace->id)
        log.record(trace->name + ".phase.canvasLayout",
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - layoutStart).count(),
                   "sample=" + std::to_string(trace->id) + " ");
}

void DiffListView::rebuildLayout() {
    // The choice reads the list's own width; the columns share the viewport's.
    unified_ = showsUnified(diffLayout_, width());
    std::vector<DiffListLayout::File> files;
    files.reserve(plans_.size());
    bool notice = false;
    for (size_t f = 0; f < plans_.size(); ++f) {
        const auto& plan = plans_[f];
        DiffListLayout::File file{plan, settingsFor(*plan->diff), previewMaker_ && filePreviewKind(plan->diff->file().path),
                                  {}, std::nullopt, std::nullopt};
        const std::string key = fileKey(*plan->diff);
        // Just waiting files carry this height, which takes the place of the blocks their plan
        // would give.
        if (pending_[f]) file.pendingHeight = estimatedBody(f, key);
        if (auto it = comments_.find(key); it != comments_.end()) file.comments = it->second;
        if (commentTarget_ && commentTarget_->fileKey == key) {
            // A target with a hunk opens the comment in that hunk. One without a hunk raises the
            // notice for the whole list.
            if (commentTarget_->hunkID) file.revealedComment = std::make_pair(commentTarget_->commentID, *commentTarget_->hunkID);
            else notice = true;
        }
        files.push_back(std::move(file));
        PerfLog::shared().countBody("SideBySideFile");
    }
    PerfLog::shared().countBody("SideBySideDiff");
    layout_.build(std::move(files), metrics_, diffPreviewHeight(viewport()->height(), plans_.size()), notice);
    // After the build, which gives all blocks their full height, and before the gaps are resized,
    // which leaves folded blocks alone.
    foldBlocks();
    // The preview blocks are remembered so that placePreviews, which runs at each scroll step,
    // need not walk the whole list.
    previewBlocks_.clear();
    for (size_t b = 0; b < layout_.blocks().size(); ++b)
        if (layout_.blocks()[b].kind == DiffListLayout::Kind::preview) previewBlocks_.push_back(b);
    // Models and bars are stored by block index, and those indices now point at other blocks.
    models_.clear();
    bars_.clear();
    // Block indices are new: what the pointer or a composer stood on is found again by moving.
    hoveredBar_.reset();
    commentedBar_.reset();
    // The build knows nothing of opened gaps; their heights come back from gaps_ here. This also
    // sets the scroll range and repaints.
    resizeGaps();
}

void DiffListView::updateScrollBars() {
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // Rounded up so that the last fraction of a point can be reached: a content height of 1000.4
    // on a page of 600 gives the range 0 to 401.
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(layout_.height())) - page));
    placePreviews();
    reportCurrentFrame();
}

void DiffListView::setPreviewMaker(PreviewMaker maker) {
    previewMaker_ = std::move(maker);
    rebuild();
}

QWidget* DiffListView::previewWidget(const std::string& key) const {
    auto it = previews_.find(key);
    return it == previews_.end() ? nullptr : it->second.second.data();
}

// One widget per previewed file, not per line: it lies over its block in the viewport, moves
// with the viewport's scroll and is made only once its block first meets the viewport.
void DiffListView::placePreviews() {
    // Keys that still have a preview block. Widgets whose key is missing at the end are deleted,
    // which is all of them when there is no maker.
    std::set<std::string> listed;
    const double scroll = verticalScrollBar()->value();
    const double bottom = scroll + viewport()->height();
    for (size_t b : previewBlocks_) {
        const auto& block = layout_.blocks()[b];
        if (!previewMaker_) continue;
        const auto& file = layout_.file(block.file);
        const FileDiff& diff = *file.plan->diff;
        const std::string key = fileKey(diff);
        listed.insert(key);
        const FileSection section(file.plan, file.settings);
        ChangePreviewView::Input input;
        input.path = diff.file().path;
        input.kind = filePreviewKind(input.path).value_or(FilePreviewKind::file);
        input.versions = diff.versions().value_or(FileVersions{});
        input.revision = diff.fingerprint();
        input.oldTitle = section.oldCaption();
        input.newTitle = section.newCaption();
        input.unified = unified_;
        input.height = static_cast<int>(block.height);
        // Everything a preview was built from, as one string. A difference in revision, titles,
        // layout or height replaces the widget.
        const std::string made = input.revision + "\n" + input.oldTitle + "\n" + input.newTitle + "\n" +
                                 (input.unified ? "u" : "s") + std::to_string(input.height);
        auto it = previews_.find(key);
        // The guarded pointer is also null when someone else deleted the widget; deleting null is
        // harmless, and the entry is made again.
        if (it != previews_.end() && (it->second.first != made || !it->second.second)) {
            delete it->second.second.data();
            previews_.erase(it);
            it = previews_.end();
        }
        const double top = layout_.top(b);
        if (it == previews_.end()) {
            // Not on screen yet, so nothing is loaded for it. The key is already listed, so this
            // does not count as a removed preview.
            if (top + block.height <= scroll || top >= bottom) continue;
            QWidget* widget = previewMaker_(input);
            // Without a widget no entry is stored; paintBlock goes on showing the path, and the
            // next call tries again.
            if (!widget) continue;
            widget->setParent(viewport());
            it = previews_.emplace(key, std::make_pair(made, QPointer<QWidget>(widget))).first;
        }
        // Done for widgets off screen too, since their blocks may have moved with a new layout.
        it->second.second->setGeometry(canvasRect(b));
        it->second.second->show();
    }
    // Removes the previews of files that have left the list or are no longer shown as a preview.
    for (auto it = previews_.begin(); it != previews_.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        delete it->second.second.data();
        it = previews_.erase(it);
    }
}

void DiffListView::setCurrentFrameReporter(std::function<void(const QRectF&)> report) {
    currentFrameReporter_ = std::move(report);
    // Forgets the last frame, so that a new reporter hears the present one even if it has not
    // changed.
    reportedFrame_.reset();
    reportCurrentFrame();
}

void DiffListView::reportCurrentFrame() {
    if (!currentFrameReporter_ || !currentHunk_) return;
    // Must come before the blocks are read, because it can build the layout anew. With estimates
    // above the hunk the frame would be wrong.
    planThroughAnchor(*currentHunk_);
    // The section's blocks follow its bar (its leading gap, before the bar, is not part of it).
    std::optional<QRectF> frame;
    const auto& blocks = layout_.blocks();
    if (const auto bar = layout_.anchorBlock(*currentHunk_); bar && blocks[*bar].kind == DiffListLayout::Kind::hunkBar) {
        // Takes the run of blocks with the same file and section as the bar and joins their
        // rectangles; a block of another section ends it.
        for (size_t b = *bar; b < blocks.size() && blocks[b].file == blocks[*bar].file && blocks[b].section == blocks[*bar].section; ++b) {
            if (blocks[b].kind == DiffListLayout::Kind::gap) continue;
            const QRectF rect(0, layout_.top(b), viewport()->width(), blocks[b].height);
            frame = frame ? frame->united(rect) : rect;
        }
    }
    // The frame is in content coordinates, so scrolling does not alter it; the owner is told when
    // the layout or the hunk does.
    if (!frame || frame == reportedFrame_) return;
    reportedFrame_ = frame;
    currentFrameReporter_(*frame);
}

void DiffListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const bool unified = showsUnified(diffLayout_, width());
    // The width decides between paired and unified rows, and crossing that limit changes the
    // heights. At any other width the rows keep theirs, and the canvases just get their new size.
    if (unified != unified_) {
        rebuild();
        return;
    }
    // A taller viewport can reach files that are still waiting for their plans.
    coverViewport();
    for (auto& [block, model] : models_) {
        model->setGeometry(viewport()->width(), painter_.characterWidth());
        // Wider columns leave less to scroll sideways, so offsets past the new end are pulled
        // back.
        model->clampOffsets();
    }
    updateScrollBars();
}

void DiffListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The token backgrounds inside the laid-out texts carry the theme's colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) painter_.clear();
}

// Every painted part scrolls with the content: move the pixels and paint the exposed strip.
void DiffListView::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
    // Before the previews are placed, as planning can move the blocks they lie on.
    coverViewport();
    placePreviews();
}

void DiffListView::scrollToContentY(double y) {
    // The range is renewed first, because the scroll bar cuts a value to its range and would stop
    // short after the content has grown.
    updateScrollBars();
    verticalScrollBar()->setValue(static_cast<int>(std::floor(y)));
}

double DiffListView::contentScroll() const { return verticalScrollBar()->value(); }

// Places the buttons from the right edge and then reverses them, so the first entry is the
// leftmost. In a width of 600 with buttons 60 and 40 wide, staging takes 530 to 590 and editing
// 482 to 522. paintBlock ends the path text before the first entry, and mousePressEvent tests the
// same rectangles.
std::vector<std::pair<std::string, QRectF>> DiffListView::headerButtons(size_t index) const {
    const auto& block = layout_.blocks()[index];
    if (block.kind != DiffListLayout::Kind::fileHeader) return {};
    const FileDiff& diff = *layout_.file(block.file).plan->diff;
    const QFontMetricsF metrics(captionFont_);
    const double top = layout_.top(index) - verticalScrollBar()->value();
    std::vector<std::pair<std::string, QRectF>> out;
    double right = viewport()->width() - 10;
    for (const std::string label : {std::string(diff.area() == ChangeArea::staged ? "取消暂存" : "暂存文件"), std::string("编辑")}) {
        const double w = metrics.horizontalAdvance(q(label)) + 20;
        right -= w;
        out.emplace_back(label, QRectF(right, top + (block.height - 24) / 2, w, 24));
        right -= 8;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Used for painting the button and for testing a press, so both agree on its place.
QRectF DiffListView::commentDeleteButton(size_t index) const {
    const QFontMetricsF metrics(captionFont_);
    const double w = metrics.horizontalAdvance(QStringLiteral("删除")) + 16;
    const double top = layout_.top(index) - verticalScrollBar()->value();
    return QRectF(viewport()->width() - 10 - w, top + (metrics_.comment - 22) / 2, w, 22);
}

double DiffListView::contentY(double viewportY) const { return viewportY + verticalScrollBar()->value(); }

// Names a gap by file, content and section, not by block index. An opened gap therefore survives a
// new layout, while a changed diff starts with closed gaps.
std::string DiffListView::gapKey(const DiffListLayout::Block& block) const {
    const auto& diff = *layout_.file(block.file).plan->diff;
    return fileKey(diff) + "|" + diff.fingerprint() + "|" + (block.section ? std::to_string(*block.section) : "end");
}

std::optional<DiffContextGap> DiffListView::gapOf(const DiffListLayout::Block& block) const {
    const auto& file = layout_.file(block.file);
    // A block with a section is the gap above that hunk; one without is the gap after the last
    // hunk.
    if (block.section) return file.plan->sections[*block.section].leadingGap;
    return FileSection(file.plan, file.settings).trailingGap();
}

double DiffListView::gapHeight(const Gap& gap) const {
    double h = metrics_.gapToggle;
    if (!gap.expanded) return h;
    // Rows add their height and 12 points of padding. An open gap with 10 rows and a note is two
    // strips, 10 row heights and 12 points tall.
    if (gap.rows && !gap.rows->empty()) h += static_cast<double>(rowCount(*gap.rows, unified_)) * DiffRowsModel::rowHeight + 12;
    if (!gapNote(gap).empty()) h += metrics_.gapToggle;
    return h;
}

// The line under an expanded gap: what was not shown, the end of the file, or the read running.
std::string DiffListView::gapNote(const Gap& gap) {
    if (!gap.expanded) return {};
    // Without content and without a running read there is nothing to say; an error is shown in the
    // strip's title instead.
    if (!gap.content) return gap.loading ? "正在读取上下文…" : std::string();
    if (gap.content->rows.empty()) return "已到文件末尾";
    if (gap.content->remaining >= 1) return "另有 " + std::to_string(gap.content->remaining) + " 行，请在编辑器查看。";
    return {};
}

bool DiffListView::gapExpanded(size_t block) const {
    auto it = gaps_.find(gapKey(layout_.blocks()[block]));
    return it != gaps_.end() && it->second.expanded;
}

void DiffListView::toggleGap(size_t index) {
    const auto& block = layout_.blocks()[index];
    if (block.kind != DiffListLayout::Kind::gap) return;
    const std::string key = gapKey(block);
    // The first press creates the entry, closed and empty, and the next line opens it.
    Gap& gap = gaps_[key];
    gap.expanded = !gap.expanded;
    models_.erase(index);
    layout_.setHeight(index, gapHeight(gap));
    updateScrollBars();
    viewport()->update();
    // Content that was read once is kept, so closing and opening again costs no second read, and a
    // read still running is not started twice.
    if (!gap.expanded || gap.content || gap.loading || !gapLoader_) return;
    const auto bounds = gapOf(block);
    if (!bounds) return;
    // Set before the loader is called, so that an answer given at once still finds the gap in its
    // waiting state and can clear it.
    gap.loading = true;
    gap.error.reset();
    layout_.setHeight(index, gapHeight(gap));  // the waiting note
    updateScrollBars();
    QPointer<DiffListView> self(this);
    // The answer is matched by key, because a rebuild may have given the block another index by
    // the time it comes.
    gapLoader_(*bounds, *layout_.file(block.file).plan->diff, [self, key](GapResult result) {
        if (self) self->gapLoaded(key, std::move(result));
    });
}

void DiffListView::gapLoaded(const std::string& key, GapResult result) {
    auto it = gaps_.find(key);
    if (it == gaps_.end()) return;
    Gap& gap = it->second;
    gap.loading = false;
    if (auto* error = std::get_if<std::string>(&result)) {
        // A failed read closes the gap and shows the reason in its strip. As no content was
        // stored, opening it again asks anew.
        gap.error = *error;
        gap.expanded = false;
    } else {
        // Stored before the rows are built: their cells point to lines inside this content, which
        // must stay in place as long as the rows are used.
        gap.content = std::move(std::get<DiffContextGap::Content>(result));
        auto rows = std::make_shared<std::vector<DiffRow>>();
        for (const AlignedDiffRow& r : gap.content->rows) {
            DiffRow row;
            row.id = r.id;
            if (r.old) row.old = DiffRowCell{&r.old->line, r.old->lineNumber};
            if (r.new_) row.new_ = DiffRowCell{&r.new_->line, r.new_->lineNumber};
            rows->push_back(row);
        }
        gap.rows = std::move(rows);
    }
    resizeGaps();
}

// Gap blocks take the heights of their stored state (after a rebuild or a load).
void DiffListView::resizeGaps() {
    for (size_t b = 0; b < layout_.blocks().size(); ++b) {
        const auto& block = layout_.blocks()[b];
        if (block.kind != DiffListLayout::Kind::gap || isFolded(block)) continue;
        // A hunk that is leaving has its gap's height set by the layout; restoring the open height
        // would hold the space open.
        if (block.section && layout_.file(block.file).settings.leavingHunks.count(layout_.file(block.file).plan->sections[*block.section].id()))
            continue;
        auto it = gaps_.find(gapKey(block));
        if (it == gaps_.end()) continue;
        const double height = gapHeight(it->second);
        if (height != block.height) {
            layout_.setHeight(b, height);
            // The canvas goes with the old height, as the rows of the gap may have come or gone.
            models_.erase(b);
        }
    }
    updateScrollBars();
    viewport()->update();
}

// Returns the canvas of a block, making it on first use, or null for a block that has none.
// Everything that can change without a rebuild (selection, preview, search hit) is read here, so a
// canvas made late matches the others.
DiffRowsModel* DiffListView::modelFor(size_t index) const {
    if (auto it = models_.find(index); it != models_.end()) return it->second.get();
    const auto& block = layout_.blocks()[index];
    const auto& file = layout_.file(block.file);
    const FileDiff& diff = *file.plan->diff;
    std::shared_ptr<const std::vector<DiffRow>> rows;
    std::string key;
    bool selectable = false;
    if (block.kind == DiffListLayout::Kind::rows) {
        // Points to the rows and shares ownership of the plan, so the plan lives as long as any
        // canvas uses it.
        rows = std::shared_ptr<const std::vector<DiffRow>>(file.plan, &layout_.rows(block));
        const std::optional<std::string> hunkID =
            block.section ? std::optional<std::string>(file.plan->sections[*block.section].id()) : std::nullopt;
        key = FileSection::rowsKey(diff, hunkID, rows->size());
        selectable = FileSection(file.plan, file.settings).rowsSelectable();
    } else if (block.kind == DiffListLayout::Kind::gap) {
        auto it = gaps_.find(gapKey(block));
        // A closed gap, or one still being read, has no rows and so no canvas.
        if (it == gaps_.end() || !it->second.expanded || !it->second.rows) return nullptr;
        rows = it->second.rows;
        key = "gap|" + gapKey(block);
    } else {
        return nullptr;
    }
    auto model = std::make_unique<DiffRowsModel>();
    model->setUnified(unified_);
    model->setRows(std::move(rows), key);
    model->setGeometry(viewport()->width(), painter_.characterWidth());
    model->setCanSelect(selectable);
    if (auto s = selection_.find(fileKey(diff)); s != selection_.end()) model->setSelected(s->second);
    model->setPreviewLines(previewFor(block));
    if (currentHit_) {
        const DiffSearchHit& hit = hits_[*currentHit_];
        const std::optional<std::string> hunkID =
            block.section ? std::optional<std::string>(file.plan->sections[*block.section].id()) : std::nullopt;
        // Both ids are optional: a hit without a hunk matches the rows that belong to no section.
        if (block.kind == DiffListLayout::Kind::rows && hit.fileKey == fileKey(diff) && hit.hunkID == hunkID) {
            model->setSearchHit(hit);
            // Scrolls the canvas sideways to the hit; the painter measures the text, as it owns
            // the font.
            model->revealSearchHit([this](const std::string& t, std::int64_t n) { return painter_.measure(t, n); });
        }
    }
    auto* raw = model.get();
    models_.emplace(index, std::move(model));
    return raw;
}

const DiffRowsModel* DiffListView::rowsModel(size_t block) const { return modelFor(block); }

std::vector<size_t> DiffListView::visibleCanvases() const {
    std::vector<size_t> out;
    if (layout_.blocks().empty()) return out;
    const double top = verticalScrollBar()->value();
    const auto [first, last] = layout_.blocksIn(top, top + viewport()->height());
    for (size_t b = first; b <= last; ++b) {
        const auto kind = layout_.blocks()[b].kind;
        // modelFor is part of the test, so asking for the visible canvases also makes them.
        if (layout_.blocks()[b].height > 0 && (kind == DiffListLayout::Kind::rows || kind == DiffListLayout::Kind::gap) && modelFor(b))
            out.push_back(b);
    }
    return out;
}

// A gap's canvas starts below its title strip; other blocks fill their whole area. placePreviews
// uses this for its widgets as well.
QRect DiffListView::canvasRect(size_t block) const {
    double top = layout_.top(block) - verticalScrollBar()->value();
    double height = layout_.blocks()[block].height;
    if (layout_.blocks()[block].kind == DiffListLayout::Kind::gap) {
        top += metrics_.gapToggle;
        height -= metrics_.gapToggle;
    }
    return QRectF(0, top, viewport()->width(), height).toAlignedRect();
}

std::optional<QPointF> DiffListView::rowOrigin(size_t block, std::int64_t row) const {
    const DiffRowsModel* model = modelFor(block);
    if (!model || row < 0 || row >= model->rowCount()) return std::nullopt;
    double top = layout_.top(block);
    if (layout_.blocks()[block].kind == DiffListLayout::Kind::gap) top += metrics_.gapToggle;
    return QPointF(0, top + static_cast<double>(row) * DiffRowsModel::rowHeight - verticalScrollBar()->value());
}

// Finds the canvas under a viewport point and gives the point relative to the canvas. A gap's
// title strip and blocks without rows give nothing.
std::optional<DiffListView::CanvasPoint> DiffListView::canvasAt(QPointF point) const {
    const double y = contentY(point.y());
    const auto index = layout_.blockAt(y);
    if (!index) return std::nullopt;
    const auto& block = layout_.blocks()[*index];
    double top = layout_.top(*index);
    if (block.kind == DiffListLayout::Kind::gap) top += metrics_.gapToggle;
    else if (block.kind != DiffListLayout::Kind::rows) return std::nullopt;
    if (y < top) return std::nullopt;
    DiffRowsModel* model = modelFor(*index);
    if (!model) return std::nullopt;
    return CanvasPoint{*index, model, QPointF(point.x(), y - top)};
}

// Collects the state a hunk bar is made from. The block must have a section. Whatever is added
// here also needs a place that drops the cached bars when it changes.
HunkBarInput DiffListView::barInput(const DiffListLayout::Block& block) const {
    const auto& file = layout_.file(block.file);
    HunkBarInput input;
    input.hunk = file.plan->sections[*block.section].hunk;
    input.diff = file.plan->diff.get();
    if (auto s = selection_.find(fileKey(*file.plan->diff)); s != selection_.end()) input.selected = s->second;
    input.partialAllowed = file.plan->partialAllowed;
    input.readOnly = readOnly_;
    input.busy = busy_;
    input.quietHunkActions = quietHunkActions_;
    input.current = isCurrent(block);
    input.seen = isSeen(block);
    input.anySeen = seenHunks_.count(fileKey(*file.plan->diff)) > 0;
    // The index is worked out from the address, so the argument must be a reference into
    // layout_.blocks() and not a copy of a block.
    const size_t index = static_cast<size_t>(&block - layout_.blocks().data());
    input.hovered = hoveredBar_ == index;
    input.commented = commentedBar_ == index;
    input.agentTitle = agentTitle_;
    if (discardBlocker_) input.discardBlocker = discardBlocker_(*file.plan->diff);
    return input;
}

// Makes the bar once and keeps it until bars_ is cleared or the entry is erased. The reference is
// good until then.
const HunkBar& DiffListView::barOf(size_t block) const {
    auto it = bars_.find(block);
    if (it == bars_.end()) it = bars_.emplace(block, HunkBar::make(barInput(layout_.blocks()[block]), actions_)).first;
    return it->second;
}

// Places the buttons from the right edge and reverses them, so entry i belongs to bar.buttons[i];
// painting, presses, hover and help texts all count on that. In a width of 500 with buttons 50 and
// 70 wide, the second takes 420 to 490 and the first 364 to 414.
std::vector<DiffListView::BarButton> DiffListView::barButtons(const HunkBar& bar, double top) const {
    std::vector<BarButton> out;
    const QFontMetricsF metrics(captionFont_);
    double right = viewport()->width() - 10;
    for (auto it = bar.buttons.rbegin(); it != bar.buttons.rend(); ++it) {
        const double w = metrics.horizontalAdvance(q(it->label)) + 18;
        right -= w;
        out.push_back({it->action, QRectF(right, top + 6, w, metrics_.hunkBar - 12)});
        right -= 6;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The fields are filled by position, so the order here must match the struct.
DiffRowColors DiffListView::colors() const {
    const ThemePalette& palette = ThemeState::currentPalette();
    const bool dark = themeEnvironment(this).dark();
    using R = ThemePalette::Role;
    return DiffRowColors{palette.color(R::accent, dark),        palette.color(R::onAccent, dark),
                         palette.color(R::foreground, dark),    palette.color(R::secondaryText, dark),
                         palette.color(R::added, dark),         palette.color(R::removed, dark),
                         ThemeState::currentDiffWash()};
}

void DiffListView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const ThemePalette& palette = ThemeState::currentPalette();
    const bool dark = themeEnvironment(this).dark();
    p.fillRect(event->rect(), palette.color(ThemePalette::Role::card, dark));
    if (layout_.blocks().empty()) return;
    const DiffRowColors c = colors();
    const double scroll = verticalScrollBar()->value();
    const double clipTop = scroll + event->rect().top();
    // bottom() of an integer rectangle is its last pixel row, so one is added to get the lower
    // edge.
    const double clipBottom = scroll + event->rect().bottom() + 1;
    const auto [first, last] = layout_.blocksIn(clipTop, clipBottom);
    for (size_t b = first; b <= last; ++b)
        if (layout_.blocks()[b].height > 0) paintBlock(p, b, layout_.top(b) - scroll, clipTop - scroll, clipBottom - scroll, c);
    // Last, since the ring crosses several blocks and each block fills its own background.
    paintRing(p, scroll);
}

// The theme's signal ring around the current hunk's section and the one under the pointer
// (leading gap, bar, rows); a leaving hunk has no height and so no ring.
void DiffListView::paintRing(QPainter& p, double scroll) {
    const ThemeEnvironment& env = themeEnvironment(this);
    const auto& signal = env.colors().signal;
    if (!env.style().focusRing || !signal) return;
    // Holds up to two sections, the hovered and the current one; if they are the same, the ring is
    // drawn twice in the same place.
    std::vector<std::pair<std::string, size_t>> lit;
    if (hoveredSection_) lit.push_back(*hoveredSection_);
    if (currentHunk_)
        for (const auto& block : layout_.blocks())
            if (block.kind == DiffListLayout::Kind::hunkBar && isCurrent(block)) {
                lit.emplace_back(fileKey(*layout_.file(block.file).plan->diff), *block.section);
                break;
            }
    for (const auto& section : lit) {
        // The ring reaches from the section's first block with a height to its last. If the whole
        // section is folded, top stays empty and nothing is drawn.
        std::optional<double> top, bottom;
        for (size_t b = 0; b < layout_.blocks().size(); ++b) {
            const auto& block = layout_.blocks()[b];
            if (!block.section || *block.section != section.second || block.height <= 0) continue;
            if (fileKey(*layout_.file(block.file).plan->diff) != section.first) continue;
            if (!top) top = layout_.top(b);
            bottom = layout_.top(b) + block.height;
        }
        if (!top) continue;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(signal->color(), 2));
        p.setBrush(Qt::NoBrush);
        // Drawn one point inside, so that the pen of width 2 covers just the outermost two points
        // and is not cut off.
        p.drawRoundedRect(QRectF(1, *top - scroll + 1, viewport()->width() - 2, *bottom - *top - 2), 10, 10);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
}

// top and the clip edges are in viewport coordinates. The painter is shared by all blocks, so each
// case puts back the opacity or antialiasing it switched.
void DiffListView::paintBlock(QPainter& p, size_t index, double top, double clipTop, double clipBottom,
                              const DiffRowColors& c) {
    using Kind = DiffListLayout::Kind;
    using R = ThemePalette::Role;
    const ThemePalette& palette = ThemeState::currentPalette();
    const bool dark = themeEnvironment(this).dark();
    const auto& block = layout_.blocks()[index];
    const auto& file = layout_.file(block.file);
    const FileDiff& diff = *file.plan->diff;
    const double width = viewport()->width();
    const QRectF rect(0, top, width, block.height);
    const auto text = [&](const QRectF& r, const std::string& s, const QColor& colour, const QFont& font,
                          int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        p.setFont(font);
        p.setPen(colour);
        p.drawText(r, flags | Qt::TextSingleLine, q(s));
    };
    const auto rowsAt = [&](DiffRowsModel* model, double canvasTop) {
        if (!model) return;
        // Just the rows that meet the clip are asked for. The first can be negative when the
        // canvas starts below the clip's top, and the last can lie past the final row.
        const auto firstRow = static_cast<std::int64_t>(std::floor((clipTop - canvasTop) / DiffRowsModel::rowHeight));
        const auto lastRow = static_cast<std::int64_t>(std::floor((clipBottom - canvasTop) / DiffRowsModel::rowHeight));
        painter_.paintRows(p, *model, QPointF(0, canvasTop), firstRow, lastRow, c);
    };
    switch (block.kind) {
    case Kind::fileHeader: {
        p.fillRect(rect, palette.color(R::header, dark));
        const auto buttons = headerButtons(index);
        const double textRight = buttons.empty() ? width - 10 : buttons.front().second.left() - 8;
        const QRectF column(10, top + 10, std::max(0.0, textRight - 10), rect.height() - 20);
        p.setFont(pathFont_);
        p.setPen(c.foreground);
        const QFontMetricsF pathMetrics(pathFont_);
        // Shortened in the middle, so the start of the path and the file name both stay readable;
        // the help text gives it in full.
        p.drawText(QRectF(column.left(), column.top(), column.width(), pathMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   pathMetrics.elidedText(q(diff.file().path), Qt::ElideMiddle, column.width()));
        text(QRectF(column.left(), column.top() + pathMetrics.height() + 3, column.width(), QFontMetricsF(hintFont_).height()),
             "左右对照 · 两侧可分别横向滚动", c.secondaryText, hintFont_, Qt::AlignLeft | Qt::AlignTop);
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& [label, r] : buttons) {
            QPainterPath path;
            path.addRoundedRect(r, 6, 6);
            // Paler while busy, in step with mousePressEvent, which then ignores header buttons.
            p.fillPath(path, alpha(c.foreground, busy_ ? 0.04 : 0.08));
            text(r, label, busy_ ? alpha(c.secondaryText, 0.6) : c.foreground, captionFont_, Qt::AlignCenter);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        break;
    }
    case Kind::commentNotice:
        text(rect.adjusted(10, 0, -10, 0), "ⓘ " + std::string(commentUnavailableText), c.secondaryText, hintFont_);
        break;
    case Kind::comment:
    case Kind::revealedComment: {
        const ListComment* comment = commentOf(block);
        if (!comment) break;
        const QRectF card = rect.adjusted(10, block.kind == Kind::comment ? 4 : 3, -10, block.kind == Kind::comment ? -4 : -3);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(card, 6, 6);
        p.fillPath(path, alpha(c.accent, 0.08));
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRectF remove = commentDeleteButton(index);
        // One line reads "第 5 行", several read "第 5–7 行".
        const std::string lines = comment->firstLine == comment->lastLine
                                      ? "第 " + std::to_string(comment->firstLine) + " 行"
                                      : "第 " + std::to_string(comment->firstLine) + "–" + std::to_string(comment->lastLine) + " 行";
        const QFontMetricsF metrics(captionFont_);
        const QRectF body(card.left() + 10, card.top(), std::max(0.0, remove.left() - card.left() - 20), card.height());
        p.setFont(captionFont_);
        p.setPen(c.foreground);
        p.drawText(body, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(q(lines + " · " + comment->body), Qt::ElideRight, body.width()));
        text(remove, "删除", c.removed, captionFont_, Qt::AlignCenter);
        break;
    }
    case Kind::diffNotice:
    case Kind::planNotice: {
        const auto notice = block.kind == Kind::diffNotice ? diff.notice() : file.plan->notice();
        p.fillRect(rect, alpha(palette.color(R::modified, dark), 0.12));
        text(rect.adjusted(14, 0, -14, 0), notice.value_or(""), c.foreground, captionFont_);
        break;
    }
    case Kind::captions: {
        const FileSection section(file.plan, file.settings);
        p.fillRect(rect, alpha(palette.color(R::header, dark), 0.7));
        const QFontMetricsF metrics(captionFont_);
        // A caption: the side's 5-point dot, then its title.
        const auto caption = [&](double x, double maxWidth, const QColor& dot, const std::string& title) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(dot, 0.65));
            p.drawEllipse(QRectF(x, top + rect.height() / 2 - 2.5, 5, 5));
            p.setRenderHint(QPainter::Antialiasing, false);
            const double w = std::min(metrics.horizontalAdvance(q(title)) + 1, std::max(0.0, maxWidth - 11));
            text(QRectF(x + 11, top, w, rect.height()), title, c.foreground, captionFont_);
            // The right edge of what was drawn, from which the unified layout places the arrow and
            // the second caption.
            return x + 11 + w;
        };
        if (unified_) {
            double x = caption(10, width / 2, c.removed, section.oldCaption());
            text(QRectF(x + 6, top, 14, rect.height()), "→", c.secondaryText, captionFont_);
            caption(x + 26, width / 2, c.added, section.newCaption());
        } else {
            // Half of what is left after the 1-point divider: in a width of 801 the divider is at
            // 400 and the right caption starts at 411.
            const double half = std::max(0.0, (width - 1) / 2);
            caption(10, std::min(half, diffColumnWidth(width)) - 20, c.removed, section.oldCaption());
            p.fillRect(QRectF(half, top, 1, rect.height()), palette.color(R::border, dark));
            caption(half + 11, std::min(half, diffColumnWidth(width)) - 20, c.added, section.newCaption());
        }
        break;
    }
    case Kind::gap: {
        // Looked up without creating an entry, so painting does not fill gaps_ with gaps nobody
        // opened.
        auto it = gaps_.find(gapKey(block));
        const Gap* gap = it == gaps_.end() ? nullptr : &it->second;
        const QRectF toggle(0, top, width, metrics_.gapToggle);
        p.fillRect(toggle, alpha(c.foreground, 0.05));
        std::string title;
        if (auto g = gapOf(block)) title = g->toggleTitle(gap && gap->expanded, gap ? gap->content : std::nullopt);
        if (gap && gap->error) title += "  " + *gap->error;
        text(toggle.adjusted(89, 0, -14, 0), title, c.secondaryText, captionFont_);
        if (gap && gap->expanded) {
            rowsAt(modelFor(index), top + metrics_.gapToggle);
            // The note takes the last strip of the block, for which gapHeight added the room.
            if (const std::string note = gapNote(*gap); !note.empty())
                text(QRectF(89, rect.bottom() - metrics_.gapToggle, std::max(0.0, width - 101), metrics_.gapToggle), note,
                     c.secondaryText, hintFont_);
        }
        break;
    }
    case Kind::hunkBar: {
        const bool current = isCurrent(block);
        p.fillRect(rect, alpha(c.accent, current ? 0.16 : 0.06));
        if (current) p.fillRect(QRectF(0, top, 3, rect.height()), c.accent);
        const HunkBar& bar = barOf(index);
        const auto buttons = barButtons(bar, top);
        // The header text ends before the first button, or near the edge when the bar has none.
        const double textRight = buttons.empty() ? width - 10 : buttons.front().rect.left() - 8;
        double x = 10;
        p.setRenderHint(QPainter::Antialiasing);
        if (bar.seenMark != HunkBar::SeenMark::none) {
            const QRectF slot(x, top, 18, rect.height());
            if (bar.seenMark == HunkBar::SeenMark::seen) {
                ThemeIcons::paint(p, QStringLiteral("checkmark.circle"), QRectF(slot.center() - QPointF(6, 6), QSizeF(12, 12)), c.added);
            } else if (bar.seenMark == HunkBar::SeenMark::fresh) {
                const QFontMetricsF metrics(badgeFont_);
                const double w = metrics.horizontalAdvance(QStringLiteral("新")) + 8;
                const QRectF badge(slot.center().x() - w / 2, slot.center().y() - (metrics.height() + 2) / 2, w, metrics.height() + 2);
                QPainterPath capsule;
                capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
                p.fillPath(capsule, c.accent);
                text(badge, "新", QColor(Qt::white), badgeFont_, Qt::AlignCenter);
            }
            // Every mark except none keeps the slot, drawn or not, so the text of all such bars
            // starts at 10 + 18 + 8 = 36.
            x = slot.right() + 8;
        }
        if (bar.whitespaceBadge) {
            const QFontMetricsF metrics(badgeFont_);
            const QRectF badge(x, top + (rect.height() - metrics.height() - 2) / 2, metrics.horizontalAdvance(QStringLiteral("只改空白")) + 8,
                               metrics.height() + 2);
            QPainterPath capsule;
            capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
            p.fillPath(capsule, palette.color(R::hover, dark));
            text(badge, "只改空白", c.secondaryText, badgeFont_, Qt::AlignCenter);
            x = badge.right() + 8;
        }
        const QFontMetricsF headerMetrics(painter_.numberFont());
        p.setFont(painter_.numberFont());
        p.setPen(c.secondaryText);
        p.drawText(QRectF(x, top, std::max(0.0, textRight - 4 - x), rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   headerMetrics.elidedText(q(bar.headerText), Qt::ElideMiddle, std::max(0.0, textRight - 4 - x)));
        for (size_t i = 0; i < buttons.size(); ++i) {
            const HunkBarButton& b = bar.buttons[i];
            QPainterPath path;
            path.addRoundedRect(buttons[i].rect, 6, 6);
            // The accent fill is for a prominent button that can be used; a disabled one looks the
            // same whether it is prominent or destructive.
            if (b.prominent && b.enabled) p.fillPath(path, c.accent);
            else p.fillPath(path, alpha(c.foreground, b.enabled ? 0.08 : 0.04));
            QColor fg = b.prominent && b.enabled ? c.onAccent : (b.destructive ? c.removed : c.foreground);
            if (!b.enabled) fg = alpha(c.secondaryText, 0.6);
            text(buttons[i].rect, b.label, fg, captionFont_, Qt::AlignCenter);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        break;
    }
    case Kind::rows:
        p.fillRect(rect, palette.color(R::editorBackground, dark));
        // Rows already seen are faded unless they belong to the current hunk.
        if (isSeen(block) && !isCurrent(block)) p.setOpacity(0.55);
        rowsAt(modelFor(index), top);
        // Back to full, or the blocks painted after this one would be faded too.
        p.setOpacity(1);
        break;
    case Kind::foldRow:
        if (isSeen(block) && !isCurrent(block)) p.setOpacity(0.55);
        p.fillRect(rect, alpha(c.foreground, 0.04));
        text(rect.adjusted(89, 0, -14, 0), FileSection::foldLabel(*file.plan->sections[*block.section].hunk),
             c.secondaryText, captionFont_);
        p.setOpacity(1);
        break;
    case Kind::fallbackText:
        p.setFont(painter_.numberFont());
        p.setPen(c.secondaryText);
        p.drawText(rect.adjusted(14, 12, -14, -12), Qt::AlignLeft | Qt::AlignTop,
                   q(FileSection(file.plan, file.settings).fallbackText()));
        break;
    case Kind::preview:
        // The preview widget lies over the block; until it is made the block names the file.
        if (!previewWidget(fileKey(diff))) text(rect, diff.file().path, c.secondaryText, captionFont_, Qt::AlignCenter);
        break;
    case Kind::divider:
        p.fillRect(rect, palette.color(R::border, dark));
        break;
    case Kind::inset:  // the owner's view lies over it
    case Kind::pending:  // laid out before it meets the viewport
        break;
    }
}

void DiffListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPointF point = event->position();
    const double y = contentY(point.y());
    const auto index = layout_.blockAt(y);
    // The area below the last block belongs to no file, so a press there must not act on the block
    // that is nearest.
    if (!index || y >= layout_.height()) return;
    const auto& block = layout_.blocks()[*index];
    const double top = layout_.top(*index);
    // Just the title strip opens and closes the gap; the rows below it can be scrolled and have a
    // menu.
    if (block.kind == DiffListLayout::Kind::gap && y < top + metrics_.gapToggle) {
        toggleGap(*index);
        return;
    }
    if (block.kind == DiffListLayout::Kind::fileHeader) {
        if (busy_) return;
        const FileDiff& diff = *layout_.file(block.file).plan->diff;
        for (const auto& [label, r] : headerButtons(*index)) {
            if (!r.contains(point)) continue;
            // Buttons are told apart by their label, so this text must stay the same as the one in
            // headerButtons.
            if (label == "编辑") actions_.editFile(diff.file().path);
            else if (diff.area() == ChangeArea::staged) actions_.unstageFile(diff.file());
            else actions_.stageFile(diff.file());
        }
        return;
    }
    if (block.kind == DiffListLayout::Kind::foldRow) {
        const auto& plan = *layout_.file(block.file).plan;
        openWhitespace(fileKey(*plan.diff), plan.sections[*block.section].id());
        return;
    }
    if (block.kind == DiffListLayout::Kind::comment || block.kind == DiffListLayout::Kind::revealedComment) {
        if (const ListComment* comment = commentOf(block); comment && commentDeleteButton(*index).contains(point))
            actions_.deleteComment(comment->id);
        return;
    }
    if (block.kind == DiffListLayout::Kind::hunkBar) {
        const HunkBarInput input = barInput(block);
        const HunkBar& bar = barOf(*index);
        const auto buttons = barButtons(bar, top - verticalScrollBar()->value());
        for (size_t i = 0; i < buttons.size(); ++i) {
            // The rectangles and the bar's buttons run in step, so index i gives the place from
            // one and the state from the other.
            if (!buttons[i].rect.contains(point) || !bar.buttons[i].enabled) continue;
            // Two actions need the list itself, one to open the composer and one to animate the
            // hunk; the others go straight to the actions.
            if (buttons[i].action == HunkAction::comment) openComposer(*index, buttons[i].rect.toAlignedRect());
            else if (buttons[i].action == HunkAction::stageHunk) stageWholeHunk(*index, input);
            else HunkBar::activate(buttons[i].action, input, actions_);
        }
        return;
    }
    // Only a press in the selection gutter of a changed line toggles; the owner sends the new set.
    if (auto at = canvasAt(point)) {
        // The rows of an opened gap are unchanged lines, so there is nothing to select in them.
        if (block.kind != DiffListLayout::Kind::rows) return;
        if (auto line = at->model->lineToToggle(at->local.x(), at->local.y()))
            actions_.toggleLine(*line, *layout_.file(block.file).plan->diff);
    }
}

// Opens the comment popup above the pressed button. The title names the file and the number of
// selected lines, or the whole hunk when none is selected.
void DiffListView::openComposer(size_t block, QRect button) {
    const auto& b = layout_.blocks()[block];
    // The plan is shared and the hunk copied, so a comment sent later still goes with the hunk the
    // popup was opened for, even after the list shows a new diff.
    const auto plan = layout_.file(b.file).plan;
    const DiffHunk hunk = *plan->sections[*b.section].hunk;
    const size_t selected = barOf(block).selectedInHunk.size();
    const std::string title = plan->diff->file().path + " · " + (selected ? "选中 " + std::to_string(selected) + " 行" : std::string("整块"));
    QPointer<DiffListView> self(this);
    auto* popup = new HunkCommentPopup(q(title), [self, plan, hunk](const QString& text) {
        if (self) self->actions_.comment(text.toStdString(), hunk, *plan->diff);
    }, this);
    // Remembered so that the destructor can end an open composer first.
    composer_ = popup;
    commentedBar_ = block;
    // The open composer is part of the bar's state, so the cached bar is dropped.
    bars_.erase(block);
    connect(popup, &QObject::destroyed, this, [self, block] {
        // A rebuild or another composer may have taken over the mark; then this late signal must
        // not clear it.
        if (!self || self->commentedBar_ != block) return;
        self->commentedBar_.reset();
        self->bars_.erase(block);
        self->viewport()->update();
    });
    popup->openAbove(QRect(viewport()->mapToGlobal(button.topLeft()), button.size()));
}

// Presses act on their own; the release that ends one is the list's too.
void DiffListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Builds the menu without showing it and returns null when there is nothing under the point or no
// entry to offer.
std::unique_ptr<QMenu> DiffListView::rowMenu(QPoint point) {
    auto at = canvasAt(point);
    if (!at) return nullptr;
    const auto& block = layout_.blocks()[at->block];
    const auto& file = layout_.file(block.file);
    const bool canEdit = block.kind == DiffListLayout::Kind::rows && actions_.hasEditPoint() &&
                         FileSection(file.plan, file.settings).rowsEditable();
    const auto items = at->model->menu(at->local.x(), at->local.y(), canEdit);
    if (items.empty()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("diff-row-menu"));
    // The entries keep the plan and the settings by value, as a rebuild while the menu is open
    // would replace the layout's records.
    const std::shared_ptr<const SideBySideDisplayBudget::Plan> plan = file.plan;
    const std::optional<size_t> sectionIndex = block.section;
    for (const auto& item : items) {
        switch (item.kind) {
        case DiffRowsModel::MenuItem::Kind::separator: menu->addSeparator(); break;
        case DiffRowsModel::MenuItem::Kind::copy: {
            const QString copied = q(item.copyText);
            menu->addAction(q(item.title), this, [copied] { QApplication::clipboard()->setText(copied); });
            break;
        }
        case DiffRowsModel::MenuItem::Kind::editPoint: {
            const std::int64_t lineID = item.lineID;
            const FileSectionSettings settings = file.settings;
            menu->addAction(q(item.title), this, [this, plan, sectionIndex, lineID, settings] {
                const auto* section = sectionIndex ? &plan->sections[*sectionIndex] : nullptr;
                // The point is worked out when the entry is chosen, against the plan the menu was
                // built for; if there is none, nothing happens.
                if (auto point = FileSection(plan, settings).rowEditPoint(section, lineID))
                    actions_.editPoint(*point, *plan->diff);
            });
            break;
        }
        }
    }
    return menu;
}

void DiffListView::contextMenuEvent(QContextMenuEvent* event) {
    // exec returns after the menu has closed, so the menu lives through the chosen action and is
    // then deleted.
    if (auto menu = rowMenu(event->pos())) menu->exec(event->globalPos());
}

void DiffListView::wheelEvent(QWheelEvent* event) {
    // Trackpad deltas move by their points; a wheel notch (120 eighths of a degree) by 8 points.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0 * 8.0;
    // A mainly sideways movement goes to the canvas under the pointer. Anything else, and any
    // movement outside a canvas, takes the normal vertical way.
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        if (auto at = canvasAt(event->position())) {
            const DiffRowsModel& model = *at->model;
            // Column 1 is the right side, which exists just in the paired layout; unified rows
            // scroll as column 0.
            const int column = !model.unified() && at->local.x() >= model.columnWidth() + 0.5 ? 1 : 0;
            if (at->model->scrollHorizontally(column, delta.x())) viewport()->update();
            // Accepted even at the end of a line, so the rest of the gesture does not pass on to a
            // parent.
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

// Help texts: a hunk bar's buttons, the file header's path (in full).
bool DiffListView::viewportEvent(QEvent* event) {
    // Events of the viewport, painting and mouse included, arrive through this method, so all but
    // the help request must go on to the base class.
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QPointF point = help->pos();
    std::optional<std::string> text;
    if (auto index = layout_.blockAt(contentY(point.y())); index && contentY(point.y()) < layout_.height()) {
        const auto& block = layout_.blocks()[*index];
        if (block.kind == DiffListLayout::Kind::hunkBar) {
            const HunkBar& bar = barOf(*index);
            const auto buttons = barButtons(bar, layout_.top(*index) - verticalScrollBar()->value());
            for (size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i].rect.contains(point)) text = bar.buttons[i].help;
            if (!text && bar.whitespaceBadge && point.x() < 70) text = "这一块只改了缩进、空格或换行";
        } else if (block.kind == DiffListLayout::Kind::fileHeader) {
            text = layout_.file(block.file).plan->diff->file().path;
        }
    }
    if (text) QToolTip::showText(help->globalPos(), q(*text), viewport());
    else QToolTip::hideText();
    return true;
}

void DiffListView::mouseMoveEvent(QMouseEvent* event) {
    // The hunk-bar button under the pointer marks the lines it would change.
    std::optional<std::pair<std::string, DiffActionPreview>> hovered;
    if (auto index = layout_.blockAt(contentY(event->position().y()));
        index && layout_.blocks()[*index].kind == DiffListLayout::Kind::hunkBar) {
        const HunkBar& bar = barOf(*index);
        const auto buttons = barButtons(bar, layout_.top(*index) - verticalScrollBar()->value());
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].rect.contains(event->position()) && bar.buttons[i].preview)
                hovered.emplace(fileKey(*layout_.file(layout_.blocks()[*index].file).plan->diff), *bar.buttons[i].preview);
    }
    // Called with an empty value too, which clears the marked lines when the pointer leaves a
    // button.
    setHoveredAction(std::move(hovered));
    if (quietHunkActions_) {
        std::optional<size_t> bar;
        if (auto index = layout_.blockAt(contentY(event->position().y()));
            index && layout_.blocks()[*index].kind == DiffListLayout::Kind::hunkBar && contentY(event->position().y()) < layout_.height())
            bar = index;
        if (bar != hoveredBar_) {
            // The hover state is stored inside the bars, so the one that was left and the one that
            // was entered are both made again.
            if (hoveredBar_) bars_.erase(*hoveredBar_);
            if (bar) bars_.erase(*bar);
            hoveredBar_ = bar;
            viewport()->update();
        }
    }
    std::optional<std::pair<std::string, size_t>> section;
    if (auto index = layout_.blockAt(contentY(event->position().y())); index && contentY(event->position().y()) < layout_.height()) {
        const auto& block = layout_.blocks()[*index];
        if (block.section) section.emplace(fileKey(*layout_.file(block.file).plan->diff), *block.section);
    }
    // Kept apart from the hovered bar: the ring surrounds the whole section, so it stays while the
    // pointer moves from the bar to its rows.
    if (section != hoveredSection_) {
        hoveredSection_ = std::move(section);
        viewport()->update();
    }
    bool hand = false;
    if (auto at = canvasAt(event->position()); at && at->model->canSelect()) {
        const double x = at->local.x();
        const double right = at->model->columnWidth() + 1;
        // The hand appears over the left gutter, and in the paired layout over the right one too,
        // which starts one point after the first column.
        hand = (x >= 0 && x < DiffRowsModel::gutterWidth) ||
               (!at->model->unified() && x >= right && x < right + DiffRowsModel::gutterWidth);
    }
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void DiffListView::setSearchQuery(const std::string& query) {
    query_ = query;
    hits_.clear();
    // Both are emptied before any planning, since planning rebuilds the layout and settingsFor
    // reads the hit that currentHit_ points to.
    currentHit_.reset();
    if (!query.empty()) {
        // Every line is searched: every file needs its plan.
        if (plansPending()) planThrough(plans_.size() - 1);
        // Files are searched from top to bottom, so stepping through the hits moves down the list.
        for (const auto& plan : plans_) {
            const std::string key = fileKey(*plan->diff);
            for (const auto& section : plan->sections)
                if (!DiffSearch::collectHits(section.rows, section.id(), query, hits_, key)) break;
            if (!plan->untrackedRows.empty()) DiffSearch::collectHits(plan->untrackedRows, std::nullopt, query, hits_, key);
        }
        if (!hits_.empty()) currentHit_ = 0;
    }
    applySearchHit();
}

void DiffListView::setSearchHit(std::optional<DiffSearchHit> hit) {
    // A hit given by the owner replaces the list's own search; with a query left over, the next
    // plans would start that search again.
    query_.clear();
    hits_.clear();
    currentHit_.reset();
    if (hit) {
        hits_.push_back(std::move(*hit));
        currentHit_ = 0;
    }
    applySearchHit();
}

void DiffListView::nextHit() {
    if (hits_.empty()) return;
    // Wraps round at the end: with 3 hits, the one after index 2 is 0.
    currentHit_ = currentHit_ ? (*currentHit_ + 1) % hits_.size() : 0;
    applySearchHit();
}

void DiffListView::previousHit() {
    if (hits_.empty()) return;
    // The size is added before 1 is taken away, because the index is unsigned: with 3 hits, index
    // 0 goes to (0 + 3 - 1) % 3 = 2.
    currentHit_ = currentHit_ ? (*currentHit_ + hits_.size() - 1) % hits_.size() : hits_.size() - 1;
    applySearchHit();
}

void DiffListView::applySearchHit() {
    // A hit in a folded hunk shows that hunk's rows; the canvases are rebuilt lazily with the hit.
    if (foldWhitespace_) rebuild();
    // modelFor puts the hit into a canvas when it makes it, so all canvases are dropped to remove
    // the old mark and set the new one.
    models_.clear();
    if (currentHit_) {
        const DiffSearchHit hit = hits_[*currentHit_];
        // Comes before the walk over the blocks, because it can build the layout anew.
        planThroughFile(hit.fileKey);
        for (size_t b = 0; b < layout_.blocks().size(); ++b) {
            const auto& block = layout_.blocks()[b];
            if (block.kind != DiffListLayout::Kind::rows) continue;
            const auto& plan = *layout_.file(block.file).plan;
            if (fileKey(*plan.diff) != hit.fileKey) continue;
            const std::optional<std::string> hunkID =
                block.section ? std::optional<std::string>(plan.sections[*block.section].id()) : std::nullopt;
            if (hunkID != hit.hunkID) continue;
            // The same line lies in a different row in the paired and the unified layout, and it
            // may be missing from these rows, in which case the list does not move.
            if (auto row = rowIndexOfLine(hit.lineID, layout_.rows(block), unified_)) {
                const double y = layout_.rowTop(b, *row);
                const double scroll = verticalScrollBar()->value();
                // Scrolls just when the row is not fully in view, and then puts it a third of the
                // way down: in a viewport of 900, a row at 5000 gives the scroll position 4700.
                if (y < scroll || y + DiffRowsModel::rowHeight > scroll + viewport()->height())
                    scrollToContentY(std::max(0.0, y - viewport()->height() / 3.0));
            }
            break;
        }
    }
    viewport()->update();
}

} // namespace tovak
