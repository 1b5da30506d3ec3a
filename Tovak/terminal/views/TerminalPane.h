#pragma once
// One card's terminal in a pane: the card's emulator view, made for the card it shows (showing
// another card makes a new view, as a view belongs to one emulator), painted in the theme of the
// widgets around it and repainted in the new colours whenever that theme changes.
#include "Tovak/terminal/TerminalSession.h"
#include "Tovak/terminal/views/TovakTerminalView.h"

#include <QPointer>
#include <QWidget>

namespace tovak {

class TerminalSession;

class TerminalPane final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalPane(QWidget* parent = nullptr);

    void setSession(TerminalSession* session);
    TerminalSession* session() const { return session_; }
    TovakTerminalView* terminalView() const { return view_; }
    // Takes the theme's colours again (also on every change of the theme).
    void applyTheme();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TerminalSession> session_;
    QPointer<TovakTerminalView> view_;
};

} // namespace tovak
