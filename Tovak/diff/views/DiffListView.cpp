#include "Tovak/diff/views/DiffListView.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/DiffLayout.h"
#include "Tovak/diff/FileSection.h"
#include "Tovak/diff/UnifiedRows.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/views/ThemeScope.h"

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
#include <QWheelEvent>

#include <cmath>

namespace tovak {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

} // namespace

DiffListView::DiffListView(DiffActions& actions, QWidget* parent)
    : QAbstractScrollArea(parent), actions_(actions),
      headerFont_(ThemeFonts::systemFont(13, QFont::DemiBold)), captionFont_(ThemeFonts::systemFont(11)) {
    setObjectName(QStringLiteral("diff-list"));
    setAccessibleName(QStringLiteral("diff-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);  // the pointing hand over the selection gutters
    verticalScrollBar()->setSingleStep(22);
}

DiffListView::~DiffListView() = default;

void DiffListView::setPlans(std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans) {
    plans_ = std::move(plans);
    rebuild();
    if (!query_.empty()) setSearchQuery(query_);
}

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

void DiffListView::setSelection(const std::string& fileKey, std::set<std::int64_t> selected) {
    selection_[fileKey] = std::move(selected);
    bars_.clear();
    for (auto& [block, model] : models_) {
        const auto& b = layout_.blocks()[block];
        if (tovak::fileKey(*layout_.file(b.file).plan->diff) == fileKey) model->setSelected(selection_[fileKey]);
    }
    viewport()->update();
}

FileSectionSettings DiffListView::settingsFor(const FileDiff&) const {
    FileSectionSettings s;
    s.showsHeader = showsHeaders_;
    s.allowsLineSelection = allowsLineSelection_;
    s.readOnly = !allowsLineSelection_;
    s.unified = unified_;
    return s;
}

void DiffListView::rebuild() {
    // The choice reads the list's own width; the columns share the viewport's.
    unified_ = showsUnified(diffLayout_, width());
    std::vector<DiffListLayout::File> files;
    files.reserve(plans_.size());
    for (const auto& plan : plans_) files.push_back({plan, settingsFor(*plan->diff), false});
    layout_.build(std::move(files), metrics_, diffPreviewHeight(viewport()->height(), plans_.size()));
    models_.clear();
    bars_.clear();
    resizeGaps();
}

void DiffListView::updateScrollBars() {
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(layout_.height())) - page));
}

void DiffListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const bool unified = showsUnified(diffLayout_, width());
    if (unified != unified_) {
        rebuild();
        return;
    }
    for (auto& [block, model] : models_) {
        model->setGeometry(viewport()->width(), painter_.characterWidth());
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
void DiffListView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void DiffListView::scrollToContentY(double y) { verticalScrollBar()->setValue(static_cast<int>(std::floor(y))); }

double DiffListView::contentY(double viewportY) const { return viewportY + verticalScrollBar()->value(); }

std::string DiffListView::gapKey(const DiffListLayout::Block& block) const {
    const auto& diff = *layout_.file(block.file).plan->diff;
    return fileKey(diff) + "|" + diff.fingerprint() + "|" + (block.section ? std::to_string(*block.section) : "end");
}

std::optional<DiffContextGap> DiffListView::gapOf(const DiffListLayout::Block& block) const {
    const auto& file = layout_.file(block.file);
    if (block.section) return file.plan->sections[*block.section].leadingGap;
    return FileSection(file.plan, file.settings).trailingGap();
}

double DiffListView::gapHeight(const Gap& gap) const {
    double h = metrics_.gapToggle;
    if (gap.expanded && gap.rows && !gap.rows->empty())
        h += static_cast<double>(rowCount(*gap.rows, unified_)) * DiffRowsModel::rowHeight + 12;
    return h;
}

bool DiffListView::gapExpanded(size_t block) const {
    auto it = gaps_.find(gapKey(layout_.blocks()[block]));
    return it != gaps_.end() && it->second.expanded;
}

void DiffListView::toggleGap(size_t index) {
    const auto& block = layout_.blocks()[index];
    if (block.kind != DiffListLayout::Kind::gap) return;
    const std::string key = gapKey(block);
    Gap& gap = gaps_[key];
    gap.expanded = !gap.expanded;
    models_.erase(index);
    layout_.setHeight(index, gapHeight(gap));
    updateScrollBars();
    viewport()->update();
    if (!gap.expanded || gap.content || gap.loading || !gapLoader_) return;
    const auto bounds = gapOf(block);
    if (!bounds) return;
    gap.loading = true;
    gap.error.reset();
    QPointer<DiffListView> self(this);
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
        gap.error = *error;
        gap.expanded = false;
    } else {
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
        if (block.kind != DiffListLayout::Kind::gap) continue;
        auto it = gaps_.find(gapKey(block));
        if (it == gaps_.end()) continue;
        const double height = gapHeight(it->second);
        if (height != block.height) {
            layout_.setHeight(b, height);
            models_.erase(b);
        }
    }
    updateScrollBars();
    viewport()->update();
}

