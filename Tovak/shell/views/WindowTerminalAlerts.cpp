/*
 * Builds the question as a card on a sheet overlay over the window, then holds the caller in a
 * nested event loop until a button is clicked or the overlay is destroyed. The answer is an index
 * into the alert's buttons, and the checkbox state is written back into the alert.
 */
#include "Tovak/shell/views/WindowTerminalAlerts.h"

#include "Tovak/theme/views/SheetOverlay.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
} // namespace

size_t WindowTerminalAlerts::run(TerminalAlert& alert) {
    if (!window_ || !window_->isVisible() || alert.buttons.empty()) return 0;
    // The overlay may be destroyed while the nested loop runs; the QPointer then reads null and
    // the cleanup is skipped.
    QPointer<SheetOverlay> overlay = new SheetOverlay(window_, SheetOverlay::Kind::alert);
    overlay->setObjectName("terminal-alert");
    auto* card = new QWidget;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(qs(alert.message));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setWordWrap(true);
    heading->setMaximumWidth(420);
    stack->addWidget(heading);
    if (!alert.informative.empty()) {
        auto* body = new QLabel(qs(alert.informative));
        body->setWordWrap(true);
        body->setMaximumWidth(420);
        stack->addWidget(body);
    }
    QPointer<QCheckBox> suppression;
    if (alert.suppressionTitle) {
        suppression = new QCheckBox(qs(*alert.suppressionTitle));
        suppression->setChecked(alert.suppressed);
        stack->addWidget(suppression);
    }
    QEventLoop loop;
    // Stays 0, the default button, when the loop ends without a click. Buttons are added from the
    // last index down, so each click handler captures its index in the alert rather than its place
    // in the row.
    size_t chosen = 0;
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The default (first) button sits at the trailing end, as the window's other alerts have it.
    for (size_t i = alert.buttons.size(); i-- > 0;) {
        auto* button = new QPushButton(qs(alert.buttons[i]));
        button->setObjectName(QString("terminal-alert-button-%1").arg(i));
        if (i == 0) button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, &loop, [&loop, &chosen, i] {
            chosen = i;
            loop.quit();
        });
        row->addWidget(button);
    }
    stack->addLayout(row);
    overlay->setContent(card);
    overlay->present();
    // The window going away ends the question with its default.
    QObject::connect(overlay.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    // Null if the checkbox was destroyed with the overlay; the alert then keeps the value it came
    // with.
    if (suppression) alert.suppressed = suppression->isChecked();
    if (overlay) {
        overlay->dismissNow();
        overlay->deleteLater();
    }
    return chosen;
}

} // namespace tovak
