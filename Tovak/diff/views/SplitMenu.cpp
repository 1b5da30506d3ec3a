#include "Tovak/diff/views/SplitMenu.h"

#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"

#include <QMenu>

namespace tovak {

SplitMenu::SplitMenu(std::function<void(bool right)> split, QWidget* parent) : QToolButton(parent), split_(std::move(split)) {
    setObjectName(QStringLiteral("split-menu"));
    setAccessibleName(QStringLiteral("拆分"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setFixedSize(24, 24);
    setFont(ThemeFonts::systemFont(11, QFont::Medium));
    setText(QStringLiteral("◫"));
    auto* items = new QMenu(this);
    items->addAction(QStringLiteral("向左拆分（⌥⌘\\）"), this, [this] { split_(false); });
    items->addAction(QStringLiteral("向右拆分（⌘\\）"), this, [this] { split_(true); });
    setMenu(items);
    setReason(std::nullopt);
}

void SplitMenu::setReason(const std::optional<std::string>& reason) {
    PerfLog::shared().countBody("SplitMenu");
    setEnabled(!reason);
    setToolTip(reason ? QStringLiteral("不能拆分：") + QString::fromStdString(*reason)
                      : QStringLiteral("拆分：在左边或右边再开一栏，同时看两处"));
}

EditorSplitMenu::EditorSplitMenu(TovakModel& model, std::function<void(bool right)> splitEditor, QWidget* parent)
    : SplitMenu(std::move(splitEditor), parent), model_(model) {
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
