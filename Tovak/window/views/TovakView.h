#pragma once
// The root view of the main window. It keeps no state of its own: everything it shows follows
// model properties through one observer. It chooses between the start-up view (while git is
// being checked or is unusable) and the main layout; puts the toolbar above and the status bar
// below, the backdrop behind; sets the window's title and the base font; and presents
// every window-level sheet and prompt as an overlay inside the window, each shown while its
// model flag or value is set. Closing a sheet by its button, Escape or a click beside it resets
// its flag (a click beside closes every sheet at once); prompts close only by their buttons or
// Escape (their cancel button).
//
// The window's chrome (opaque or translucent) stays with the host window, which owns the
// top-level widget and its theme binding.
//
// The main layout, status bar, start-up view and the sheets' contents belong to other areas;
// they come in through `TovakViewParts`. A sheet without content shows a small card with its
// title and "关闭", so every flag opens something that can be closed.
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/WindowPrompts.h"
#include "Tovak/window/WindowSheets.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>

class QStackedWidget;

namespace tovak {

class MainToolbar;
class ModelObserver;
class SheetOverlay;
class WindowBackdrop;

struct TovakViewParts {
    using Factory = std::function<QWidget*(QWidget* parent)>;
    Factory mainContent;  // the main layout (rail, panes, welcome view)
    Factory statusBar;
    Factory startupView;
    // A sheet's content; nothing: the placeholder card.
    std::function<QWidget*(WindowSheet sheet, QWidget* parent)> sheetContent;
    Factory projectSearchPanel;
    Factory remoteButton;
    Factory servicesButton;
    Factory updateItem;  // the toolbar's update status item (asked again by MainToolbar::placeUpdateItem)
    // The git flows' branch, tag and ignore prompts, attached over the view (they follow the
    // model's ref prompt themselves).
    std::function<void(QWidget* view)> attachRefPrompts;
    // Sheets the host window presents itself; the view leaves their flags alone.
    std::set<WindowSheet> presentedElsewhere;
};

class TovakView final : public QWidget {
    Q_OBJECT
public:
    // Without peers the view makes its own default set.
    TovakView(TovakModel& model, WindowPeers* peers = nullptr, TovakViewParts parts = {}, QWidget* parent = nullptr);
    ~TovakView() override;

    TovakModel& model() const { return model_; }
    WindowPeers& peers() const { return *peers_; }
    MainToolbar* toolbar() const { return toolbar_; }
    bool showsStartupView() const;
    QWidget* mainContent() const { return main_; }
    // The overlay of a sheet or prompt while it is shown, else nothing.
    SheetOverlay* sheetOverlay(WindowSheet sheet) const;
    SheetOverlay* promptOverlay(const std::string& id) const;

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyBaseFont();
    QWidget* makeSheetContent(WindowSheet sheet);
    QWidget* placeholderSheet(const WindowSheetInfo& info);
    QWidget* projectSearchSheet();
    QWidget* commentComposer();
    QWidget* promptCard(const WindowPrompt& prompt);
    void syncSheet(const WindowSheetInfo& info);
    void syncPrompt(const std::string& id, const std::optional<WindowPrompt>& prompt);

    TovakModel& model_;
    std::unique_ptr<WindowPeers> ownPeers_;
    WindowPeers* peers_;
    TovakViewParts parts_;
    WindowBackdrop* backdrop_;
    MainToolbar* toolbar_;
    QStackedWidget* content_;
    QWidget* main_ = nullptr;
    QWidget* startup_ = nullptr;
    std::map<WindowSheet, QPointer<SheetOverlay>> sheets_;
    struct Prompt {
        QPointer<SheetOverlay> overlay;
        std::string signature;
        std::function<void()> cancel;
    };
    std::map<std::string, Prompt> prompts_;
    ModelObserver* observer_;
};

} // namespace tovak
