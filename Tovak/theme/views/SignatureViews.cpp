/*
 * Draws a pair of line counts as coloured text, and a thin line that sweeps across and fades. The
 * count view derives its texts once per use, so its size and its painting follow the same list.
 * The sweep is driven by setTrigger: it resets two animations, starts the growth and schedules the
 * fade, while painting combines the current width and opacity.
 */
#include "Tovak/theme/views/SignatureViews.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QFontMetricsF>
#include <QPainter>
#include "Tovak/theme/views/MotionAnimation.h"

#include <cmath>

namespace tovak {

namespace {
QFont countFont() {
    QFont f = ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced);
    return f;
}
const QString kMinus = QString(QChar(0x2212));
} // namespace

LineCountText::LineCountText(LineCount counts, bool onAccent, QWidget* parent)
    : QWidget(parent), counts_(counts), onAccent_(onAccent) {
    setCounts(counts);
}

void LineCountText::setCounts(LineCount counts) {
    counts_ = counts;
    setAccessibleName(QStringLiteral("增加 %1 行，删除 %2 行").arg(counts.added).arg(counts.removed));
    updateGeometry();
    update();
}

void LineCountText::setOnAccent(bool on) {
    onAccent_ = on;
    update();
}

QStringList LineCountText::texts() const {
    QStringList out;
    // A zero addition is listed only when there are no removals, so the list is not empty for
    // counts of zero or more.
    if (counts_.added > 0 || counts_.removed == 0) out << QStringLiteral("+") + QString::number(counts_.added);
    if (counts_.removed > 0) out << kMinus + QString::number(counts_.removed);
    return out;
}

QSize LineCountText::sizeHint() const {
    const QFontMetricsF fm(countFont());
    double w = 0;
    const QStringList t = texts();
    for (const QString& s : t) w += fm.horizontalAdvance(s);
    // The gap of 4 goes between texts only: widths 14 and 12 give 30.
    w += 4 * double(std::max<qsizetype>(0, t.size() - 1));
    return QSize(int(std::ceil(w)), int(std::ceil(fm.height())));
}

void LineCountText::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setFont(countFont());
    const QFontMetricsF fm(p.font());
    double x = 0;
    for (const QString& s : texts()) {
        const bool plus = s.startsWith(QLatin1Char('+'));
        p.setPen(env.color(onAccent_ ? ThemeToken::onAccent : plus ? ThemeToken::added : ThemeToken::removed));
        // The rectangle is 1 wider than the text as slack for rounding; the step to the next text
        // leaves that out, to match sizeHint.
        p.drawText(QRectF(x, 0, fm.horizontalAdvance(s) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, s);
        x += fm.horizontalAdvance(s) + 4;
    }
}

// A given clock is held by reference and must outlive this widget; null selects the shared system
// clock.
CommitSweepLine::CommitSweepLine(QWidget* parent, Clock* clock)
    : QWidget(parent), clock_(clock ? *clock : SystemClock::shared()),
      grow_(MotionAnimation::noFade(this, Motion::layout(), [this](const QVariant& v) {
          progress_ = v.toDouble();
          update();
      })),
      fade_(MotionAnimation::noFade(this, Motion::spring(0.2), [this](const QVariant& v) {
          opacity_ = v.toDouble();
          update();
      })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(2);
    grow_->jumpTo(progress_);
    fade_->jumpTo(opacity_);
}

void CommitSweepLine::setTrigger(std::optional<QString> trigger) {
    if (trigger == trigger_) return;
    trigger_ = std::move(trigger);
    // A hide still pending from the previous sweep would otherwise fade out the new one early.
    hide_.cancel();
    grow_->jumpTo(progress_);
    fade_->jumpTo(opacity_);
    const ThemeEnvironment& env = themeEnvironment(this);
    if (!trigger_ || env.reduceMotion()) return;
    visible_ = true;
    fade_->jumpTo(1.0);
    // Growth must restart from zero width, or a second sweep would begin at the full width left by
    // the first.
    grow_->jumpTo(0.0);
    grow_->animateTo(1.0);
    // lineVisible turns false when the fade begins, while the line can still be seen fading.
    hide_ = clock_.schedule(std::chrono::milliseconds(490), [this] {
        visible_ = false;
        fade_->animateTo(0.0);
    });
    update();
}

void CommitSweepLine::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    if (env.reduceMotion() || opacity_ <= 0) return;
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width() * progress_, 2), env.color(ThemeToken::added, opacity_));
}

} // namespace tovak
