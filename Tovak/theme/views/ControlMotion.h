#pragma once
// Hover and press motion of a themed control: follows the control's hover and pressed state and
// animates a 0…1 value for each with the shared tokens (press spring, hover ease-out; the short
// fade under reduce motion), repainting the control as they run. The style attaches one to every
// push button it polishes and reads the values when it paints. `setInstant` makes every change
// jump, for renders of fixed states (the gallery) and for tests.
#include "Tovak/theme/views/ThemePainter.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QPainter;
class QRectF;
class QWidget;

namespace tovak {

class MotionAnimation;
using ThemePainter::PressKind;

// Control sizes: mini and small are compact, the rest are drawn alike.
enum class ControlSize { mini, small, regular, large, extraLarge };
void setControlSize(QWidget* w, ControlSize size);
ControlSize controlSize(const QWidget* w);
inline bool isCompact(const QWidget* w) {
    const ControlSize s = controlSize(w);
    return s == ControlSize::mini || s == ControlSize::small;
}

// Role markers the themed looks read from a button.
void setProminent(QWidget* button, bool on = true);
bool isProminent(const QWidget* button);
void setDestructive(QWidget* button, bool on = true);
bool isDestructive(const QWidget* button);

// The app's pressable look for buttons that paint their own label (rows, chrome controls, links):
// the button follows its pressed state with the press spring (the short fade under reduce
// motion) and shows the pointing hand while enabled; its paint event calls `applyPressable`
// before drawing the label, which dims and shrinks or shifts it by how far the press has run.
void setPressable(QAbstractButton* button, PressKind kind);
PressKind pressKind(const QWidget* w);
void applyPressable(QPainter& p, const QWidget* w, const QRectF& rect);

class ControlMotion : public QObject {
    Q_OBJECT
public:
    // The motion of `w`, created on first use.
    static ControlMotion* attach(QWidget* w);
    static ControlMotion* of(const QWidget* w);
    static void setInstant(bool instant);

    double hover() const { return hover_; }
    double press() const { return press_; }
    bool hoverTarget() const { return hoverTarget_; }
    MotionAnimation& hoverAnimation() const { return *hoverAnim_; }
    MotionAnimation& pressAnimation() const { return *pressAnim_; }
    bool pressTarget() const { return pressTarget_; }

    // Forces the hovered state (renders of fixed states); cleared with false.
    void setForcedHover(bool on);
    // Takes the control's state again (after `setDown`, which announces nothing).
    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ControlMotion(QWidget* w);
    QPointer<QWidget> widget_;
    MotionAnimation* hoverAnim_;
    MotionAnimation* pressAnim_;
    double hover_ = 0;
    double press_ = 0;
    bool hoverTarget_ = false;
    bool pressTarget_ = false;
    bool under_ = false;
    bool forcedHover_ = false;
};

} // namespace tovak
