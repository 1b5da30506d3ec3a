#include "Tovak/terminal/views/TerminalPane.h"

#include "Tovak/terminal/TerminalSession.h"
#include "Tovak/terminal/TerminalThemePalette.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QVBoxLayout>

namespace tovak {

TerminalPane::TerminalPane(QWidget* parent) : QWidget(parent) {
    setObjectName("terminal-pane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TerminalPane::setSession(TerminalSession* session) {
    if (session == session_) return;
    if (session_) disconnect(session_, &TerminalSession::destroying, this, nullptr);
    delete view_;
    view_ = nullptr;
    session_ = session;
    if (!session) return;
    view_ = new TovakTerminalView(session->emulator(), this);
    layout()->addWidget(view_);
    // A card can go while shown (its tab closed): its view goes with it, before its emulator.
    connect(session, &TerminalSession::destroying, this, [this] {
        delete view_;
        view_ = nullptr;
        session_ = nullptr;
    });
    applyTheme();
}

void TerminalPane::applyTheme() {
    if (view_) view_->setPalette(themedTerminalPalette(themeEnvironment(this).colors()));
}

void TerminalPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The environment is found through the parents, which are only known once shown.
    connect(&themeEnvironment(this), &ThemeEnvironment::changed, this, &TerminalPane::applyTheme, Qt::UniqueConnection);
    applyTheme();
}

} // namespace tovak
