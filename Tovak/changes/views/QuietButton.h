#pragma once
// A low-emphasis text button for secondary actions: a small caption in the secondary text colour
// that turns to the foreground and gains the hover highlight in the control corner while the
// pointer is over it. The change eases with the hover motion and jumps under reduce motion (no
// fade stands in). It has no disabled look: a caller that must block it disables it.
#include <QAbstractButton>

#include <QColor>

namespace tovak {

class MotionAnimation;

// `a` moved towards `b` by t (0…1), alpha included: the colour of a hover or tint midway.
QColor mixColor(const QColor& a, const QColor& b, double t);

class QuietButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuietButton(QString title, QWidget* parent = nullptr);
    bool hovering() const { return hovering_; }
    void setHovering(bool on);
    MotionAnimation& hoverAnimation() const { return *anim_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hovering_ = false;
    double hover_ = 0;
    MotionAnimation* anim_;
};

} // namespace tovak
