/*
 * Draws the staged and the working files as one scrolling list of equally high rows, and turns
 * clicks, keys and menus into selection changes and file operations. A refresh rebuilds the flat
 * item list from the snapshot through one cache for each group; painting, hit tests and the
 * keyboard then address rows by their index in it. The model owns the selection: the view keeps a
 * copy as tags, takes it over after a rebuild and publishes the user's changes back. Animations
 * compare row frames captured before a rebuild with the new places, matched by identity because
 * the indexes shift.
 */
#include "Tovak/changes/views/ChangeListView.h"

#include "Tovak/changes/TreePaneRules.h"
#include "Tovak/changes/views/DiscardFilesButton.h"
#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/theme/views/TabularDigits.h"
#include "Tovak/theme/views/ThemeScope.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemePainter.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>

namespace tovak {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The pointer is borrowed from the model and null without a snapshot. Use it within one call only,
// since a new snapshot may replace what it points to.
const RepositorySnapshot* snapshotOf(const TovakModel& model) {
    const auto& snapshot = model.project.snapshot.get();
    return snapshot ? &*snapshot : nullptr;
}

// The status letter of one side and the token it is drawn in.
std::pair<QString, ThemeToken> badge(const FileChange& f, ChangeArea area) {
    if (f.isConflict()) return {"U", ThemeToken::modified};
    if (f.isUntracked()) return {"?", ThemeToken::added};
    const std::string& code = area == ChangeArea::staged ? f.indexCode : f.worktreeCode;
    // An empty or "." code has no letter for this side, so the row falls back to "M". Other
    // letters, such as "R", are kept and drawn in the modified colour.
    const QString letter = qs(code.empty() || code == "." ? "M" : code);
    if (letter == "A") return {letter, ThemeToken::added};
    if (letter == "D") return {letter, ThemeToken::removed};
    return {letter, ThemeToken::modified};
}

} // namespace

// Tags name rows for the selection and the menus. A file's tag carries its area, so the same path
// can be selected in one group and not in the other.
std::string ChangeListView::Item::tag() const {
    if (kind == Kind::header) return {};
    if (kind == Kind::note) return "note:" + std::string(rawText(area));
    if (row.kind == ChangeListRow::Kind::folder) return "folder:" + row.folder;
    return fileTag(area, row.file.path);
}

// The key that matches rows across a rebuild. Headers get one here although their tag is empty,
// and folders get their area added: "src" listed in both groups would otherwise share one frame
// and both rows would start from the same place.
std::string ChangeListView::Item::identity() const {
    if (kind == Kind::header) return "header:" + std::string(rawText(area));
    if (kind == Kind::row && row.kind == ChangeListRow::Kind::folder) return fileTag(area, "folder:" + row.folder);
    return tag();
}

ChangeListView::ChangeListView(TovakModel& model, ChangeFileOperations& operations, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), operations_(operations),
      motion_(MotionAnimation::noFade(viewport(), Motion::spring(0.2, 1.0), [this](const QVariant& v) {
          // Reaching 1 ends the motion: dropping the frames and the leaving rows makes
          // motionProgress report 1, and painting goes back to drawing just the visible rows.
          if (v.toDouble() >= 1) {
              from_.clear();
              leaving_.clear();
              motionTarget_.clear();
          }
          viewport()->update();
      })),
      stagedDigits_(new MotionContent(viewport(), ContentTransition::numericText())),
      workingDigits_(new MotionContent(viewport(), ContentTransition::numericText())) {
    motion_->jumpTo(1.0);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight);
    // Only the selection is watched here. New files appear when refresh is called, so whoever
    // changes the snapshot or the prepared lists has to see to that call.
    new ModelObserver(model, {PropertyId::selectedFileIDs, PropertyId::area}, [this] {
        adoptModelSelection();
        viewport()->update();
    }, this);
    refresh();
}

void ChangeListView::setFilter(const std::string& text) {
    if (text == filter_) return;
    filter_ = text;
    refresh();
}

void ChangeListView::setGrouped(bool grouped, bool animated) {
    if (!animated) {
        grouped_ = grouped;
        return refresh();
    }
    // The frames and a copy of the items are taken before refresh, which replaces the items.
    // startMotion comes after it, because it reads the target order from the new list.
    auto before = paintedFrames();
    std::vector<Item> old = items_;
    grouped_ = grouped;
    refresh();
    startMotion(std::move(before), std::move(old));
}

void ChangeListView::refresh() {
    // A new snapshot of a small list moves the rows to their new places (not the first one shown,
    // nor one of another repository); the frames are taken only when that may happen.
    const RepositorySnapshot* snap = snapshotOf(model_);
    const bool mayMove = shownFingerprint_ && snap && snap->fingerprint != *shownFingerprint_;
    std::unordered_map<std::string, Frame> before;
    std::vector<Item> old;
    if (mayMove) {
        before = paintedFrames();
        old = items_;
    }
    rebuildItems();
    // The fingerprint is kept only for a small list. After a large one there is none, so the next
    // refresh captures no frames and simply shows the new rows.
    const bool small = stagedCount_ + workingCount_ <= animatedRowLimit && !anyLarge();
    shownFingerprint_ = small && snap ? std::optional<std::string>(snap->fingerprint) : std::nullopt;
    // This is told of every refresh, also of those for which no frames were taken. Its answer
    // alone does not start a motion: without captured frames there is nothing to move from.
    const bool moves = rowMotion_.update(shownFingerprint_, snap ? snap->root : std::string(), themeEnvironment(this).reduceMotion());
    if (moves && mayMove) startMotion(std::move(before), std::move(old));
    // A refresh that leaves the rows as the motion expects lets it run on; any other ends it.
    else if (!motionTarget_.empty() && identities() != motionTarget_) endMotion();
    updateScrollBar();
    viewport()->update();
}

