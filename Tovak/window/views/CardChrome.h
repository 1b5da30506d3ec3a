#pragma once
// The frame the editor and terminal cards are drawn in, as the cards need it: which pane it is,
// whether it is focused or maximized, the maximize and close actions, and three slots (the title
// row's tabs, the toolbar accessory and the body). The pane host gives the cards the frame it
// draws every pane with through a factory; `SimpleCardChrome` is the plain frame used until then
// and in tests. The click tracker hears which pane (and column) the user pressed in.
#include "Tovak/workspace/PaneLayout.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace tovak {

class CardFrame;

class CardChrome : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setPane(TovakPane pane) = 0;
    virtual void setFocusedState(bool focused) = 0;
    virtual void setMaximizedState(bool maximized) = 0;
    virtual void setActions(std::function<void()> onMaximize, std::function<void()> onClose) = 0;
    // Each slot takes ownership of its widget and replaces what was there.
    virtual void setTabs(QWidget* tabs) = 0;
    virtual void setAccessory(QWidget* accessory) = 0;
    virtual void setContent(QWidget* content) = 0;
};

using CardChromeFactory = std::function<CardChrome*(QWidget* parent)>;

class CardClickTracker {
public:
    virtual ~CardClickTracker() = default;
    virtual void paneClicked(TovakPane pane, const std::optional<std::string>& columnID) = 0;
};

class SimpleCardChrome final : public CardChrome {
    Q_OBJECT
public:
    explicit SimpleCardChrome(QWidget* parent = nullptr);
    void setPane(TovakPane pane) override;
    void setFocusedState(bool focused) override;
    void setMaximizedState(bool maximized) override;
    void setActions(std::function<void()> onMaximize, std::function<void()> onClose) override;
    void setTabs(QWidget* tabs) override;
    void setAccessory(QWidget* accessory) override;
    void setContent(QWidget* content) override;
    bool maximizedState() const { return maximized_; }

private:
    void replace(QWidget*& slot, QWidget* widget, QHBoxLayout* row, int index);
    CardFrame* frame_;
    QHBoxLayout* titleRow_;
    QVBoxLayout* body_;
    QWidget* tabs_ = nullptr;
    QWidget* accessory_ = nullptr;
    QWidget* content_ = nullptr;
    QToolButton* maximize_;
    QToolButton* close_;
    std::function<void()> onMaximize_;
    std::function<void()> onClose_;
    bool maximized_ = false;
};

CardChromeFactory simpleCardChrome();

// Calls `clicked` for every mouse press inside `card` (its children included), before the
// pressed widget handles it; ends with the card.
void trackCardPresses(QWidget* card, std::function<void()> clicked);

} // namespace tovak
