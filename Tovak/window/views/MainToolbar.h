#pragma once
// The window's toolbar, its own row of widgets at the top of the window: the repository menu on
// the left; the branch menu and the remote button in the middle; project search, the services
// button, the terminal toggle (Ctrl+`, only with a snapshot) and the activity log on the right.
// Every control calls a model operation or sets a model flag; enabling follows `busy` and
// `hasSnapshot`. The remote and services buttons and the updater's status item (before the
// activity log) come from their areas through factories; the update item's factory is asked
// again by `placeUpdateItem`, since the updater may arrive after the window.
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/window/MenuEntry.h"

#include <functional>
#include <vector>

class QAction;
class QToolButton;

namespace tovak {

class BranchMenuButton;
class ModelObserver;
class WindowPeers;

class MainToolbar final : public SurfaceFrame {
    Q_OBJECT
public:
    using Slot = std::function<QWidget*(QWidget* parent)>;
    MainToolbar(WindowPeers& peers, Slot remoteButton = {}, Slot servicesButton = {}, Slot updateItem = {},
                QWidget* parent = nullptr);

    std::vector<MenuEntry> repositoryEntries() const;
    QToolButton* repositoryMenu() const { return repository_; }
    BranchMenuButton* branchMenu() const { return branch_; }
    QToolButton* searchButton() const { return search_; }
    QToolButton* terminalButton() const { return terminal_; }
    QToolButton* activityButton() const { return activity_; }
    QAction* terminalAction() const { return terminalAction_; }
    // Nothing until the update item's factory gave one.
    QWidget* updateItem() const { return updateItem_; }
    // Asks the factory for the update item unless the toolbar has one.
    void placeUpdateItem();
    void refresh();

private:
    WindowPeers& peers_;
    QToolButton* repository_;
    BranchMenuButton* branch_;
    QToolButton* search_;
    QToolButton* terminal_;
    QToolButton* activity_;
    QAction* terminalAction_;
    Slot updateSlot_;
    QWidget* updateItem_ = nullptr;
    ModelObserver* observer_;
};

} // namespace tovak