void ChangeListView::rebuildItems() {
    // Runs in two passes. Both groups are filtered first, because the total decides whether there
    // are any items at all; then the rows are laid down in the order staged, working. With no
    // staged file and two working files in a flat list this gives five items: header, note,
    // header, file, file.
    items_.clear();
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const RepositorySnapshot* snap = snapshot ? &*snapshot : nullptr;
    const auto& input = model_.changes.changeListInput;
    // The prepared lists are built apart from the snapshot and may belong to an earlier one.
    // Unless both the root and the fingerprint match they are ignored and the cache gets a null
    // pointer instead.
    const bool preparedFits = snap && input && input->root == snap->root && input->fingerprint == snap->fingerprint;
    const std::vector<FileChange>* filtered[2] = {nullptr, nullptr};
    for (ChangeArea area : {ChangeArea::staged, ChangeArea::working}) {
        Group& g = group(area);
        const std::vector<FileChange>* prepared = preparedFits ? (area == ChangeArea::staged ? &input->staged : &input->working) : nullptr;
        const auto& files = g.cache.filter(snap, area, filter_, prepared);
        (area == ChangeArea::staged ? stagedCount_ : workingCount_) = files.size();
        countContent(area).setContent(QString::number(files.size()));
        // The pointer refers to the list held by this group's cache. Each group has its own cache,
        // so filtering the second group leaves the first pointer valid for the pass below.
        filtered[area == ChangeArea::staged ? 0 : 1] = &files;
    }
    // With neither group holding a file the card shows its placeholder instead of the list.
    if (stagedCount_ + workingCount_ > 0) {
        for (ChangeArea area : {ChangeArea::staged, ChangeArea::working}) {
            Group& g = group(area);
            const auto& files = *filtered[area == ChangeArea::staged ? 0 : 1];
            Item header;
            header.kind = Item::Kind::header;
            header.area = area;
            header.count = files.size();
            items_.push_back(header);
            // An empty group keeps its header and gets a note in place of rows, so both headers
            // stay visible as long as either group has a file.
            if (files.empty()) {
                Item note;
                note.kind = Item::Kind::note;
                note.area = area;
                items_.push_back(note);
                continue;
            }
            // The model built this group's tree in the background; it fits while nothing is filtered.
            std::shared_ptr<const ChangeListTree> tree;
            // With a filter set the pointer stays null, because the prepared tree covers the
            // unfiltered files and would bring back rows that the filter removed.
            if (preparedFits && filter_.empty()) tree = area == ChangeArea::staged ? input->stagedTree : input->workingTree;
            for (const auto& row : g.cache.rows(files, grouped_, g.collapsed, g.expanded, tree)) {
                Item item;
                item.area = area;
                item.row = row;
                items_.push_back(std::move(item));
            }
        }
    }
    // The selection is taken again for the new items, so tags of files that are no longer listed
    // drop out of it.
    adoptModelSelection();
}

// The list shows the model's selection: of the selected group, the files it lists now.
void ChangeListView::adoptModelSelection() {
    const ChangeArea area = model_.changes.area;
    const TextSet& ids = model_.changes.selectedFileIDs;
    selection_.clear();
    // A selected file without a row, for instance inside a closed folder, gets no tag here but
    // stays selected in the model. The highlighted rows can therefore be fewer than the model's
    // selected files.
    if (ids.empty()) return;
    for (const auto& item : items_)
        if (item.kind == Item::Kind::row && item.area == area && item.row.kind == ChangeListRow::Kind::file && ids.count(item.row.file.path))
            selection_.insert(item.tag());
}

void ChangeListView::updateScrollBar() {
    const int total = int(items_.size()) * rowHeight;
    // The range ends where the last row touches the bottom edge, and is 0 when all rows fit. It
    // depends on the item count and the height, so both a rebuild and a resize must come through
    // here.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void ChangeListView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBar();
}

QRect ChangeListView::itemRect(size_t index) const {
    // In viewport coordinates: a row scrolled off the top has a negative y, which keyPressEvent
    // uses to tell how far to scroll.
    return QRect(0, int(index) * rowHeight - verticalScrollBar()->value(), viewport()->width(), rowHeight);
}

std::optional<size_t> ChangeListView::itemAt(QPoint p) const {
    const int y = p.y() + verticalScrollBar()->value();
    // Checked before the division, which rounds towards zero: a point just above the first row
    // would otherwise give index 0 and count as a hit on it.
    if (y < 0) return std::nullopt;
    const size_t index = size_t(y / rowHeight);
    if (index >= items_.size()) return std::nullopt;
    return index;
}

double ChangeListView::indentOf(const Item& item) {
    // Each level adds 14 to a margin of 12, so a row at depth 2 starts at 40. Headers and notes
    // place their own text and take 0.
    return item.kind == Item::Kind::row ? 12 + item.row.depth * 14 : 0;
}

ChangeListView::Frame ChangeListView::frameOf(size_t index) const {
    // Frames are in content coordinates, without the scroll offset, so that scrolling during a
    // motion does not displace the starting places. The offset is taken off only when an item is
    // painted.
    return {double(index) * rowHeight, indentOf(items_[index])};
}

