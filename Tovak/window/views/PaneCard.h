#pragma once
// The frame of one main pane: a 38-point title bar on the header surface (the tabs, the caller's
// accessory, the maximize/restore and close buttons), a divider line and the pane's content, all
// on the theme's card shape with its focus mark. A double click on the bar maximizes, as the
// maximize button does. The card registers itself with the window's focus tracker as its pane's
// anchor, so presses inside it report the pane and focus requests search inside it.
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/workspace/PaneLayout.h"

#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace tovak {

class PaneFocusTracker;
class PaneIconButton;
class PaneTitleBar;

class PaneCard : public CardFrame {
    Q_OBJECT
public:
    PaneCard(TovakPane pane, PaneFocusTracker* tracker, QWidget* parent = nullptr);

    TovakPane pane() const { return pane_; }
    std::function<void()> onMaximize;
    std::function<void()> onClose;

    void setTabs(QWidget* tabs);
    void setAccessory(QWidget* accessory);
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void setMaximized(bool maximized);
    bool maximized() const { return maximized_; }

    // Hides or shows the title bar, the divider and the content together (a card with nothing
    // to show yet keeps only its frame).
    void setInnerShown(bool shown);

    PaneIconButton* maximizeButton() const { return maximize_; }
    PaneIconButton* closeButton() const { return close_; }
    QWidget* titleBar() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void roundContent();

    TovakPane pane_;
    bool maximized_ = false;
    PaneTitleBar* bar_;
    QWidget* divider_;
    QHBoxLayout* barRow_;
    QWidget* tabs_ = nullptr;
    QWidget* accessory_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_;
    PaneIconButton* maximize_;
    PaneIconButton* close_;
};

// Calls `clicked` for every mouse press inside `card` (its children included), before the
// pressed widget handles it; ends with the card. For cards shown without the window's tracker.
void trackCardPresses(QWidget* card, std::function<void()> clicked);

} // namespace tovak
