#include "Tovak/layout/views/FrameHook.h"

#include "Tovak/layout/PerfLog.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tovak {

FrameHook::FrameHook(QWidget& root, PerfLog& log) : QObject(&root), root_(&root), log_(log) {
    // Widgets post their update request to the top-level widget; an expose goes to its QWindow.
    root.installEventFilter(this);
    root.winId();  // makes the QWindow the frames are flushed to
    if (QWindow* window = root.windowHandle()) window->installEventFilter(this);
    QPointer<QWidget> target(&root);
    log_.setFrameRequester([target] {
        if (target) target->update();
    });
}

FrameHook* FrameHook::install(QWidget& root, PerfLog& log) { return new FrameHook(root, log); }

FrameHook::~FrameHook() { log_.setFrameRequester({}); }

bool FrameHook::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the request before the window paints; the log runs its waiting bodies one
    // turn later, when the paint and the flush are done.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose) log_.frameDrawn();
    return QObject::eventFilter(watched, event);
}

} // namespace tovak