double ChangeListView::motionProgress() const {
    // With no frames and no leaving rows the list counts as at rest, whatever value the animation
    // holds. The clamp keeps rows between their two places and the opacity within 0 and 1.
    return from_.empty() && leaving_.empty() ? 1.0 : std::clamp(motion_->value().toDouble(), 0.0, 1.0);
}

// Item `index` at progress t: between where it started and its row, fading in when it is new.
ChangeListView::PaintedItem ChangeListView::paintedAt(size_t index, double t) const {
    const double top = verticalScrollBar()->value();
    const Frame to = frameOf(index);
    Frame at = to;
    double opacity = 1;
    if (t < 1) {
        // The identities were stored by index when the motion began, which saves building the
        // strings again for each painted frame. This relies on the items still being in that
        // order; refresh ends the motion when they are not.
        auto from = index < motionTarget_.size() ? from_.find(motionTarget_[index]) : from_.end();
        // A row without an old frame is new and fades in at its final place. The others are
        // interpolated: from y 40 to 100 at t 0.25 gives 40 + 60 * 0.25 = 55.
        if (from == from_.end()) opacity = t;
        else at = {from->second.y + (to.y - from->second.y) * t, from->second.indent + (to.indent - from->second.indent) * t};
    }
    return {QRectF(0, at.y - top, viewport()->width(), rowHeight), at.indent, opacity, false};
}

ChangeListView::PaintedItem ChangeListView::paintedLeaving(const Frame& frame, double t) const {
    // A row that has left the list stays where it was last seen and fades out while the others
    // move.
    return {QRectF(0, frame.y - verticalScrollBar()->value(), viewport()->width(), rowHeight), frame.indent, 1 - t, true};
}

std::optional<ChangeListView::PaintedItem> ChangeListView::painted(const std::string& identity) const {
    const double t = motionProgress();
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].identity() == identity) return paintedAt(i, t);
    // Rows on their way out are no longer in the item list, so they are looked up separately, and
    // only while a motion runs.
    if (t < 1)
        for (const auto& [item, frame] : leaving_)
            if (item.identity() == identity) return paintedLeaving(frame, t);
    return std::nullopt;
}

std::unordered_map<std::string, ChangeListView::Frame> ChangeListView::paintedFrames() const {
    std::unordered_map<std::string, Frame> frames;
    // The frames show the rows as they appear now, even halfway through a motion, so a second
    // change starts from there without a jump. Adding the scroll offset turns them back into
    // content coordinates. Rows already fading out are not included; one that returns fades in
    // like a new row.
    const double t = motionProgress();
    const double top = verticalScrollBar()->value();
    for (size_t i = 0; i < items_.size(); ++i) {
        const PaintedItem p = paintedAt(i, t);
        frames[items_[i].identity()] = {p.rect.top() + top, p.indent};
    }
    return frames;
}

std::vector<std::string> ChangeListView::identities() const {
    std::vector<std::string> ids;
    ids.reserve(items_.size());
    for (const Item& item : items_) ids.push_back(item.identity());
    return ids;
}

void ChangeListView::startMotion(std::unordered_map<std::string, Frame> before, std::vector<Item> old) {
    // Ends an earlier motion first, which also drops its leaving rows. The new frames arrived by
    // value, so clearing the old ones does not touch them.
    endMotion();
    motionTarget_ = identities();
    const std::set<std::string> now(motionTarget_.begin(), motionTarget_.end());
    // Sorts the rows into three kinds. From A, B, C to A, C, D: B goes to the leaving rows, A and
    // C keep their old frames and move, and D has no frame and fades in. This loop must run before
    // the next one, which erases the frames that the leaving rows need.
    for (Item& item : old) {
        const std::string id = item.identity();
        auto frame = before.find(id);
        if (!now.count(id) && frame != before.end()) leaving_.emplace_back(std::move(item), frame->second);
    }
    for (auto it = before.begin(); it != before.end();) it = now.count(it->first) ? std::next(it) : before.erase(it);
    from_ = std::move(before);
    // The frames are in place before the value changes, because animateTo may reach 1 at once and
    // the callback then clears them. Filled in later, they would remain after the motion had
    // ended.
    motion_->jumpTo(0.0);
    motion_->animateTo(1.0);  // jumps under reduce motion, off screen or in fixed renders
    viewport()->update();
}

void ChangeListView::endMotion() {
    from_.clear();
    leaving_.clear();
    motionTarget_.clear();
    // startMotion comes through here too, so toggleFolder can set the folder only after it has
    // started the motion.
    toggledFolder_.clear();
    // Jumps only when the animation runs or stands short of 1, so ending a motion that is already
    // over does not set the value again.
    if (motion_->state() != QAbstractAnimation::Stopped || motion_->value().toDouble() < 1) motion_->jumpTo(1.0);
}

void ChangeListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const ThemeEnvironment& env = themeEnvironment(this);
    p.fillRect(viewport()->rect(), env.color(ThemeToken::card));
    // Counts the rows drawn in this pass: only those that meet the visible area, in either branch.
    paintedRows_ = 0;
    rowFont_ = font();
    rowFont_.setPointSizeF(11);
    smallFont_ = rowFont_;
    smallFont_.setPointSizeF(9.5);
    const QRectF visible(viewport()->rect());
    if (motionProgress() < 1) {
        // Moving: a small list (the spring runs only for those), so every item is placed.
        const double t = motionProgress();
        auto draw = [&](const Item& item, const PaintedItem& at) {
            if (!at.rect.intersects(visible)) return;
            p.save();
            p.setOpacity(at.opacity);
            paintItem(p, item, at.rect, at.indent, env);
            p.restore();
            ++paintedRows_;
        };
        // Leaving rows are drawn first, so the rows that stay or arrive pass over them.
        for (const auto& [item, frame] : leaving_) draw(item, paintedLeaving(frame, t));
        for (size_t i = 0; i < items_.size(); ++i) draw(items_[i], paintedAt(i, t));
        return;
    }
    const int top = verticalScrollBar()->value();
    const size_t first = size_t(top / rowHeight);
    // The added 1 takes in the row cut by the bottom edge, and the minimum stops at the end of a
    // short list. The work depends on the height of the view and not on the number of files.
    const size_t last = std::min(items_.size(), size_t((top + viewport()->height()) / rowHeight + 1));
    for (size_t i = first; i < last; ++i) {
        ++paintedRows_;
        paintItem(p, items_[i], itemRect(i), indentOf(items_[i]), env);
    }
}

void ChangeListView::paintItem(QPainter& p, const Item& item, const QRectF& rf, double indentF, const ThemeEnvironment& env) {
    if (item.kind == Item::Kind::header) return paintHeader(p, item, rf, env);
    const QRect r = rf.toRect();
    const int indent = int(std::lround(indentF));
    const QFont& font = rowFont_;
    const QFont& small = smallFont_;
    const QColor fg = env.color(ThemeToken::foreground), secondary = env.color(ThemeToken::secondaryText);
    if (item.kind == Item::Kind::note) {
        p.setFont(ThemeFonts::font(env.style(), 10));
        p.setPen(secondary);
        // The text is shortened to the width less 22, the sum of the margins 12 and 10 used for
        // its box.
        p.drawText(r.adjusted(12, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(emptyGroupText(item.area, !filter_.empty()), Qt::ElideRight, r.width() - 22));
        return;
    }
    const bool selected = selection_.count(item.tag()) > 0;
    const QColor text = selected ? env.color(ThemeToken::onAccent) : fg;
    if (selected) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(env.color(ThemeToken::accent));
        p.drawRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 5, 5);
    }
    if (item.row.kind == ChangeListRow::Kind::folder) {
        const FolderState state = folderState(item);
        // The painter may already carry the opacity of a moving row, and setOpacity replaces the
        // value instead of multiplying it. So each part is scaled by this base: a glyph at 0.4 in
        // a row at 0.5 is drawn at 0.2. The base is set again before the name, which has no fade
        // of its own.
        const double base = p.opacity();
        p.setFont(font);
        p.setPen(selected ? text : secondary);
        const QRect symbol(r.left() + indent, r.top(), 12, r.height());
        // Both arrows share one box and their opacities add up to 1, so one fades into the other
        // while the folder is toggled. At rest just one of them is drawn.
        for (const auto& [glyph, opacity] : {std::pair{"▾", state.openSymbol}, std::pair{"▸", 1 - state.openSymbol}}) {
            if (opacity <= 0) continue;
            p.setOpacity(base * opacity);
            p.drawText(symbol, Qt::AlignCenter, QString::fromUtf8(glyph));
        }
        p.setOpacity(base);
        p.setPen(text);
        const QString name = qs(lastPathComponent(item.row.folder)) + "/";
        p.drawText(r.adjusted(indent + 16, 0, -40, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
        if (state.count > 0) {
            p.setOpacity(base * state.count);
            TabularDigits::draw(p, QRectF(r.adjusted(0, 0, -12, 0)), qs(treepane::groupedDigits(std::int64_t(group(item.area).cache.tree().count(item.row.folder)))),
                                small, selected ? text : secondary, Qt::AlignVCenter | Qt::AlignRight);
            p.setOpacity(base);
        }
        return;
    }
    const FileChange& f = item.row.file;
    const auto [letter, token] = badge(f, item.area);
    // The badge starts 28 before the right edge and is 16 wide. The name's box below ends at 36,
    // which keeps 8 free between the two.
    const QRectF square(r.right() - 28, r.top() + 5, 16, 14);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected ? env.color(ThemeToken::onAccent, 0.25) : env.color(token, 0.16));
    p.drawRoundedRect(square, 3, 3);
    p.setFont(small);
    p.setPen(selected ? text : env.color(token));
    p.drawText(square, Qt::AlignCenter, letter);
    p.setFont(font);
    p.setPen(text);
    const QString name = qs(lastPathComponent(f.path));
    const QFontMetrics fm(font);
    const int nameWidth = fm.horizontalAdvance(name);
    const QRect nameRect = r.adjusted(indent, 0, -36, 0);
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(name, Qt::ElideMiddle, nameRect.width()));
    QString detail;
    // A rename shows its old path in both layouts. The folder is added only for a flat list, since
    // in a grouped one the rows above already tell it.
    if (f.originalPath) detail = QString::fromUtf8("← ") + qs(*f.originalPath);
    else if (!grouped_ && !item.row.depth) detail = qs(ChangeListTree::folderOf(f.path));
    if (f.isSubmodule()) detail = QString::fromUtf8("子模块 ") + detail;
    if (!detail.isEmpty()) {
        p.setFont(small);
        p.setPen(selected ? text : secondary);
        // The detail gets what the name leaves over, less a gap of 8. It is shortened at its left
        // end, so the innermost folder stays readable.
        const QRect detailRect = nameRect.adjusted(nameWidth + 8, 0, 0, 0);
        p.drawText(detailRect, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(small).elidedText(detail, Qt::ElideLeft, detailRect.width()));
    }
}

