/*
 * Places column widgets side by side with dividers between them and turns divider drags into new
 * widths. The widths live in layout_, and place() turns them into geometry, so every change goes
 * to the layout first and is placed afterwards. A drag alters only the layout; its release hands
 * the layout the host operations that store the result, and stored fractions come back through
 * setFractions or setColumns. The remaining classes build a column's frame, where
 * ColumnChrome::begin must run before finish.
 */
#include "Tovak/diff/views/PaneColumnsStack.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tovak {

namespace {

// A function-local static is built on first use, so installing a hook does not depend on the order
// of static initialisation.
std::function<void()>& liveResizeBegin() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& liveResizeEnd() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void PaneColumnsLiveResize::install(std::function<void()> begin, std::function<void()> end) {
    liveResizeBegin() = std::move(begin);
    liveResizeEnd() = std::move(end);
}

void PaneColumnsLiveResize::begin() {
    // Calling an empty std::function throws, so the check lets drags work before anything is
    // installed.
    if (liveResizeBegin()) liveResizeBegin()();
}

void PaneColumnsLiveResize::end() {
    if (liveResizeEnd()) liveResizeEnd()();
}

// A divider that goes away in the middle of a drag (its columns were replaced) still ends it.
PaneColumnDivider::~PaneColumnDivider() {
    // Only the live-resize state is ended here. The stack's endDrag is not called, so the widths
    // of the broken-off drag are not stored.
    if (dragging_) PaneColumnsLiveResize::end();
}

PaneColumnDivider::PaneColumnDivider(PaneColumnsStack& stack, size_t index)
    : QWidget(&stack), stack_(stack), index_(index) {
    setObjectName(QStringLiteral("pane-column-divider"));
    setCursor(Qt::SplitHCursor);
    setToolTip(QStringLiteral("拖动调整宽度，双击等分"));
}

void PaneColumnDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = themeEnvironment(this).dark();
    // At a width of 7 the line sits at x 3, leaving 3 points to grab on either side.
    p.fillRect(QRectF(std::floor(width() / 2.0), 0, 1, height()), ThemeState::currentPalette().color(ThemePalette::Role::border, dark));
}

void PaneColumnDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragging_) return;
    const auto range = stack_.layout().dividerRange(index_);
    dragging_ = true;
    // Global coordinates are needed because the divider moves under the pointer during the drag,
    // which would shift local ones.
    startX_ = event->globalPosition().x();
    // A column at 300 with a lower bound of 320 starts from 320, so the first pointer movement
    // already counts instead of being used up reaching the bound.
    startWidth_ = std::clamp(stack_.layout().width(index_), range.lower, range.upper);
    stack_.beginDrag(index_);
    PaneColumnsLiveResize::begin();
}

void PaneColumnDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const auto range = stack_.layout().dividerRange(index_);
    // Measured from the start of the drag, not from the last move, so clamping builds up no
    // offset. From 400, a pointer 50 to the right asks for 450; with an upper bound of 430 it
    // stays there until the pointer comes back within 30.
    const double width = std::clamp(startWidth_ + event->globalPosition().x() - startX_, range.lower, range.upper);
    if (width != stack_.layout().width(index_)) stack_.dragTo(index_, width);
}

void PaneColumnDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    // Cleared before the stack stores anything: if that leads to this divider being destroyed, the
    // destructor must not end the live resize a second time.
    dragging_ = false;
    stack_.endDrag(index_);
    PaneColumnsLiveResize::end();
}

// The second press of a double click resets and starts no drag.
void PaneColumnDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler would forward to mousePressEvent and start a drag. As none starts, the
    // release that follows finds dragging_ false and does nothing.
    if (event->button() == Qt::LeftButton) stack_.reset();
}

PaneColumnsStack::PaneColumnsStack(TovakPane pane, TovakModel& model, PaneColumnsHost& host, double minimum, QWidget* parent)
    : QWidget(parent), pane_(pane), model_(model), host_(host), minimum_(minimum), layout_(0, {}, minimum, 0) {
    setObjectName(QStringLiteral("pane-columns-stack"));
}

void PaneColumnsStack::setColumns(std::vector<QWidget*> columns, std::vector<double> fractions) {
    // Only columns missing from the new list are discarded. deleteLater allows this call to come
    // from a signal of the very widget being removed, such as its close button.
    for (QWidget* old : columns_)
        if (std::find(columns.begin(), columns.end(), old) == columns.end()) old->deleteLater();
    for (PaneColumnDivider* d : dividers_) d->deleteLater();
    dividers_.clear();
    const size_t before = columns_.size();
    columns_ = std::move(columns);
    for (QWidget* c : columns_) {
        // Qt hides a widget when it gets a new parent, hence the show() after it.
        c->setParent(this);
        c->show();
    }
    // Written as i + 1 because size() - 1 would wrap around for an empty list. Three columns get
    // dividers 0 and 1, each indexed by the column on its left.
    for (size_t i = 0; i + 1 < columns_.size(); ++i) {
        dividers_.push_back(new PaneColumnDivider(*this, i));
        dividers_.back()->show();
    }
    layout_.update(columns_.size(), std::move(fractions), width());
    place();
    if (before != columns_.size()) noteRoom();
}

