/*
 * A looping animation writes its phase into the owning widget and asks for a repaint; painting
 * turns that phase into one of eight cached spinner images, or draws an icon instead when motion
 * is reduced. One widget runs the loop by its visibility, the other by its waiting flag, with a
 * second animation for the mark's opacity. Size hints and painting share the same width and
 * mark-size functions, so what is laid out matches what is drawn.
 */
#include "Tovak/theme/views/WaitingIndicator.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace tovak {

namespace {
constexpr double kMark = 12;
constexpr double kGap = 5;

// The owner is both parent and connection context, so the animation ends with the widget; `phase`
// must point to a field of that same owner. The animation is returned stopped, and the callers
// decide when it runs.
QVariantAnimation* makeSpin(QWidget* owner, double* phase) {
    auto* a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(1000);
    a->setLoopCount(-1);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [owner, phase](const QVariant& v) {
        *phase = v.toDouble();
        owner->update();
    });
    return a;
}
} // namespace

namespace {
// One frame of the spinner: eight spokes, the one at `lead` darkest.
QImage spinnerFrame(double size, const QColor& color, int lead, qreal dpr) {
    // The pixel size is rounded up while drawing stays in logical units: size 12 at a ratio of 1.5
    // gives an 18-pixel image.
    QImage img(QSize(int(std::ceil(size * dpr)), int(std::ceil(size * dpr))), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2, size / 2);
    const int spokes = 8;
    QPen pen(color, std::max(1.0, size / 9), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // Age counts how far a spoke trails the lead. With lead 2, spoke 2 has age 0 and full
        // alpha, spoke 1 age 1, and spoke 3 age 7 with about 34% of the alpha. Adding `spokes`
        // keeps the remainder from going negative.
        const int age = (lead - i + spokes) % spokes;
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * (1.0 - 0.75 * age / double(spokes))));
        pen.setColor(c);
        p.setPen(pen);
        // The quarter turn taken off puts spoke 0 at the top; since y grows downward, rising
        // indexes go clockwise.
        const double a = 2 * M_PI * i / spokes - M_PI / 2;
        p.drawLine(QPointF(std::cos(a) * size * 0.24, std::sin(a) * size * 0.24),
                   QPointF(std::cos(a) * size * 0.45, std::sin(a) * size * 0.45));
    }
    return img;
}
} // namespace

void paintWaitingMark(QPainter& p, const QRectF& rect, const QColor& color, double phase, bool still) {
    if (still) {
        ThemeIcons::paint(p, QStringLiteral("hourglass"), rect, color);
        return;
    }
    // Spinners repaint many times a second; their eight frames are drawn once per size and colour.
    static QHash<QString, QImage> frames;
    const double s = std::min(rect.width(), rect.height());
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Phase 0.3 gives frame 2. The animation does reach 1.0, which would give 8, so the remainder
    // brings it back to frame 0.
    const int lead = int(std::floor(phase * 8)) % 8;
    // The key holds whatever changes the pixels: size, colour with alpha, lead spoke and device
    // ratio. Any new input to spinnerFrame has to be added here, or stale frames would be drawn.
    const QString key = QString::number(s) + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(lead) + QLatin1Char('|') + QString::number(dpr);
    auto it = frames.find(key);
    if (it == frames.end()) {
        // Sizes and colours can vary without end, so the cache is emptied once it passes 256
        // frames. This comes before the insert, which gives `it` a fresh value.
        if (frames.size() > 256) frames.clear();
        it = frames.insert(key, spinnerFrame(s, color, lead, dpr));
    }
    p.drawImage(QPointF(rect.center().x() - s / 2, rect.center().y() - s / 2), *it);
}

double hourglassSize(const QWidget* w) {
    switch (controlSize(w)) {
    case ControlSize::mini: return 10;
    case ControlSize::small: return 13;
    default: return 16;
    }
}

WaitingIndicator::WaitingIndicator(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    spin_ = makeSpin(this, &phase_);
    // The argument is a copy of the field, so moving it back is harmless; the call is there to set
    // the accessible name from the start.
    setTitle(title_);
}

void WaitingIndicator::setTitle(QString title) {
    title_ = std::move(title);
    setAccessibleName(title_.isEmpty() ? QStringLiteral("正在处理") : title_);
    updateGeometry();
    update();
}

bool WaitingIndicator::still() const { return themeEnvironment(this).reduceMotion(); }

double WaitingIndicator::markSize() const {
    if (still()) return hourglassSize(this);
    switch (controlSize(this)) {
    case ControlSize::mini: return 10;
    case ControlSize::small: return 16;
    default: return 20;
    }
}

