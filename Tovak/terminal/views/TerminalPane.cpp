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
    if (session_) {
        disconnect(session_, &TerminalSession::destroying, this, nullptr);
        session_->hoveredLinkProvider = nullptr;
        session_->linkPreviewPresenter = nullptr;
    }
    delete view_;
    view_ = nullptr;
    session_ = session;
    if (!session) return;
    view_ = new TovakTerminalView(session->emulator(), this);
    view_->setAccessibleName(QString::fromUtf8(session->isDemo() ? "演示仓库内嵌终端" : "项目内嵌终端"));
    layout()->addWidget(view_);
    // The view forwards links to the card, whose callbacks the model set; the card asks the view
    // back for the link under the pointer and to show a preview. Both sides go with the view.
    QPointer<TerminalSession> card(session);
    view_->onOpenLink = [card](const std::string& link) {
        if (card && card->onOpenLink) card->onOpenLink(link);
    };
    view_->onHoverLink = [card](const std::optional<std::string>& link, const QRect& rect) {
        if (card && card->onHoverLink) card->onHoverLink(link, rect);
    };
    QPointer<TovakTerminalView> view(view_);
    session->hoveredLinkProvider = [view]() -> std::optional<std::string> {
        return view ? view->hoveredLink() : std::nullopt;
    };
    session->linkPreviewPresenter = [view](const TerminalLinkPreview& preview, const QRect& rect) {
        if (view) view->showLinkPreview(preview, rect);
    };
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
