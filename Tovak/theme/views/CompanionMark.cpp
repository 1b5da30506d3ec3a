/*
 * Draws the mascot with QPainter and keeps a widget repainting it while it may move. A state
 * change restarts the clock `since_`, and each paint works out its pose from that clock, so
 * `tick_` carries no data and only asks for repaints. `settle_` ends the ticking once a passing
 * state has run its time. Only `syncTick` starts the timer, so a change to one of its conditions
 * has to lead there to take effect.
 */
#include "Tovak/theme/views/CompanionMark.h"

#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovak {

namespace {
bool motionAllowed = true;
constexpr double artwork = 100;  // the drawing's own square, scaled into the mark's rectangle
} // namespace

// All coordinates below are in the 100-unit artwork square. A `rect` that is not square stretches
// the drawing, since the two axes scale separately.
void paintCompanion(QPainter& p, const QRectF& rect, const CompanionPose& pose, const QColor& body,
                    const QColor& leaf, const QColor& eyes) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    p.scale(rect.width() / artwork, rect.height() / artwork);
    p.setOpacity(p.opacity() * pose.opacity);
    // This comes after the scaling, so `offsetY` counts artwork units; a positive value lifts the
    // mascot.
    p.translate(0, -pose.offsetY);
    // Body about its base.
    p.translate(50, 92);
    // (50, 92) is the middle of the body's lower edge (30 + 62), so tilting and squashing leave
    // that point where it stands.
    p.rotate(pose.tilt);
    p.scale(pose.scaleX, pose.scaleY);
    p.translate(-50, -92);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(16, 30, 68, 62), 28, 28);
    p.fillPath(shape, body);
    // Leaf on its stem.
    p.save();
    // The body's transform still applies here, so the leaf leans and stretches with it; y 30 is
    // the body's top edge.
    p.translate(50, 30);
    p.rotate(pose.leafAngle);
    QPainterPath blade;
    blade.moveTo(0, 0);
    blade.cubicTo(4, -16, 18, -22, 26, -20);
    blade.cubicTo(22, -8, 12, -2, 0, 0);
    p.fillPath(blade, leaf);
    p.restore();
    // Eyes.
    p.setPen(QPen(eyes, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(eyes);
    const double eyeY = 58, dx = 14;
    for (double x : {50 - dx, 50 + dx}) {
        switch (pose.eyes) {
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock:
        // this is the upper half of the ellipse, the next case the lower half.
        case 3: p.drawArc(QRectF(x - 6, eyeY - 2, 12, 8), 0, 180 * 16); break;
        case 4: p.drawArc(QRectF(x - 6, eyeY - 6, 12, 8), 180 * 16, 180 * 16); break;
        default: {
            // Fully open gives a height of 12, or 6 for eyes 5. The floor of 1 further down keeps
            // a closed eye visible as a thin line.
            double h = 12 * pose.eyeOpenness * (pose.eyes == 5 ? 0.5 : 1);
            double ox = pose.eyes == 1 ? -2 : pose.eyes == 2 ? 2 : 0;
            double oy = pose.eyes == 1 ? 2 : pose.eyes == 2 ? -2 : 0;
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(x - 4 + ox, eyeY - h / 2 + oy, 8, std::max(1.0, h)));
            if (pose.eyeOpenness > 0.5 && pose.eyes != 5) {
                p.setBrush(body.lighter(180));
                p.drawEllipse(QRectF(x - 1 + ox, eyeY - h / 2 + 2 + oy, 3, 3));
                p.setBrush(eyes);
            }
            p.setPen(QPen(eyes, 4, Qt::SolidLine, Qt::RoundCap));
        }
        }
    }
    if (pose.sparkle > 0) {
        // Multiplies an opacity that already holds `pose.opacity`, so the strokes fade with the
        // mascot. The final restore undoes this as well as the transforms.
        p.setOpacity(p.opacity() * pose.sparkle);
        p.setPen(QPen(leaf, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 20), QPointF(14, 26));
        p.drawLine(QPointF(92, 20), QPointF(86, 26));
        p.drawLine(QPointF(50, 4), QPointF(50, 12));
    }
    p.restore();
}

CompanionMark::CompanionMark(CompanionState state, double size, bool animated, QWidget* parent)
    : QWidget(parent), state_(state), size_(size), animated_(animated) {
    setObjectName("companion-mark");
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    since_.start();
    tick_.setInterval(1000 / 30);
    connect(&tick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] {
        settled_ = true;
        syncTick();
    });
}

void CompanionMark::setMotionAllowed(bool on) { motionAllowed = on; }

bool CompanionMark::moving() const {
    return animated_ && motionAllowed && size_ >= 32 && !themeEnvironment(this).reduceMotion() && window() &&
           window()->isActiveWindow();
}

void CompanionMark::setState(CompanionState state) {
    // Setting the same state again does not replay its motion.
    if (state == state_) return;
    state_ = state;
    since_.restart();
    settled_ = false;
    // Stops a timeout left from the previous state, which would otherwise settle the new one too
    // early.
    settle_.stop();
    if (CompanionMotion::passes(state)) settle_.start(int(CompanionMotion::settleSeconds * 1000));
    syncTick();
    update();
}

void CompanionMark::syncTick() {
    const bool run = moving() && !settled_ && isVisible();
    // Starting a running QTimer begins its interval anew, so repeated calls would push back the
    // next frame.
    if (run && !tick_.isActive()) tick_.start();
    if (!run) tick_.stop();
}

CompanionPose CompanionMark::currentPose() const {
    if (!moving()) return CompanionMotion::restPose(state_);
    return CompanionMotion::pose(state_, since_.elapsed() / 1000.0);
}

void CompanionMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeEnvironment& env = themeEnvironment(this);
    paintCompanion(p, rect(), currentPose(), env.color(ThemeToken::accent), env.color(ThemeToken::added),
                   env.color(ThemeToken::onAccent));
}

void CompanionMark::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::StyleChange) syncTick();
}

void CompanionMark::showEvent(QShowEvent*) { syncTick(); }
void CompanionMark::hideEvent(QHideEvent*) { tick_.stop(); }

} // namespace tovak