QSize WaitingIndicator::sizeHint() const {
    double w = markSize();
    double h = w;
    if (!title_.isEmpty()) {
        const QFontMetricsF fm(font());
        // The gap of 6 must match the text offset in paintEvent, or the title would be cut off or
        // misplaced.
        w += 6 + fm.horizontalAdvance(title_);
        h = std::max(h, fm.height());
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// Can be called at any time: it compares the wanted state with the current one. Qt updates the
// visible flag before it sends show and hide events, so isVisible() already has the new value in
// both handlers, and a hidden widget costs no timer ticks.
void WaitingIndicator::syncSpin() {
    const bool run = isVisible() && !still();
    if (run && spin_->state() != QAbstractAnimation::Running) spin_->start();
    if (!run) spin_->stop();
}

void WaitingIndicator::showEvent(QShowEvent*) { syncSpin(); }
void WaitingIndicator::hideEvent(QHideEvent*) { syncSpin(); }
void WaitingIndicator::changeEvent(QEvent* e) {
    if (e->type() == QEvent::StyleChange) {
        syncSpin();
        updateGeometry();
    }
    QWidget::changeEvent(e);
}

void WaitingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double m = markSize();
    const QColor ink = palette().color(QPalette::WindowText);
    paintWaitingMark(p, QRectF(0, (height() - m) / 2, m, m), ink, phase_, still());
    if (!title_.isEmpty()) {
        p.setPen(ink);
        p.drawText(QRectF(m + 6, 0, width() - m - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    }
}

WaitingLabel::WaitingLabel(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)),
      fade_(MotionAnimation::fading(this, Motion::spring(0.2), [this](const QVariant& v) {
          // The label's width depends on the opacity, so each step needs a new layout as well as a
          // repaint.
          mark_ = v.toDouble();
          updateGeometry();
          update();
      })),
      titleContent_(new MotionContent(this, ContentTransition::opacity())) {
    spin_ = makeSpin(this, &phase_);
    fade_->jumpTo(0.0);
    titleContent_->setContent(title_);
}

void WaitingLabel::setTitle(QString title) {
    // An equal title stops here, so setting it repeatedly does not reach the cross-fade.
    if (title == title_) return;
    title_ = std::move(title);
    titleContent_->setContent(title_);
    updateGeometry();
    update();
}

void WaitingLabel::setWaiting(bool waiting) {
    if (waiting_ == waiting) return;
    waiting_ = waiting;
    const ThemeEnvironment& env = themeEnvironment(this);
    // When waiting ends, the spinner stops at once while the mark is still fading, so it fades out
    // on its last phase.
    if (waiting && !env.reduceMotion()) spin_->start();
    else spin_->stop();
    fade_->animateTo(waiting ? 1.0 : 0.0);
}

// The mark's room grows with its opacity: 17 extra at 1, 8.5 at 0.5 and none at 0, where the title
// alone is centred.
double WaitingLabel::labelWidth(const QString& title, const QFont& font, double markOpacity) {
    return ThemePainter::labelWidth(title, font) + (kMark + kGap) * markOpacity;
}

void WaitingLabel::paintLabel(QPainter& p, const QRectF& rect, const QString& title, const QFont& font,
                              const QColor& color, double markOpacity, double phase, bool still) {
    const double textW = ThemePainter::labelWidth(title, font);
    // In a rect 100 wide with a title of 40 and full opacity, the total is 57, so the mark starts
    // at 21.5 and the title at 38.5.
    const double total = labelWidth(title, font, markOpacity);
    const double x = rect.left() + (rect.width() - total) / 2;
    if (markOpacity > 0) {
        p.save();
        // Multiplied rather than set, so that an opacity already on the painter, such as that of a
        // title cross-fade, still applies.
        p.setOpacity(p.opacity() * markOpacity);
        const QRectF frame(x, rect.center().y() - kMark / 2, kMark, kMark);
        // The mark is a mini waiting indicator: a 10 pt hourglass when still.
        paintWaitingMark(p, still ? QRectF(frame.center() - QPointF(5, 5), QSizeF(10, 10)) : frame, color, phase, still);
        p.restore();
    }
    ThemePainter::drawLabel(p, QRectF(x + (total - textW), rect.top(), textW + 1, rect.height()), title, font, color,
                            Qt::AlignLeft | Qt::AlignVCenter);
}

QSize WaitingLabel::sizeHint() const {
    return QSize(int(std::ceil(labelWidth(title_, font(), mark_))), int(std::ceil(std::max(kMark, QFontMetricsF(font()).height()))));
}

void WaitingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const bool still = themeEnvironment(this).reduceMotion();
    // The callback must draw the title it is handed, not title_, because the old title is painted
    // too during a cross-fade.
    titleContent_->paint(p, QRectF(rect()), [&](QPainter& q, const QRectF& r, const QVariant& title) {
        paintLabel(q, r, title.toString(), font(), ink, mark_, phase_, still);
    });
}

} // namespace tovak
