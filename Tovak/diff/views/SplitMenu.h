#pragma once
// The menu button that splits a pane into another column, left or right. With a reason it is
// disabled and says why in its help text. EditorSplitMenu is the editor card's: its reason is
// the editor pane's split blocker, read again on every refresh of the model.
#include "Tovak/model/TovakModel.h"

#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

namespace tovak {

class ModelObserver;

class SplitMenu : public QToolButton {
    Q_OBJECT
public:
    explicit SplitMenu(std::function<void(bool right)> split, QWidget* parent = nullptr);
    void setReason(const std::optional<std::string>& reason);
    // The menu's two items: "向左拆分（⌥⌘\）", "向右拆分（⌘\）".
    QMenu* itemsMenu() const { return menu(); }

protected:
    // The two-pane symbol in the secondary colour, drawn rather than taken from a font.
    void paintEvent(QPaintEvent*) override;

private:
    std::function<void(bool)> split_;
};

class EditorSplitMenu : public SplitMenu {
    Q_OBJECT
public:
    EditorSplitMenu(TovakModel& model, std::function<void(bool right)> splitEditor, QWidget* parent = nullptr);
    void refresh();

private:
    TovakModel& model_;
    ModelObserver* observer_;
};

} // namespace tovak
