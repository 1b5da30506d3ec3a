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
    if (view_) view_->deleteLater();
    view_ = nullptr;
    session_ = session;
    if (!session) return;
    view_ = new TovakTerminalView(session->emulator(), this);
    layout()->addWidget(view_);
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
