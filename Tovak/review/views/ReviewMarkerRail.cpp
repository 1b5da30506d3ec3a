/*
 * Paints the change markers as small capsules and turns clicks on them into destinations.
 * Painting, hit testing and tooltips all start from the same grouping of markers into slots,
 * computed again from the current height on each call, so a resize leaves nothing stale. A click
 * stores the destination it chose, and the tooltip reads that same value to name what the next
 * click would select.
 */
#include "Tovak/review/views/ReviewMarkerRail.h"

#include "Tovak/theme/views/ThemeScope.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace tovak {

namespace {
constexpr double freeSpace = 5;
constexpr double cellHeight = 14;
}

ReviewMarkerRail::ReviewMarkerRail(Select onSelect, QWidget* parent) : QWidget(parent), onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("review-marker-rail"));
    setAccessibleName(QStringLiteral("改动定位刻度"));
    setFixedWidth(railWidth);
    setMouseTracking(true);
}

void ReviewMarkerRail::setMarkers(std::vector<ReviewMarker> markers) {
    if (markers == markers_) return;
    markers_ = std::move(markers);
    update();
}

double ReviewMarkerRail::drawingHeight() const { return std::max(0.0, height() - 2 * freeSpace); }

std::map<std::int64_t, std::vector<ReviewMarker>> ReviewMarkerRail::groups() const {
    return review::slotGroups(markers_, review::slotCount(drawingHeight()));
}

QRectF ReviewMarkerRail::cell(std::int64_t slot) const {
    const double h = drawingHeight();
    // Centres the cell on its slot. With a height of 110 and 10 slots, slot 0 is centred at 10 and
    // slot 1 at 20, so their cells cover 3 to 17 and 13 to 27 and overlap.
    const double y = freeSpace + (static_cast<double>(slot) + 0.5) * h / static_cast<double>(review::slotCount(h));
    return {0, y - cellHeight / 2, static_cast<double>(railWidth), cellHeight};
}

QString ReviewMarkerRail::tooltip(std::int64_t slot) const {
    const auto all = groups();
    auto it = all.find(slot);
    if (it == all.end()) return {};
    const ReviewMarker& next = review::nextMarker(it->second, last_);
    if (it->second.size() == 1) return QString::fromStdString(next.title);
    return QString::fromStdString(next.title) + QStringLiteral(" · 此处有 ") + QString::number(it->second.size()) +
           QStringLiteral(" 项，连点切换");
}

std::optional<std::int64_t> ReviewMarkerRail::slotAt(QPointF point) const {
    // The map runs in ascending slot order, so where cells overlap the lower slot wins.
    for (const auto& [slot, markers] : groups())
        if (cell(slot).contains(point)) return slot;
    return std::nullopt;
}

void ReviewMarkerRail::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), env.color(ThemeToken::secondaryText, 0.055));
    for (const auto& [slot, markers] : groups()) {
        const QRectF c = cell(slot);
        const double h = markers.size() == 1 ? 3 : 5;
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(c.center().x() - 4, c.center().y() - h / 2, 8, h), h / 2, h / 2);
        p.fillPath(capsule, env.color(markers.front().token, 0.8));
    }
}

void ReviewMarkerRail::mousePressEvent(QMouseEvent* event) {
    const auto slot = slotAt(event->position());
    if (!slot) return QWidget::mousePressEvent(event);
    const auto all = groups();
    // Takes a copy, so a callback that calls `setMarkers` or `forget` does not change the value it
    // was handed.
    const ReviewMarker::Destination chosen = review::nextMarker(all.at(*slot), last_).id;
    last_ = chosen;
    if (onSelect_) onSelect_(chosen);
}

bool ReviewMarkerRail::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto slot = slotAt(help->pos())) QToolTip::showText(help->globalPos(), tooltip(*slot), this);
        else QToolTip::hideText();
        // Marks the event as handled, so the base class does not show its own tooltip.
        return true;
    }
    return QWidget::event(event);
}

} // namespace tovak
