/*
 * Keeps the current content and the one before it, and draws both over each other while
 * `progress_` runs from 0 to 1. `setContent` shifts the pair and restarts the animation, whose
 * callback asks the owner to repaint. The caller supplies the drawing, so `paint` only sets
 * opacity and transform around it. `paintText` builds on that to move single characters.
 */
#include "Tovak/theme/views/MotionContent.h"

#include "Tovak/theme/views/ThemeScope.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace tovak {

namespace {
// How far a rolling digit travels, as a share of the line's height.
constexpr double kRoll = 0.6;
// Where a replaced symbol shrinks to and its successor grows from.
constexpr double kSymbolScale = 0.5;

// Scales about the centre of `rect`; scaling alone would also move the content, as it works from
// the painter's origin.
void scaled(QPainter& p, const QRectF& rect, double scale) {
    p.translate(rect.center());
    p.scale(scale, scale);
    p.translate(-rect.center());
}
} // namespace

MotionContent::MotionContent(QWidget* owner, ContentTransition transition)
    : QObject(owner), owner_(owner), transition_(transition), playing_(transition) {
    animation_ = MotionAnimation::fading(owner, Motion::content(), [this](const QVariant& v) {
        progress_ = v.toDouble();
        if (owner_) owner_->update();
    });
    animation_->jumpTo(1.0);
}

ContentTransition MotionContent::effective() const {
    return owner_ && themeEnvironment(owner_).reduceMotion() ? ContentTransition::opacity() : transition_;
}

void MotionContent::setContent(const QVariant& content) {
    if (content == content_) return;
    // A change in the middle of a transition drops the older content, and the one that was coming
    // in becomes the one that leaves.
    previous_ = std::exchange(content_, content);
    // Fixed for the whole run, so a change of the reduce-motion setting does not switch effects
    // midway.
    playing_ = effective();
    // The reset is needed: with value and target both at 1, `animateTo(1.0)` would return at once.
    animation_->jumpTo(0.0);
    animation_->animateTo(1.0);
    if (owner_) owner_->update();
}

void MotionContent::paint(QPainter& p, const QRectF& rect, const Draw& draw) const {
    if (!transitioning()) {
        draw(p, rect, content_);
        return;
    }
    const double t = progress_;
    const double base = p.opacity();
    const double shift = rect.height() * kRoll * (playing_.countsDown ? -1 : 1);
    for (const bool old : {true, false}) {
        p.save();
        p.setOpacity(base * (old ? 1 - t : t));
        switch (playing_.kind) {
        case ContentTransition::Kind::opacity: break;
        case ContentTransition::Kind::numericText: p.translate(0, old ? -shift * t : shift * (1 - t)); break;
        case ContentTransition::Kind::symbolReplace:
            // Halfway through, both symbols are at scale 0.75.
            scaled(p, rect, old ? 1 - (1 - kSymbolScale) * t : kSymbolScale + (1 - kSymbolScale) * t);
            break;
        }
        draw(p, rect, old ? previous_ : content_);
        p.restore();
    }
}

void MotionContent::paintText(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color,
                              Qt::Alignment align) const {
    p.save();
    p.setFont(font);
    p.setPen(color);
    const QString now = content_.toString();
    const QString before = previous_.toString();
    const auto drawText = [&](QPainter& q, const QRectF& r, const QVariant& v) { q.drawText(r, int(align), v.toString()); };
    // Characters are compared by index, which needs equal lengths; going from "9" to "10" moves
    // the whole text instead.
    if (!transitioning() || playing_.kind != ContentTransition::Kind::numericText || now.size() != before.size()) {
        paint(p, rect, drawText);
        p.restore();
        return;
    }
    // Same length: characters that stay are drawn once, still; the others roll.
    const QFontMetricsF fm(font);
    const double width = fm.horizontalAdvance(now);
    double x = rect.left();
    if (align & Qt::AlignRight) x = rect.right() - width;
    else if (align & Qt::AlignHCenter) x = rect.center().x() - width / 2;
    for (qsizetype i = 0; i < now.size(); ++i) {
        // Widths are differences between prefix widths, so the cells add up to the full text
        // width, kerning included.
        const double w = fm.horizontalAdvance(now.left(i + 1)) - fm.horizontalAdvance(now.left(i));
        const QRectF cell(x + fm.horizontalAdvance(now.left(i)), rect.top(), w, rect.height());
        const auto drawChar = [&](QPainter& q, const QRectF& r, const QVariant& v) {
            q.drawText(r, int(Qt::AlignHCenter | (align & Qt::AlignVertical_Mask)), v.toString().mid(i, 1));
        };
        // From "129" to "130" the 1 stands still while the other two digits roll, each clipped to
        // no cell but centred in its own.
        if (now[i] == before[i]) drawChar(p, cell, content_);
        else paint(p, cell, drawChar);
    }
    p.restore();
}

} // namespace tovak
