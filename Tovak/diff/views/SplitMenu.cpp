/*
 * Draws a small split button with a two-item menu and calls the given function with false for left
 * and true for right. The button is enabled or disabled through setReason, and the editor variant
 * feeds that from splitBlocker, once when built and again on each observed model change.
 */
#include "Tovak/diff/views/SplitMenu.h"

#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QMenu>
#include <QPainter>

namespace tovak {

SplitMenu::SplitMenu(std::function<void(bool right)> split, QWidget* parent) : QToolButton(parent), split_(std::move(split)) {
    setObjectName(QStringLiteral("split-menu"));
    setAccessibleName(QStringLiteral("拆分"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setFixedSize(24, 24);
    auto* items = new QMenu(this);
    items->addAction(QStringLiteral("向左拆分（Ctrl+Alt+\\）"), this, [this] { split_(false); });
    items->addAction(QStringLiteral("向右拆分（Ctrl+\\）"), this, [this] { split_(true); });
    setMenu(items);
    // Starts enabled with the ordinary help text until a reason is given.
    setReason(std::nullopt);
}

// The base class does not paint, so the hover fill and the faded disabled look have to be drawn
// here.
void SplitMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = themeEnvironment(this).dark();
    QColor colour = ThemeState::currentPalette().color(ThemePalette::Role::secondaryText, dark);
    if (!isEnabled()) colour.setAlphaF(0.45f);
    if (underMouse() && isEnabled()) p.fillRect(rect(), ThemeState::currentPalette().color(ThemePalette::Role::hover, dark));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.3));
    // Centred in the 24x24 button: 6.5 + 11/2 and 7.5 + 9/2 both give 12, so the dividing line
    // stands at x = 12.
    const QRectF box(6.5, 7.5, 11, 9);
    p.drawRoundedRect(box, 1.5, 1.5);
    p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
}

// Only nullopt enables the button; an empty string still counts as a reason and disables it.
void SplitMenu::setReason(const std::optional<std::string>& reason) {
    PerfLog::shared().countBody("SplitMenu");
    setEnabled(!reason);
    setToolTip(reason ? QStringLiteral("不能拆分：") + QString::fromStdString(*reason)
                      : QStringLiteral("拆分：在左边或右边再开一栏，同时看两处"));
}

EditorSplitMenu::EditorSplitMenu(TovakModel& model, std::function<void(bool right)> splitEditor, QWidget* parent)
    : SplitMenu(std::move(splitEditor), parent), model_(model) {
    // Replaces the object name that the base constructor has just set.
    setObjectName(QStringLiteral("editor-split-menu"));
    observer_ = new ModelObserver(model_,
                                  {PropertyId::editorWorkspace, PropertyId::content, PropertyId::fileDiffs, PropertyId::splitRoom},
                                  [this] { refresh(); }, this);
    refresh();
}

void EditorSplitMenu::refresh() {
    PerfLog::shared().countBody("EditorSplitMenu");
    setReason(splitBlocker(model_, TovakPane::editor));
}

} // namespace tovak
