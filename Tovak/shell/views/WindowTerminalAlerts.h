#pragma once
// The terminal operations' questions as the main window's alert overlay. An operation waits for
// the answer (it decides what the operation does next), so `run` shows the alert and turns the
// event loop until one of its buttons is pressed; a window that is not on screen answers with
// the default button, as nobody could be asked.
#include "Tovak/terminal/TerminalAlerts.h"

#include <QPointer>
#include <QWidget>

namespace tovak {

class WindowTerminalAlerts final : public TerminalAlerts {
public:
    void setWindow(QWidget* window) { window_ = window; }
    size_t run(TerminalAlert& alert) override;

private:
    QPointer<QWidget> window_;
};

} // namespace tovak