void PaneColumnsStack::setFractions(std::vector<double> fractions) {
    // Neither the width nor the number of columns changes here, so noteRoom is not needed.
    layout_.update(columns_.size(), std::move(fractions), width());
    place();
}

void PaneColumnsStack::beginDrag(size_t) { layout_.beginDrag(); }

void PaneColumnsStack::dragTo(size_t divider, double width) {
    layout_.dragTo(divider, width);
    place();
}

void PaneColumnsStack::endDrag(size_t divider) {
    PaneColumnsLayout::Operations operations{
        [this](size_t i, double fraction, double minimum) { resizeColumns(host_, i, fraction, minimum); },
        [this] { equalizeColumns(host_); }};
    layout_.endDrag(divider, operations);
    place();
}

// Leaves layout_ alone; the equal widths show once the host's change returns as new fractions.
void PaneColumnsStack::reset() { equalizeColumns(host_); }

void PaneColumnsStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The room for another column depends on width, not height, so a purely vertical resize places
    // the columns again without touching the model's flag.
    const bool widthChanged = event->oldSize().width() != width();
    layout_.setWidth(width());
    place();
    if (widthChanged) noteRoom();
}

void PaneColumnsStack::place() {
    PerfLog::shared().countBody("PaneColumnsStack");
    double x = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const double w = layout_.width(i);
        // Both edges are rounded from the running position, so rounding errors do not add up. At
        // width 400, two columns of 196.5 become 0 to 197 and 204 to 400, with the divider exactly
        // between.
        const int left = static_cast<int>(std::lround(x));
        const int right = static_cast<int>(std::lround(x + w));
        columns_[i]->setGeometry(left, 0, std::max(0, right - left), height());
        x += w;
        if (i < dividers_.size()) {
            dividers_[i]->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(PaneColumnsLayout::dividerWidth), height());
            x += PaneColumnsLayout::dividerWidth;
        }
    }
}

void PaneColumnsStack::noteRoom() {
    if (columns_.empty()) return;
    noteSplitRoom(model_, pane_, PaneColumnsLayout::hasRoom(minimum_, width(), columns_.size()));
}

ColumnChrome ColumnChrome::begin(QWidget* column, int leadingInset) {
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    ColumnChrome chrome;
    chrome.header = new SurfaceFrame(TovakSurfaceRole::navigation, 0, column);
    chrome.header->setFixedHeight(38);
    chrome.row = new QHBoxLayout(chrome.header);
    chrome.row->setContentsMargins(leadingInset, 0, 4, 0);
    chrome.row->setSpacing(2);
    box->addWidget(chrome.header);
    return chrome;
}

void ColumnChrome::finish(QWidget* column, QWidget* content, const QString& closeName, const QString& closeHelp,
                          std::function<void()> onClose) {
    close = new QToolButton(header);
    close->setObjectName(closeName);
    close->setAutoRaise(true);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(closeHelp);
    // Using the column as context drops the connection when the column is destroyed.
    QObject::connect(close, &QToolButton::clicked, column, std::move(onClose));
    row->addWidget(close);
    // The cast relies on begin having given this same column its QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(column->layout());
    box->addWidget(new ColumnSeparator(column));
    content->setParent(column);
    box->addWidget(content, 1);
    // Created last, and outside the layout, so that it lies over the header instead of taking up
    // height.
    mark = new ActiveColumnMark(column);
}

ColumnSeparator::ColumnSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void ColumnSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeState::currentPalette().color(ThemePalette::Role::border, themeEnvironment(this).dark()));
}

ActiveColumnMark::ActiveColumnMark(QWidget* column) : QWidget(column) {
    setObjectName(QStringLiteral("active-column-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout manages the mark, so it watches the column's resize events to keep its width.
    column->installEventFilter(this);
    setGeometry(0, 0, column->width(), 2);
    raise();
}

void ActiveColumnMark::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    update();
}

bool ActiveColumnMark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(0, 0, parentWidget()->width(), 2);
        raise();
    }
    // The event is only observed; returning true would keep the column from handling its own
    // resize.
    return false;
}

void ActiveColumnMark::paintEvent(QPaintEvent*) {
    if (!active_) return;
    QPainter p(this);
    p.fillRect(rect(), ThemeState::currentPalette().color(ThemePalette::Role::accent, themeEnvironment(this).dark()));
}

} // namespace tovak
