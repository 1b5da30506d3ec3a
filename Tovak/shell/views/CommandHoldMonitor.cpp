/*
 * Turns keyboard, mouse and wheel events into the held state of the shortcut overlay. A modifier
 * event that leaves Ctrl alone schedules one delayed check, and other watched events drop that
 * check and may hide the overlay. The delayed check reads the keyboard and the app's state afresh
 * before it shows anything. The overlay's state lives in the model's settings, where it may also
 * be pinned.
 */
#include "Tovak/shell/views/CommandHoldMonitor.h"

#include "Tovak/model/TovakModel.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace tovak {

namespace {

// The keypad flag is masked out, so it does not count as a second modifier.
bool pureControl(Qt::KeyboardModifiers flags) { return (flags & ~Qt::KeypadModifier) == Qt::ControlModifier; }

} // namespace

CommandHoldMonitor::CommandHoldMonitor(TovakModel& model, Clock& clock, Modifiers modifiers, IsActive isActive,
                                       QObject* parent)
    : QObject(parent), model_(&model), clock_(clock), modifiers_(std::move(modifiers)), isActive_(std::move(isActive)) {
    if (!modifiers_) modifiers_ = [] { return QGuiApplication::queryKeyboardModifiers(); };
    if (!isActive_) isActive_ = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

bool CommandHoldMonitor::eventFilter(QObject*, QEvent* event) {
    handle(event);
    return false;
}

void CommandHoldMonitor::handle(QEvent* event) {
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool mouse = type == QEvent::MouseButtonPress;
    if (!key && !mouse && type != QEvent::Wheel) return;
    if (key) {
        auto* press = static_cast<QKeyEvent*>(event);
        // A held key repeats; only the first press arms or cancels.
        if (press->isAutoRepeat()) return;
        const int code = press->key();
        const bool modifierKey = code == Qt::Key_Control || code == Qt::Key_Shift || code == Qt::Key_Alt ||
                                 code == Qt::Key_Meta || code == Qt::Key_AltGr || code == Qt::Key_CapsLock;
        if (type == QEvent::KeyRelease && !modifierKey) return; // key-ups are not watched
        // Releases count as well: letting go of Shift while Ctrl stays down leaves Ctrl alone and
        // starts a new 800 ms wait.
        if (modifierKey && pureControl(press->modifiers())) {
            pending_ = clock_.schedule(holdDelay, [this] { showIfStillHeld(); });
            return;
        }
    }
    // Reached, for example, by the S of Ctrl+S or by the release of Ctrl, both of which must drop
    // the waiting check.
    pending_ = {};
    if (!model_) return;
    auto& state = model_->settings.showShortcuts;
    // A held overlay goes away on any event that gets this far, while a pinned one yields only to
    // a mouse press or Escape. Scrolling therefore leaves a pinned overlay open.
    bool hidesPinned = mouse;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) hidesPinned = true;
    if (state.get() == ShortcutSheetState::held || (hidesPinned && state.get() == ShortcutSheetState::pinned))
        state = ShortcutSheetState::hidden;
}

void CommandHoldMonitor::showIfStillHeld() {
    // The release of Ctrl may have gone to another application, so the event that armed the check
    // proves nothing by now.
    if (!model_ || !isActive_() || !pureControl(modifiers_())) return;
    model_->settings.showShortcuts = ShortcutSheetState::held;
}

} // namespace tovak
