#pragma once
// Shows the shortcut overlay while Ctrl alone is held for 0.8 s in the active app and hides it
// again on release. It watches the app's events (installed once as an application event filter)
// and never swallows one: key presses, clicks and scrolls that hide the overlay still reach the
// app. Every change of the modifiers to Ctrl alone arms the check anew; any other watched event
// cancels it. At the check the modifiers are read again (not taken from the event that armed it),
// so a Ctrl shortcut typed quickly never flashes the overlay.
#include "Tovak/model/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace tovak {

class TovakModel;

class CommandHoldMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds holdDelay{800};
    using Modifiers = std::function<Qt::KeyboardModifiers()>;
    using IsActive = std::function<bool()>;

    // `modifiers` and `isActive` read the keyboard and the app's state now (the desktop's by
    // default; tests hand in their own).
    CommandHoldMonitor(TovakModel& model, Clock& clock, Modifiers modifiers = {}, IsActive isActive = {},
                       QObject* parent = nullptr);

    // The filter's work for one event; always lets it through.
    void handle(QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showIfStillHeld();

    QPointer<TovakModel> model_;
    Clock& clock_;
    Modifiers modifiers_;
    IsActive isActive_;
    ScheduledCall pending_;
};

} // namespace tovak
