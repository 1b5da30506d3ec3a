/*
 * Draws a named symbol into a rectangle in one colour. A name known to ThemeIcons is passed
 * straight to it; other names go through a chain of hand-drawn shapes. These shapes share one
 * centred square, one pen and one inset box, and their coordinates are fractions of that square or
 * box, so they scale together.
 */
#include "Tovak/window/views/WindowSymbols.h"

#include "Tovak/theme/views/ThemeIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovak::WindowSymbols {

// The theme's icon wins over a drawing of the same name. That early return comes before save(), so
// save and restore stay paired.
void paint(QPainter& p, const QString& name, const QRectF& rect, const QColor& color) {
    if (ThemeIcons::has(name)) {
        ThemeIcons::paint(p, name, rect, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing stays square and centred in any rectangle. For one of 24 by 16 at the origin, s
    // is 16 and r starts at x 4; the pen is 16 / 12 = 1.33 wide, and box is inset by 1.92 on each
    // side, leaving 12.16. Below a side of 12 the pen stays at 1, so small icons keep a visible
    // line.
    const double s = std::min(rect.width(), rect.height());
    const QRectF r(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    QPen pen(color, std::max(1.0, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
    if (name == "terminal") {
        p.drawRoundedRect(box, s * 0.12, s * 0.12);
        QPainterPath chevron;
        chevron.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.35);
        chevron.lineTo(box.left() + box.width() * 0.40, box.top() + box.height() * 0.52);
        chevron.lineTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.69);
        p.drawPath(chevron);
        p.drawLine(QPointF(box.left() + box.width() * 0.50, box.top() + box.height() * 0.70),
                   QPointF(box.left() + box.width() * 0.75, box.top() + box.height() * 0.70));
    } else if (name == "doc.text") {
        const QRectF page = box.adjusted(box.width() * 0.15, 0, -box.width() * 0.15, 0);
        p.drawRoundedRect(page, s * 0.08, s * 0.08);
        for (int i = 1; i <= 3; ++i) {
            // The lines fall at 0.28, 0.50 and 0.72 of the page height, evenly spaced around its
            // middle.
            const double y = page.top() + page.height() * (0.22 * i + 0.06);
            p.drawLine(QPointF(page.left() + page.width() * 0.22, y), QPointF(page.right() - page.width() * 0.22, y));
        }
    } else if (name == "moon") {
        QPainterPath full, bite;
        full.addEllipse(box);
        // The bite is a circle of the same size moved right and up, so subtracting it leaves a
        // crescent on the lower left.
        bite.addEllipse(box.translated(box.width() * 0.35, -box.height() * 0.2));
        p.fillPath(full.subtracted(bite), color);
    } else if (name == "sun.max") {
        const QPointF c = box.center();
        p.drawEllipse(c, box.width() * 0.22, box.width() * 0.22);
        for (int i = 0; i < 8; ++i) {
            // Eight rays, 45 degrees apart. They run from 0.34 to 0.48 of the box width, which
            // leaves a gap around the disc of radius 0.22 and stays inside the box edge at 0.5.
            const double a = i * M_PI / 4;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * box.width() * 0.34,
                       c + QPointF(std::cos(a), std::sin(a)) * box.width() * 0.48);
        }
    } else if (name == "circle.lefthalf.filled") {
        p.drawEllipse(box);
        QPainterPath half;
        half.moveTo(box.center());
        // Qt measures arc angles counter-clockwise from three o'clock, so starting at 90 and
        // sweeping 180 goes from the top through the left side to the bottom and fills the left
        // half.
        half.arcTo(box, 90, 180);
        half.closeSubpath();
        p.fillPath(half, color);
    } else if (name == "arrow.triangle.branch") {
        const double x1 = box.left() + box.width() * 0.3, x2 = box.right() - box.width() * 0.25;
        p.drawLine(QPointF(x1, box.bottom()), QPointF(x1, box.top()));
        QPainterPath fork;
        fork.moveTo(x1, box.center().y() + box.height() * 0.15);
        fork.cubicTo(QPointF(x1, box.center().y() - box.height() * 0.1), QPointF(x2, box.center().y()),
                     QPointF(x2, box.top() + box.height() * 0.2));
        p.drawPath(fork);
        p.drawLine(QPointF(x2 - s * 0.12, box.top() + s * 0.2), QPointF(x2, box.top()));
        p.drawLine(QPointF(x2 + s * 0.12, box.top() + s * 0.2), QPointF(x2, box.top()));
    } else if (name == "play.fill") {
        QPainterPath tri;
        tri.moveTo(box.left() + box.width() * 0.2, box.top());
        tri.lineTo(box.right(), box.center().y());
        tri.lineTo(box.left() + box.width() * 0.2, box.bottom());
        tri.closeSubpath();
        // Filled with the colour directly, since the painter's brush is off and the pen would only
        // outline it.
        p.fillPath(tri, color);
    } else if (name.startsWith("arrow.up.left") || name.startsWith("arrow.down.right")) {
        const bool outward = name.startsWith("arrow.up.left");
        const QPointF a = box.topLeft(), b = box.bottomRight();
        p.drawLine(a, b);
        // Draws two arms from the tip, and the signs of dx and dy say which way they run. As y
        // grows downwards, (1, 1) sends them right and down, which makes a head pointing to the
        // upper left.
        auto head = [&](QPointF tip, double dx, double dy) {
            p.drawLine(tip, tip + QPointF(dx * s * 0.3, 0));
            p.drawLine(tip, tip + QPointF(0, dy * s * 0.3));
        };
        if (outward) {
            head(a, 1, 1);
            head(b, -1, -1);
        } else {
            // The inward heads sit near the centre, 0.12 of s apart on both axes, so that their
            // tips do not touch. Their arms run back towards the corners.
            const QPointF c = box.center();
            head(c + QPointF(-s * 0.06, -s * 0.06), -1, -1);
            head(c + QPointF(s * 0.06, s * 0.06), 1, 1);
        }
    } else {
        // An unknown name gives a plain circle, not an empty space.
        p.drawEllipse(box);
    }
    p.restore();
}

} // namespace tovak::WindowSymbols
