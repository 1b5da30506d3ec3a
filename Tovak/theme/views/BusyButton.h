#pragma once
// A text button for actions that start background work. It shows the waiting mark only on the
// button that was clicked and only while the caller reports the work as busy, so several buttons
// sharing one busy flag do not all spin. A click sets `clicked` and then runs the action; `busy`
// turning false clears `clicked`; a click whose work never became busy within 1.5 s (busy still
// false once the action returned) is cleared then, timed by the injected clock. It never
// disables itself; its face is whatever button look the theme gives (prominent when marked so).
#include "Tovak/model/Clock.h"

#include <QPushButton>

#include <functional>

class QVariantAnimation;

namespace tovak {

class MotionAnimation;

class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(QString title, std::function<void()> action, QWidget* parent = nullptr, Clock* clock = nullptr);

    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    bool wasClicked() const { return clicked_; }
    // The mark is shown: clicked and busy.
    bool showsMark() const { return clicked_ && busy_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void onClicked();
    void setClicked(bool clicked);
    void updateMark();

    Clock& clock_;
    std::function<void()> action_;
    bool busy_ = false;
    bool clicked_ = false;
    ScheduledCall reset_;
    double mark_ = 0;
    double phase_ = 0;
    MotionAnimation* fade_;
    QVariantAnimation* spin_;
};

} // namespace tovak