QString ChangeListView::groupTitle(ChangeArea area) {
    return QString::fromUtf8(area == ChangeArea::staged ? "暂存区" : "工作区");
}

QString ChangeListView::groupDetail(ChangeArea area) {
    return QString::fromUtf8(area == ChangeArea::staged ? "将会提交" : "未暂存");
}

QString ChangeListView::moveAllTitle(ChangeArea area) {
    return QString::fromUtf8(area == ChangeArea::staged ? "全部取消" : "全部暂存");
}

QString ChangeListView::emptyGroupText(ChangeArea area, bool filtered) {
    if (area == ChangeArea::staged)
        return QString::fromUtf8(filtered ? "没有匹配的已暂存文件" : "还没有暂存的文件。暂存后会出现在这里，提交时只提交这一组。");
    return QString::fromUtf8(filtered ? "没有匹配的工作区改动" : "工作区没有别的改动。");
}

// "4 处没验收": staged hunks that nobody accepted in the app; only the staged group shows it.
QString ChangeListView::stagedWarning() const {
    // Adds up the hunks of all files the model reports, without regard to the filter. Counts of 3
    // and 1 give 4; a sum of 0 gives an empty string, which the callers take as no warning.
    std::int64_t hunks = 0;
    for (const auto& [path, count] : model_.unreviewedStaged()) hunks += count;
    return hunks > 0 ? QString::number(hunks) + QString::fromUtf8(" 处没验收") : QString();
}

namespace {
constexpr double headerTitlePoints = 11.5, headerCountPoints = 11, headerDetailPoints = 10, headerLinkPoints = 11;
constexpr double headerGap = 6;
} // namespace

ChangeListView::HeaderLinks ChangeListView::headerLinks(size_t index) const {
    // A row that is no header returns empty rectangles, which contain no point, so callers can
    // test the links without asking for the kind first.
    if (index >= items_.size() || items_[index].kind != Item::Kind::header) return {};
    return headerLinksAt(items_[index], itemRect(index));
}

// One place lays the header out, for painting and for hit tests alike: the dot, the title, the
// count (tabular digits, so the text after it stays put while it changes), the detail, the
// staged group's warning, and at the trailing edge the two links.
ChangeListView::HeaderLinks ChangeListView::headerLinksAt(const Item& item, const QRectF& r) const {
    HeaderLinks links;
    const ThemeStyle& style = themeEnvironment(this).style();
    const QFont link = ThemeFonts::font(style, headerLinkPoints);
    // An empty group has no links. Their rectangles stay empty, so a press in that corner hits
    // nothing.
    if (item.count > 0) {
        const double moveWidth = ThemePainter::labelWidth(moveAllTitle(item.area), link);
        const double selectWidth = ThemePainter::labelWidth(QString::fromUtf8("全选"), link);
        // The links are placed from the right edge inwards, the move link first, because its text
        // differs between the groups and decides where the other one ends.
        links.moveAll = QRectF(r.right() - 10 - moveWidth, r.top(), moveWidth, r.height());
        links.selectAll = QRectF(links.moveAll.left() - headerGap - selectWidth, r.top(), selectWidth, r.height());
    }
    // Margin 10, dot 6 and gap 6 put the title at 22. paintHeader computes the same start and must
    // use the same fonts; otherwise the drawn text drifts away from the boxes measured here.
    double x = r.left() + 10 + 6 + headerGap;
    x += ThemePainter::labelWidth(groupTitle(item.area), ThemeFonts::font(style, headerTitlePoints, QFont::DemiBold)) + headerGap;
    const double countWidth = TabularDigits::width(QString::number(item.count), ThemeFonts::font(style, headerCountPoints, QFont::Medium));
    links.count = QRectF(x, r.top(), countWidth, r.height());
    x += countWidth + headerGap;
    const QFont detailFont = ThemeFonts::font(style, headerDetailPoints);
    const double detailWidth = ThemePainter::labelWidth(groupDetail(item.area), detailFont);
    links.detail = QRectF(x, r.top(), detailWidth, r.height());
    x += detailWidth + headerGap;
    if (item.area == ChangeArea::staged) {
        const QString warning = stagedWarning();
        if (!warning.isEmpty())
            links.warning = QRectF(x, r.top(), ThemePainter::labelWidth(QString::fromUtf8("· ") + warning, detailFont), r.height());
    }
    return links;
}

