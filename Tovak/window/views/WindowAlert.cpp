/*
 * Builds a modal question card and hands it to a SheetOverlay. The title, optional body, message
 * and button row are stacked in one card, and both buttons end in the same closing step, so every
 * answer takes the overlay down the same way. Escape is turned into a click on the cancel button
 * instead of having a path of its own. The callbacks are copied into the connections, so the
 * WindowAlert value may be a temporary that is gone before the user answers.
 */
#include "Tovak/window/views/WindowAlert.h"

#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

// Escape anywhere in the alert presses its cancel button.
class EscapeCancels : public QObject {
public:
    EscapeCancels(QObject* owner, QPushButton* cancel) : QObject(owner), cancel_(cancel) {}

protected:
    // Returning true stops the key here. Otherwise it could travel on to a parent widget that
    // carries the same filter and click cancel a second time.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        cancel_->click();
        return true;
    }

private:
    QPushButton* cancel_;
};

} // namespace

SheetOverlay* WindowAlert::present(QWidget* window) const {
    auto* overlay = new SheetOverlay(window, SheetOverlay::Kind::alert);
    auto* card = new QWidget;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(10);
    auto* heading = new TokenLabel(title, ThemeToken::foreground, 14, QFont::DemiBold);
    heading->setObjectName("alert-title");
    stack->addWidget(heading);
    if (body) stack->addWidget(body);
    auto* words = new TokenLabel(message, ThemeToken::secondaryText, 12);
    words->setObjectName("alert-message");
    words->setWordWrap(true);
    words->setMaximumWidth(420);
    stack->addWidget(words);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is deleted later, not at once, because this runs inside the clicked signal of a
    // button that lives in the overlay.
    auto close = [overlay, onClose = onClose] {
        overlay->dismissNow();
        overlay->deleteLater();
        if (onClose) onClose();
    };
    auto* cancel = new QPushButton("取消");
    cancel->setObjectName("alert-cancel");
    QObject::connect(cancel, &QPushButton::clicked, overlay, close);
    buttons->addWidget(cancel);
    auto* yes = new QPushButton(confirm);
    yes->setObjectName("alert-confirm");
    yes->setDefault(true);
    if (destructive) setDestructive(yes);
    QObject::connect(yes, &QPushButton::clicked, overlay, [close, onConfirm = onConfirm] {
        if (onConfirm) onConfirm();
        close();
    });
    buttons->addWidget(yes);
    stack->addLayout(buttons);
    overlay->setContent(card);
    auto* escape = new EscapeCancels(overlay, cancel);
    overlay->installEventFilter(escape);
    card->installEventFilter(escape);
    // A Qt event filter sees only the events of the object it is installed on, so each child needs
    // it. This has to follow addLayout, which makes the buttons children of the card; widgets
    // added to the body afterwards are not covered.
    for (QWidget* child : card->findChildren<QWidget*>()) child->installEventFilter(escape);
    overlay->present();
    return overlay;
}

} // namespace tovak
