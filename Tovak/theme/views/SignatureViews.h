#pragma once
// Small views that carry the parts of a theme that are more than colours.
// - LineCountText: a file's added and removed line counts in a small monospaced face
//   ("+5 −2"; "+0" when both are 0; only "−3" when nothing was added).
// - CommitSweepLine: a 2 pt line in the added colour that sweeps from the leading edge each time
//   its trigger changes, then fades 0.49 s later (on the injected clock); never under reduce motion.
// Selected rows need no view here: the app style paints the theme's selection behind item-view
// rows (and no platform highlight is drawn to suppress).
#include "Tovak/model/Clock.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <QWidget>

#include <optional>


namespace tovak {

class MotionAnimation;

class LineCountText : public QWidget {
    Q_OBJECT
public:
    explicit LineCountText(LineCount counts = {}, bool onAccent = false, QWidget* parent = nullptr);
    void setCounts(LineCount counts);
    void setOnAccent(bool on);
    // The texts shown, in order ("+5", "−2").
    QStringList texts() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LineCount counts_;
    bool onAccent_;
};

class CommitSweepLine : public QWidget {
    Q_OBJECT
public:
    explicit CommitSweepLine(QWidget* parent = nullptr, Clock* clock = nullptr);
    // Each new present value plays the sweep once (restarting one that runs).
    void setTrigger(std::optional<QString> trigger);
    bool lineVisible() const { return visible_; }
    double progress() const { return progress_; }
    QSize sizeHint() const override { return QSize(100, 2); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Clock& clock_;
    std::optional<QString> trigger_;
    bool visible_ = false;
    double progress_ = 0;
    double opacity_ = 0;
    ScheduledCall hide_;
    MotionAnimation* grow_;
    MotionAnimation* fade_;
};

} // namespace tovak