DiffRowsModel* DiffListView::modelFor(size_t index) const {
    if (auto it = models_.find(index); it != models_.end()) return it->second.get();
    const auto& block = layout_.blocks()[index];
    const auto& file = layout_.file(block.file);
    const FileDiff& diff = *file.plan->diff;
    std::shared_ptr<const std::vector<DiffRow>> rows;
    std::string key;
    bool selectable = false;
    if (block.kind == DiffListLayout::Kind::rows) {
        rows = std::shared_ptr<const std::vector<DiffRow>>(file.plan, &layout_.rows(block));
        const std::optional<std::string> hunkID =
            block.section ? std::optional<std::string>(file.plan->sections[*block.section].id()) : std::nullopt;
        key = FileSection::rowsKey(diff, hunkID, rows->size());
        selectable = FileSection(file.plan, file.settings).rowsSelectable();
    } else if (block.kind == DiffListLayout::Kind::gap) {
        auto it = gaps_.find(gapKey(block));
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
    if (currentHit_) {
        const DiffSearchHit& hit = hits_[*currentHit_];
        const std::optional<std::string> hunkID =
            block.section ? std::optional<std::string>(file.plan->sections[*block.section].id()) : std::nullopt;
        if (block.kind == DiffListLayout::Kind::rows && hit.fileKey == fileKey(diff) && hit.hunkID == hunkID) {
            model->setSearchHit(hit);
            model->revealSearchHit([this](const std::string& t, std::int64_t n) { return painter_.measure(t, n); });
        }
    }
    auto* raw = model.get();
    models_.emplace(index, std::move(model));
    return raw;
}

const DiffRowsModel* DiffListView::rowsModel(size_t block) const { return modelFor(block); }

std::optional<QPointF> DiffListView::rowOrigin(size_t block, std::int64_t row) const {
    const DiffRowsModel* model = modelFor(block);
    if (!model || row < 0 || row >= model->rowCount()) return std::nullopt;
    double top = layout_.top(block);
    if (layout_.blocks()[block].kind == DiffListLayout::Kind::gap) top += metrics_.gapToggle;
    return QPointF(0, top + static_cast<double>(row) * DiffRowsModel::rowHeight - verticalScrollBar()->value());
}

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

HunkBarInput DiffListView::barInput(const DiffListLayout::Block& block) const {
    const auto& file = layout_.file(block.file);
    HunkBarInput input;
    input.hunk = file.plan->sections[*block.section].hunk;
    input.diff = file.plan->diff.get();
    if (auto s = selection_.find(fileKey(*file.plan->diff)); s != selection_.end()) input.selected = s->second;
    input.partialAllowed = file.plan->partialAllowed;
    input.readOnly = !allowsLineSelection_;
    return input;
}

const HunkBar& DiffListView::barOf(size_t block) const {
    auto it = bars_.find(block);
    if (it == bars_.end()) it = bars_.emplace(block, HunkBar::make(barInput(layout_.blocks()[block]), actions_)).first;
    return it->second;
}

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
    p.fillRect(event->rect(), palette.color(ThemePalette::Role::editorBackground, dark));
    if (layout_.blocks().empty()) return;
    const DiffRowColors c = colors();
    const double scroll = verticalScrollBar()->value();
    const double clipTop = scroll + event->rect().top();
    const double clipBottom = scroll + event->rect().bottom() + 1;
    const auto [first, last] = layout_.blocksIn(clipTop, clipBottom);
    for (size_t b = first; b <= last; ++b) paintBlock(p, b, layout_.top(b) - scroll, clipTop - scroll, clipBottom - scroll, c);
}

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
        const auto firstRow = static_cast<std::int64_t>(std::floor((clipTop - canvasTop) / DiffRowsModel::rowHeight));
        const auto lastRow = static_cast<std::int64_t>(std::floor((clipBottom - canvasTop) / DiffRowsModel::rowHeight));
        painter_.paintRows(p, *model, QPointF(0, canvasTop), firstRow, lastRow, c);
    };
    switch (block.kind) {
    case Kind::fileHeader: {
        p.fillRect(rect, palette.color(R::header, dark));
        const std::string title = diff.file().path;
        text(rect.adjusted(14, 0, -14, -rect.height() / 2 + 4), title, c.foreground, headerFont_, Qt::AlignLeft | Qt::AlignBottom);
        text(rect.adjusted(14, rect.height() / 2 + 2, -14, 0),
             std::string(diff.area() == ChangeArea::staged ? "已暂存" : "工作区") + " · " +
                 std::to_string(diff.hunks().size()) + " 处改动",
             c.secondaryText, captionFont_, Qt::AlignLeft | Qt::AlignTop);
        p.fillRect(QRectF(0, rect.bottom() - 1, width, 1), palette.color(R::border, dark));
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
        p.fillRect(rect, palette.color(R::card, dark));
        if (unified_) {
            text(rect.adjusted(14, 0, -14, 0), section.oldCaption() + " → " + section.newCaption(), c.secondaryText, captionFont_);
        } else {
            const double half = diffColumnWidth(width);
            text(QRectF(14, top, half - 14, rect.height()), section.oldCaption(), c.secondaryText, captionFont_);
            text(QRectF(half + 15, top, half - 14, rect.height()), section.newCaption(), c.secondaryText, captionFont_);
        }
        break;
    }
    case Kind::gap: {
        auto it = gaps_.find(gapKey(block));
        const Gap* gap = it == gaps_.end() ? nullptr : &it->second;
        const QRectF toggle(0, top, width, metrics_.gapToggle);
        p.fillRect(toggle, alpha(c.foreground, 0.05));
        std::string title;
        if (auto g = gapOf(block)) title = g->toggleTitle(gap && gap->expanded, gap ? gap->content : std::nullopt);
        if (gap && gap->error) title += "  " + *gap->error;
        text(toggle.adjusted(89, 0, -14, 0), title, c.secondaryText, captionFont_);
        if (gap && gap->expanded) rowsAt(modelFor(index), top + metrics_.gapToggle);
        break;
    }
    case Kind::hunkBar: {
        p.fillRect(rect, palette.color(R::header, dark));
        p.fillRect(QRectF(0, rect.top(), width, 1), palette.color(R::border, dark));
        const HunkBar& bar = barOf(index);
        const auto buttons = barButtons(bar, top);
        const double textRight = buttons.empty() ? width - 14 : buttons.front().rect.left() - 10;
        text(QRectF(14, top, std::max(0.0, textRight - 14), rect.height()), bar.headerText, c.secondaryText,
             painter_.numberFont());
        p.setRenderHint(QPainter::Antialiasing);
        for (size_t i = 0; i < buttons.size(); ++i) {
            const HunkBarButton& b = bar.buttons[i];
            QPainterPath path;
            path.addRoundedRect(buttons[i].rect, 6, 6);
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
        rowsAt(modelFor(index), top);
        break;
    case Kind::foldRow:
        p.fillRect(rect, alpha(c.foreground, 0.04));
        text(rect.adjusted(89, 0, -14, 0), FileSection::foldLabel(*file.plan->sections[*block.section].hunk),
             c.secondaryText, captionFont_);
        break;
    case Kind::fallbackText:
        p.setFont(painter_.numberFont());
        p.setPen(c.secondaryText);
        p.drawText(rect.adjusted(14, 12, -14, -12), Qt::AlignLeft | Qt::AlignTop,
                   q(FileSection(file.plan, file.settings).fallbackText()));
        break;
    case Kind::preview:
        text(rect, diff.file().path, c.secondaryText, captionFont_, Qt::AlignCenter);
        break;
    case Kind::divider:
        p.fillRect(rect, palette.color(R::border, dark));
        break;
    }
}

void DiffListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPointF point = event->position();
    const double y = contentY(point.y());
    const auto index = layout_.blockAt(y);
    if (!index || y >= layout_.height()) return;
    const auto& block = layout_.blocks()[*index];
    const double top = layout_.top(*index);
    if (block.kind == DiffListLayout::Kind::gap && y < top + metrics_.gapToggle) {
        toggleGap(*index);
        return;
    }
    if (block.kind == DiffListLayout::Kind::hunkBar) {
        const HunkBarInput input = barInput(block);
        const HunkBar& bar = barOf(*index);
        const auto buttons = barButtons(bar, top - verticalScrollBar()->value());
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].rect.contains(point) && bar.buttons[i].enabled) HunkBar::activate(buttons[i].action, input, actions_);
        return;
    }
    // Only a press in the selection gutter of a changed line toggles; the owner sends the new set.
    if (auto at = canvasAt(point)) {
        if (block.kind != DiffListLayout::Kind::rows) return;
        if (auto line = at->model->lineToToggle(at->local.x(), at->local.y()))
            actions_.toggleLine(*line, *layout_.file(block.file).plan->diff);
    }
}

