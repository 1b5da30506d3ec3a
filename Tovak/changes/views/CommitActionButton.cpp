/*
 * Paints a push button in layers: the style's face without its text, a label drawn by one of two
 * animated contents, and a flash shape on top. setPhase takes in the phase and label and passes
 * them to both contents, the flash animation and the sweep line; paintEvent then reads that state
 * on each repaint. The flash animation reports back by writing flash_ and asking for another
 * repaint.
 */
#include "Tovak/changes/views/CommitActionButton.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/theme/views/SignatureViews.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tovak {

using commitcomposer::ButtonPhase;

CommitActionButton::CommitActionButton(Clock* clock, QWidget* parent)
    : QPushButton(parent), flashAnim_(MotionAnimation::fading(this, Motion::disclose(), [this](const QVariant& v) {
          flash_ = v.toDouble();
          update();
      })),
      phaseLabel_(new MotionContent(this, ContentTransition::opacity())),
      countLabel_(new MotionContent(this, ContentTransition::numericText())), sweep_(new CommitSweepLine(this, clock)) {
    setObjectName("commit-action");
    setProminent(this);
    setControlSize(this, ControlSize::large);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    flashAnim_->jumpTo(0.0);
    // The line is a child widget lying over the button, so mouse events on its strip go to the
    // button beneath.
    sweep_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CommitActionButton::setPhase(ButtonPhase phase, const QString& label, const QString& committedLabel,
                                  const std::optional<QString>& committedID) {
    // Compared before phase_ is overwritten; the result picks which of the two contents paintEvent
    // draws until the next call.
    const bool changed = phase != phase_;
    phase_ = phase;
    committedLabel_ = committedLabel;
    if (text() != label) setText(label);
    // A new phase cross-fades the labels; within a phase only the count rolls.
    phaseChanging_ = changed;
    // Both contents get every label, drawn or not, so the one picked next already holds the
    // current text.
    phaseLabel_->setContent(label);
    countLabel_->setContent(label);
    flashAnim_->animateTo(phase == ButtonPhase::committed ? 1.0 : 0.0);
    const bool instrument = themeEnvironment(this).style().instrument;
    sweep_->setVisible(instrument);
    sweep_->setTrigger(instrument ? committedID : std::nullopt);
    update();
}

QPainterPath CommitActionButton::flashShape() const {
    const ThemeStyle& style = themeEnvironment(this).style();
    QRectF r(rect());
    if (style.prominent == ThemeStyle::Prominent::clay) r.adjust(0, 0, 0, -3);
    const auto radius = commitcomposer::flashRadius(style);
    return radius ? ThemePainter::roundedRect(r, *radius) : ThemePainter::capsule(r);
}

void CommitActionButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    // No layout places the line, so it is set by hand on each resize: at height 30 it covers rows
    // 28 and 29.
    sweep_->setGeometry(0, height() - 2, width(), 2);
}

void CommitActionButton::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QStylePainter sp(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();  // the label is drawn below, so it can roll and cross-fade
    sp.drawControl(QStyle::CE_PushButton, option);

    QPainter& p = sp;
    p.setRenderHint(QPainter::Antialiasing);
    const auto face = themedButtonFace(this, &option);
    const QColor ink = face ? face->text : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QFont labelFont = face ? face->font : font();
    QRectF box = QRectF(rect()).adjusted(10, 0, -10, 0);
    // The label shifts by the same offset as the face, so the two stay together.
    if (face) box.translate(face->offset);
    p.save();
    p.setClipRect(rect());
    QRectF textBox = box;
    if (env.style().instrument && phase_ == ButtonPhase::commit) {
        // Instrument themes name the shortcut beside the label.
        QFont keys("DejaVu Sans Mono");
        keys.setPointSizeF(11 * 0.75);
        QColor faint = ink;
        faint.setAlphaF(faint.alphaF() * 0.7);
        const QString shortcut = QString::fromUtf8("Ctrl+↩");
        const double w = ThemePainter::labelWidth(shortcut, keys);
        const double lw = ThemePainter::labelWidth(text(), labelFont);
        // Label, gap of 8 and shortcut are centred as one group: with widths 60 and 40 and the
        // centre at 100, left is 46 and the shortcut starts at 114.
        const double left = box.center().x() - (lw + 8 + w) / 2;
        textBox = QRectF(left, box.top(), lw + 1, box.height());
        ThemePainter::drawLabel(p, QRectF(left + lw + 8, box.top(), w + 1, box.height()), shortcut, keys, faint,
                                Qt::AlignLeft | Qt::AlignVCenter);
    }
    (phaseChanging_ ? phaseLabel_ : countLabel_)->paintText(p, textBox, labelFont, ink, Qt::AlignCenter);
    p.restore();

    // Drawn last so that it covers face and label. After the committed phase ends the shape is
    // still painted until flash_ is back at 0, but without the confirmation text.
    if (flash_ > 0) {
        p.save();
        p.setOpacity(flash_);
        p.fillPath(flashShape(), env.color(ThemeToken::added));
        const ThemeRGB text = commitcomposer::confirmationTextColor(env.theme().rawValue(), env.definition(), env.dark());
        if (phase_ == ButtonPhase::committed)
            ThemePainter::drawLabel(p, QRectF(rect()), QString::fromUtf8("✓ ") + committedLabel_, labelFont, text.color());
        p.restore();
    }
}

} // namespace tovak
