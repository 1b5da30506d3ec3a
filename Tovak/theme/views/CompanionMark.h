#pragma once
// The companion's mark. `CompanionMark` draws the mascot in the pose of a state: still in its
// rest pose unless the caller allows motion, motion is on in the app and the desktop, the mark is
// at least 32 points and the window is active; then at most 30 frames a second, and a passing
// state (success, attention, error) stops after 1.3 s on its last frame. A themed control, so
// every area that shows the companion (status bar, welcome view, agent pane) uses this one.
#include "Tovak/theme/CompanionMotion.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tovak {

// Draws the mascot into `rect` in `pose`: a rounded body with two eyes and a leaf on its head.
void paintCompanion(QPainter& p, const QRectF& rect, const CompanionPose& pose, const QColor& body,
                    const QColor& leaf, const QColor& eyes);

class CompanionMark : public QWidget {
    Q_OBJECT
public:
    CompanionMark(CompanionState state, double size, bool animated, QWidget* parent = nullptr);
    void setState(CompanionState state);
    CompanionState state() const { return state_; }
    // Whether the mark moves now; the app-wide companion motion preference feeds `motionAllowed`.
    bool moving() const;
    static void setMotionAllowed(bool on);
    bool ticking() const { return tick_.isActive(); }
    CompanionPose currentPose() const;
    QSize sizeHint() const override { return {int(size_), int(size_)}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void syncTick();
    CompanionState state_;
    double size_;
    bool animated_;
    bool settled_ = false;
    QElapsedTimer since_;
    QTimer tick_;
    QTimer settle_;
};

} // namespace tovak