void ChangeListView::paintHeader(QPainter& p, const Item& item, const QRectF& r, const ThemeEnvironment& env) {
    const ThemeStyle& style = env.style();
    const HeaderLinks links = headerLinksAt(item, r);
    const QColor secondary = env.color(ThemeToken::secondaryText);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(env.color(item.area == ChangeArea::staged ? ThemeToken::added : ThemeToken::modified));
    const double dotLeft = r.left() + 10;
    p.drawEllipse(QRectF(dotLeft, r.center().y() - 3, 6, 6));
    const QFont titleFont = ThemeFonts::font(style, headerTitlePoints, QFont::DemiBold);
    const double titleLeft = dotLeft + 6 + headerGap;
    ThemePainter::drawLabel(p, QRectF(titleLeft, r.top(), links.count.left() - titleLeft, r.height()), groupTitle(item.area), titleFont,
                            env.color(ThemeToken::foreground), Qt::AlignLeft | Qt::AlignVCenter);
    // The box is measured for the new count, while the digits are drawn from the group's animated
    // content. rebuildItems sets that content along with the count, so the two end at the same
    // number.
    TabularDigits::paint(p, countContent(item.area), links.count.adjusted(0, 0, 1, 0), ThemeFonts::font(style, headerCountPoints, QFont::Medium),
                         secondary);
    const QFont detailFont = ThemeFonts::font(style, headerDetailPoints);
    ThemePainter::drawLabel(p, links.detail.adjusted(0, 0, 1, 0), groupDetail(item.area), detailFont, secondary, Qt::AlignLeft | Qt::AlignVCenter);
    if (!links.warning.isEmpty())
        ThemePainter::drawLabel(p, links.warning.adjusted(0, 0, 1, 0), QString::fromUtf8("· ") + stagedWarning(), detailFont,
                                env.color(ThemeToken::modified), Qt::AlignLeft | Qt::AlignVCenter);
    if (item.count == 0) return;
    const QFont link = ThemeFonts::font(style, headerLinkPoints);
    ThemePainter::drawLabel(p, links.selectAll, QString::fromUtf8("全选"), link, env.color(ThemeToken::link));
    // While the project is busy the link is grey, and mousePressEvent ignores it under the same
    // condition. Change both together.
    ThemePainter::drawLabel(p, links.moveAll, moveAllTitle(item.area), link,
                            env.color(model_.project.busy ? ThemeToken::tertiaryText : ThemeToken::link));
}

void ChangeListView::selectAll(ChangeArea area) {
    selection_.clear();
    anchor_.reset();
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == Item::Kind::row && items_[i].area == area && items_[i].row.kind == ChangeListRow::Kind::file) {
            selection_.insert(items_[i].tag());
            // The first file row becomes the anchor, so a Shift-click after this selects from the
            // top of the group.
            if (!anchor_) anchor_ = i;
        }
    // Closed folders hide files, yet select-all takes the whole group.
    TextSet ids;
    for (const auto& f : group(area).cache.tree().files()) ids.insert(f.path);
    // Each of the two writes can make the observer take the selection over again. After the second
    // one the area and the files agree, and the tags follow from them.
    model_.changes.area = area;
    model_.changes.selectedFileIDs = ids;
    viewport()->update();
}

