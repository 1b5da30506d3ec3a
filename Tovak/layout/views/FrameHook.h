#pragma once
// Tells the performance log when the root window has put a frame on screen, and lets the log ask
// for one. A frame counts as drawn once the window's update request (or expose) has been handled,
// which is when the widgets were painted and the backing store flushed: the hook watches those
// events on the root and its QWindow, and the log runs what waited for the frame one turn later.
#include <QObject>
#include <QPointer>

class QWidget;

namespace tovak {

class PerfLog;

class FrameHook final : public QObject {
    Q_OBJECT
public:
    // Installs on `root` (a top-level widget, created now if it is not yet) for `log`.
    static FrameHook* install(QWidget& root, PerfLog& log);
    ~FrameHook() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameHook(QWidget& root, PerfLog& log);

    QPointer<QWidget> root_;
    PerfLog& log_;
};

} // namespace tovak
