/*
 * Draws a push button whose waiting mark fades in beside the title while its own click is being
 * worked on. Clicks, the busy flag and the timer change two booleans, and updateMark turns them
 * into a fade and a spin. The animations write mark_ and phase_, which sizing and painting read
 * back.
 */
#include "Tovak/theme/views/BusyButton.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/theme/views/WaitingIndicator.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include "Tovak/theme/views/MotionAnimation.h"

#include <chrono>
#include <cmath>

namespace tovak {

namespace {
constexpr std::chrono::milliseconds kClickedWindow{1500};
}

BusyButton::BusyButton(QString title, std::function<void()> action, QWidget* parent, Clock* clock)
    : QPushButton(std::move(title), parent), clock_(clock ? *clock : SystemClock::shared()), action_(std::move(action)),
      fade_(MotionAnimation::fading(this, Motion::spring(0.2), [this](const QVariant& v) {
          mark_ = v.toDouble();
          // mark_ also feeds sizeHint(), so the layout has to be told as well as the painter.
          updateGeometry();
          update();
      })),
      spin_(new QVariantAnimation(this)) {
    fade_->jumpTo(0.0);
    connect(this, &QPushButton::clicked, this, &BusyButton::onClicked);
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toDouble();
        update();
    });
}

void BusyButton::onClicked() {
    const bool was = clicked_;
    clicked_ = true;
    // clicked_ is already true here, so an action that calls setBusy(true) shows the mark at once.
    if (action_) action_();
    // The 1.5 s run starts when `clicked` turns true, after the action: it sees the busy state the
    // action left. A second click while clicked keeps the first run.
    if (!was) {
        const bool busyAtStart = busy_;
        reset_ = clock_.schedule(kClickedWindow, [this, busyAtStart] {
            if (!busyAtStart) setClicked(false);
        });
    }
    updateMark();
}

void BusyButton::setClicked(bool clicked) {
    if (clicked_ == clicked) return;
    clicked_ = clicked;
    // Without this, the timer of an earlier click could clear a later one.
    if (!clicked) reset_.cancel();
    updateMark();
}

void BusyButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    if (!busy) setClicked(false);
    updateMark();
}

void BusyButton::updateMark() {
    const bool show = showsMark();
    const ThemeEnvironment& env = themeEnvironment(this);
    // With reduced motion the spin is not started, but the fade still runs. Calling start() on a
    // running animation does nothing, so a repeated click does not restart the phase.
    if (show && !env.reduceMotion()) spin_->start();
    else if (!show) spin_->stop();
    fade_->animateTo(show ? 1.0 : 0.0);
}

QSize BusyButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    // The base hint already counts the title, so just the mark's share is added, rounded up to
    // whole pixels.
    s.rwidth() += int(std::ceil(WaitingLabel::labelWidth(QString(), font(), mark_)));
    return s;
}

void BusyButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString title = opt.text;
    // The style then draws a bare face; the title is painted below together with the mark.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    const bool still = themeEnvironment(this).reduceMotion();
    if (const auto face = themedButtonFace(this, &opt)) {
        // These cuts follow paintButton: outer room, bottom depth, padding, then the press offset,
        // so the label lands on the face as drawn.
        QRectF label = QRectF(rect()).marginsRemoved(face->room);
        label.setBottom(label.bottom() - face->bottomPadding);
        label = label.marginsRemoved(face->padding).translated(face->offset);
        WaitingLabel::paintLabel(p, label, title, face->font, face->text, mark_, phase_, still);
    } else {
        const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        const QRectF label = QRectF(style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this));
        WaitingLabel::paintLabel(p, label, title, font(), ink, mark_, phase_, still);
    }
}

} // namespace tovak