bool ChangeListView::viewportEvent(QEvent* e) {
    // The viewport's events arrive here and not in the view's own event handler. Just the warning
    // has a tooltip; anywhere else one that is still showing is hidden, and the event counts as
    // handled.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const auto index = itemAt(help->pos());
        const HeaderLinks links = index ? headerLinks(*index) : HeaderLinks{};
        if (index && links.warning.contains(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               QString::fromUtf8("这些改动不是在 Tovak 里收下或暂存的（agent 或终端执行了 git add、合并等），提交前先在逐个验收里看一遍"),
                               viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void ChangeListView::toggleFolder(ChangeArea area, const std::string& folder) {
    Group& g = group(area);
    // The two sets mean the opposite of each other. Up to the limit folders are open unless listed
    // as collapsed; above it they are closed unless listed as expanded, which keeps the first list
    // of a large group short. The same erase or insert below therefore toggles the folder in
    // either case.
    const bool large = g.cache.tree().files().size() > ChangeListTree::flatLimit;
    auto& set = large ? g.expanded : g.collapsed;
    // In a small group a folder of a few files opens and closes with the spring; folders of many
    // files change at once, and while either group is large nothing in the list moves.
    const bool animated = !anyLarge() && g.cache.tree().count(folder) <= animatedFolderLimit;
    auto before = animated ? paintedFrames() : std::unordered_map<std::string, Frame>{};
    std::vector<Item> old = animated ? items_ : std::vector<Item>{};
    if (!set.erase(folder)) set.insert(folder);
    refresh();
    if (!animated) return;
    startMotion(std::move(before), std::move(old));
    Item toggled;
    toggled.area = area;
    toggled.row.kind = ChangeListRow::Kind::folder;
    toggled.row.folder = folder;
    toggledFolder_ = toggled.identity();
}

ChangeListView::FolderState ChangeListView::folderState(const Item& item) const {
    const bool open = item.row.expanded;
    double t = 1;
    // Only the toggled folder follows the motion; all others are drawn in their final state at
    // once. A name left over from a finished motion does no harm, since the progress is then 1.
    if (!toggledFolder_.empty() && item.identity() == toggledFolder_) t = motionProgress();
    const bool hasCount = (item.area == ChangeArea::staged ? staged_ : working_).cache.tree().count(item.row.folder) > 0;
    // A closed folder shows its count; before the toggle the folder was in the other state.
    const double countAfter = !open && hasCount ? 1 : 0, countBefore = open && hasCount && t < 1 ? 1 : 0;
    // Closing a folder with files at t 0.25 gives the count an opacity of 0.25 and the open arrow
    // 0.75. Opening it at the same t gives 0.75 and 0.25.
    return {countBefore + (countAfter - countBefore) * t, open ? t : 1 - t};
}

void ChangeListView::select(size_t index, Qt::KeyboardModifiers modifiers) {
    if (index >= items_.size() || items_[index].kind != Item::Kind::row) return;
    const Item& item = items_[index];
    if (item.row.kind == ChangeListRow::Kind::folder) {
        toggleFolder(item.area, item.row.folder);
        return;
    }
    const std::string tag = item.tag();
    // A selection never mixes the two groups.
    const bool sameArea = anchor_ && *anchor_ < items_.size() && items_[*anchor_].area == item.area;
    // Works on copies, because the jump below returns without changing the selection. The anchor
    // is an index that may come from a longer list, so it is checked against the size before it is
    // used.
    std::set<std::string> chosen = selection_;
    std::optional<size_t> anchor = anchor_;
    // Shift replaces the selection with the files between the anchor and this row, and the anchor
    // stays: with the anchor at 3, a click on 6 takes 3 to 6, and a click on 1 then takes 1 to 3.
    // Folders in between are left out. Without an anchor in the same group the click counts as a
    // plain one.
    if ((modifiers & Qt::ShiftModifier) && sameArea) {
        chosen.clear();
        for (size_t i = std::min(*anchor_, index); i <= std::max(*anchor_, index); ++i)
            if (items_[i].kind == Item::Kind::row && items_[i].row.kind == ChangeListRow::Kind::file) chosen.insert(items_[i].tag());
    } else if ((modifiers & Qt::ControlModifier) && sameArea) {
        if (!chosen.erase(tag)) chosen.insert(tag);
        anchor = index;
    } else {
        chosen = {tag};
        anchor = index;
    }
    // Set before the jump is tried, so the arrow keys go on from this row even when the selection
    // stays as it was.
    anchor_ = anchor;
    // On the all-changes page one file chosen is a place on that page: the page scrolls to it and
    // the selection (which would swap the page for the file's diff) stays.
    if (chosen.size() == 1 && startsWith(*chosen.begin(), fileTag(item.area, ""))) {
        if (auto jump = changemenus::allChangesJump(model_, item.area, chosen.begin()->substr(fileTag(item.area, "").size()))) {
            model_.review.reviewFileJump = *jump;
            viewport()->update();
            return;
        }
    }
    selection_ = std::move(chosen);
    publishSelection();
    viewport()->update();
}

void ChangeListView::publishSelection() {
    // Clearing the files leaves the area alone, so the group shown does not change.
    if (selection_.empty()) {
        model_.changes.selectedFileIDs = TextSet{};
        return;
    }
    // The tags are resolved against the current snapshot, and the rest works from that result and
    // not from the tags, because writing to the model can make the observer rebuild them. If
    // nothing resolves, the model keeps its selection.
    auto resolved = changemenus::menuFiles(selection_, snapshotOf(model_));
    if (!resolved) return;
    TextSet ids;
    for (const auto& f : resolved->files) ids.insert(f.path);
    model_.changes.area = resolved->area;
    // A single file also goes through selectFile. The area is set before it and once more after
    // it, and the files follow last, so the model ends with the group and the file that were
    // chosen whatever selectFile sets itself.
    if (resolved->files.size() == 1) {
        model_.selectFile(resolved->files.front().path);
        model_.changes.area = resolved->area;
    }
    model_.changes.selectedFileIDs = ids;
}

void ChangeListView::mousePressEvent(QMouseEvent* e) {
    const auto index = itemAt(e->pos());
    // A press below the last row leaves the selection as it is.
    if (!index) return;
    const Item& item = items_[*index];
    if (item.kind == Item::Kind::note) return;
    if (item.kind == Item::Kind::header) {
        const HeaderLinks links = headerLinks(*index);
        if (links.selectAll.contains(e->position())) {
            selectAll(item.area);
        } else if (links.moveAll.contains(e->position()) && !model_.project.busy) {
            // Closed folders hide files: the whole group comes from its tree.
            const std::vector<FileChange> files = group(item.area).cache.tree().files();
            if (item.area == ChangeArea::staged) operations_.unstageFiles(files);
            else operations_.stageFiles(files);
        }
        return;
    }
    // Keeps a selection of several files when one of them is pressed with the right button, so the
    // menu that follows applies to all of them.
    if (e->button() == Qt::RightButton && selection_.count(item.tag())) return;
    select(*index, e->modifiers());
}

void ChangeListView::mouseDoubleClickEvent(QMouseEvent* e) {
    const auto index = itemAt(e->pos());
    if (!index || items_[*index].kind != Item::Kind::row || items_[*index].row.kind != ChangeListRow::Kind::file) return;
    // The row is looked up in the snapshot first, so a file that is no longer part of it is not
    // opened.
    auto resolved = changemenus::menuFiles({items_[*index].tag()}, snapshotOf(model_));
    if (resolved && resolved->files.size() == 1) operations_.editPath(resolved->files.front().path);
}

void ChangeListView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
        const int step = e->key() == Qt::Key_Down ? 1 : -1;
        // Without an anchor the search starts at -1: Down finds the first file, while Up leaves
        // the list at once and does nothing. The index is signed so that it can pass below 0.
        long i = anchor_ ? long(*anchor_) : -1;
        for (i += step; i >= 0 && i < long(items_.size()); i += step)
            if (items_[size_t(i)].kind == Item::Kind::row && items_[size_t(i)].row.kind == ChangeListRow::Kind::file) break;
        if (i < 0 || i >= long(items_.size())) return;
        // Shift alone is passed on, so an arrow key with Ctrl held selects the row like a plain
        // one and does not toggle it.
        select(size_t(i), e->modifiers() & Qt::ShiftModifier);
        const QRect r = itemRect(size_t(i));
        // Scrolls just far enough to show the row: a top of -10 moves the list back by 10. At the
        // other end bottom() is the row's last pixel, hence the added 1: with a height of 200 and
        // a bottom of 209 the list moves by 10 and the row ends at 199.
        if (r.top() < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top());
        else if (r.bottom() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height() + 1);
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        auto resolved = changemenus::menuFiles(selection_, snapshotOf(model_));
        // With nothing to copy the event is ignored, so that a parent widget can still handle the
        // shortcut.
        if (!resolved) return e->ignore();
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const auto& url : changemenus::fileURLs(resolved->files, model_.project.repositoryURL.get()))
            urls << QUrl::fromLocalFile(qs(url));
        mime->setUrls(urls);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(mime);
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        auto resolved = changemenus::menuFiles(selection_, snapshotOf(model_));
        if (resolved && resolved->files.size() == 1) operations_.editPath(resolved->files.front().path);
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// Builds the menu for one folder or for a set of files and returns null when the tags match
// nothing in the snapshot. The actions hold their own copy of the files, as the menu stays open
// while the list and the snapshot may change. Whether an item is enabled is decided once, when the
// menu is built.
QMenu* ChangeListView::menuFor(const std::set<std::string>& tags, QWidget* parent) {
    const RepositorySnapshot* snap = snapshotOf(model_);
    const bool busy = model_.project.busy;
    if (tags.size() == 1 && startsWith(*tags.begin(), "folder:")) {
        // 7 is the length of "folder:", and the rest is the path.
        const std::string folder = tags.begin()->substr(7);
        ChangeArea area = ChangeArea::working;
        for (const auto& item : items_)
            if (item.tag() == *tags.begin()) area = item.area;
        // Every file under the folder, also those a filter or a closed folder hides.
        const auto files = changemenus::folderFiles(folder, area, snap);
        auto* menu = new QMenu(parent);
        if (area == ChangeArea::staged) {
            menu->addAction(QString::fromUtf8("取消暂存整个文件夹"), this, [this, files] { operations_.unstageFiles(files); })
                ->setEnabled(!busy && !files.empty());
        } else {
            menu->addAction(QString::fromUtf8("暂存整个文件夹"), this, [this, files] { operations_.stageFiles(files); })
                ->setEnabled(!busy && !files.empty());
            DiscardFilesButton::addTo(*menu, model_, files);
        }
        return menu;
    }
    auto resolved = changemenus::menuFiles(tags, snap);
    if (!resolved) return nullptr;
    const auto files = resolved->files;
    const size_t n = files.size();
    auto* menu = new QMenu(parent);
    if (resolved->area == ChangeArea::staged) {
        menu->addAction(qs(changemenus::stageLabel(ChangeArea::staged, n)), this, [this, files] { operations_.unstageFiles(files); })
            ->setEnabled(!busy);
    } else {
        menu->addAction(qs(changemenus::stageLabel(ChangeArea::working, n)), this, [this, files] { operations_.stageFiles(files); })
            ->setEnabled(!busy);
        DiscardFilesButton::addTo(*menu, model_, files);
    }
    menu->addSeparator();
    menu->addAction(qs(changemenus::editLabel(n)), this, [this, files] {
        if (files.size() == 1) operations_.editPath(files.front().path);
        else model_.editSelectedFiles();
    });
    const auto urls = changemenus::fileURLs(files, model_.project.repositoryURL.get());
    // all_of is true for an empty list, hence the separate check. One missing file, such as a
    // deleted one, disables copying for the whole selection.
    const bool allExist = !urls.empty() && std::all_of(urls.begin(), urls.end(), [](const std::string& u) { return pathExists(u); });
    menu->addAction(QString::fromUtf8("复制文件"), this, [urls] {
        auto* mime = new QMimeData;
        QList<QUrl> list;
        for (const auto& u : urls) list << QUrl::fromLocalFile(qs(u));
        mime->setUrls(list);
        QApplication::clipboard()->setMimeData(mime);
    })->setEnabled(allExist);
    if (n == 1) {
        const std::string path = files.front().path;
        // The item is added only when there is a place to jump to. The place is worked out now and
        // stored in the action.
        if (auto jump = changemenus::allChangesJump(model_, resolved->area, path))
            menu->addAction(QString::fromUtf8("在全部改动中定位"), this, [this, jump = *jump] { model_.review.reviewFileJump = jump; });
        menu->addAction(QString::fromUtf8("只看这个文件的提交历史"), this, [this, path] { operations_.showHistory(path); })
            ->setEnabled(model_.project.hasSnapshot && !busy);
        menu->addAction(QString::fromUtf8("忽略这个文件（加进 .gitignore）"), this, [this, path] { operations_.ignore(path); })
            ->setEnabled(!busy);
    }
    return menu;
}

void ChangeListView::contextMenuEvent(QContextMenuEvent* e) {
    // The global position is mapped to the viewport, because itemAt expects viewport coordinates.
    const auto index = itemAt(viewport()->mapFromGlobal(e->globalPos()));
    if (!index || items_[*index].kind != Item::Kind::row) return;
    const std::string tag = items_[*index].tag();
    // A row inside the selection brings the whole selection into the menu; any other row stands
    // alone. A folder is always taken alone, since menuFor handles it only as a single tag.
    std::set<std::string> tags = selection_.count(tag) ? selection_ : std::set<std::string>{tag};
    if (startsWith(tag, "folder:")) tags = {tag};
    if (QMenu* menu = menuFor(tags, this)) {
        // popup returns at once, so the menu cannot live on the stack. As a child of the list it
        // would otherwise stay until the list goes, with one more left behind after each click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
    }
}

} // namespace tovak
