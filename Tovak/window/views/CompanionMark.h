#pragma once
// The companion's mark and its status-bar item. `CompanionMark` draws the mascot in the pose of
// a state: still in its rest pose unless the caller allows motion, motion is on in the app and
// the desktop, the mark is at least 32 points and the window is active; then at most 30 frames a
// second, and a passing state (success, attention, error) stops after 1.3 s on its last frame.
// `CompanionStatusItem` shows a 16-point still mark and the model's status text, and celebrates
// each new commit for 1.6 s ("已提交 " and the short id) unless an agent turn waits for review
// or an error shows; a newer commit's celebration is never cut short by an older timer.
#include "Tovak/model/Clock.h"
#include "Tovak/model/ModelValues.h"
#include "Tovak/window/CompanionState.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace tovak {

class ModelObserver;
class TovakModel;
class TokenLabel;
class WindowPeers;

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

class CompanionStatusItem : public QWidget {
    Q_OBJECT
public:
    CompanionStatusItem(TovakModel& model, WindowPeers& peers, QWidget* parent = nullptr);
    CompanionState shownState() const { return mark_->state(); }
    QString shownText() const;
    const std::optional<CommitToast>& celebrating() const { return celebrating_; }
    void refresh();

private:
    TovakModel& model_;
    WindowPeers& peers_;
    CompanionMark* mark_;
    TokenLabel* text_;
    std::optional<CommitToast> celebrating_;
    std::optional<CommitToast> lastSeen_;
    ScheduledCall celebrationEnd_;
};

} // namespace tovak