// Presses act on their own; the release that ends one is the list's too.
void DiffListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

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
    if (auto menu = rowMenu(event->pos())) menu->exec(event->globalPos());
}

void DiffListView::wheelEvent(QWheelEvent* event) {
    // Trackpad deltas move by their points; a wheel notch (120 eighths of a degree) by 8 points.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0 * 8.0;
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        if (auto at = canvasAt(event->position())) {
            const DiffRowsModel& model = *at->model;
            const int column = !model.unified() && at->local.x() >= model.columnWidth() + 0.5 ? 1 : 0;
            if (at->model->scrollHorizontally(column, delta.x())) viewport()->update();
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void DiffListView::mouseMoveEvent(QMouseEvent* event) {
    bool hand = false;
    if (auto at = canvasAt(event->position()); at && at->model->canSelect()) {
        const double x = at->local.x();
        const double right = at->model->columnWidth() + 1;
        hand = (x >= 0 && x < DiffRowsModel::gutterWidth) ||
               (!at->model->unified() && x >= right && x < right + DiffRowsModel::gutterWidth);
    }
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void DiffListView::setSearchQuery(const std::string& query) {
    query_ = query;
    hits_.clear();
    currentHit_.reset();
    if (!query.empty()) {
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

void DiffListView::nextHit() {
    if (hits_.empty()) return;
    currentHit_ = currentHit_ ? (*currentHit_ + 1) % hits_.size() : 0;
    applySearchHit();
}

void DiffListView::previousHit() {
    if (hits_.empty()) return;
    currentHit_ = currentHit_ ? (*currentHit_ + hits_.size() - 1) % hits_.size() : hits_.size() - 1;
    applySearchHit();
}

void DiffListView::applySearchHit() {
    models_.clear();  // rebuilt lazily with the current hit
    if (currentHit_) {
        const DiffSearchHit& hit = hits_[*currentHit_];
        for (size_t b = 0; b < layout_.blocks().size(); ++b) {
            const auto& block = layout_.blocks()[b];
            if (block.kind != DiffListLayout::Kind::rows) continue;
            const auto& plan = *layout_.file(block.file).plan;
            if (fileKey(*plan.diff) != hit.fileKey) continue;
            const std::optional<std::string> hunkID =
                block.section ? std::optional<std::string>(plan.sections[*block.section].id()) : std::nullopt;
            if (hunkID != hit.hunkID) continue;
            if (auto row = rowIndexOfLine(hit.lineID, layout_.rows(block), unified_)) {
                const double y = layout_.rowTop(b, *row);
                const double scroll = verticalScrollBar()->value();
                if (y < scroll || y + DiffRowsModel::rowHeight > scroll + viewport()->height())
                    scrollToContentY(std::max(0.0, y - viewport()->height() / 3.0));
            }
            break;
        }
    }
    viewport()->update();
}

} // namespace tovak
