#pragma once
// The main window ("main"): the menus, the root view (TovakView over the window's frame: rail,
// panes, welcome view and status bar, with every area's sheets) and the overlays the model's
// flags drive here: the settings sheet, the shortcut overlay and the shell's alerts (a busy quit, the prompt before an unlisted folder opens, a project folder
// that is gone or no repository). Closing the window hides it; the process lives on in the tray
// until the user quits.
#include "Tovak/shell/ProjectRecovery.h"
#include "Tovak/shell/views/ShellWindowPeers.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

namespace tovak {

class AppUpdater;
class ModelObserver;
class SheetOverlay;
class ShortcutOverlay;
class TovakCommands;
class TovakModel;
class PaneCardFactory;
class TovakView;
class UpdateStatusItem;
struct OpenConfirmation;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // `areas`: what the program made of the other areas (terminals, agents, panels); a window
    // without them keeps their calls at the window's defaults.
    MainWindow(TovakModel& model, std::function<void(MainWindow&)> buildMenus, ShellWindowPeers::Areas areas = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    void showAlert(const QString& title, const QString& message, const QString& confirm = QString(),
                   std::function<void()> onConfirm = {}, const QString& cancel = QString());
    void askToOpen(const OpenConfirmation& prompt, std::function<void()> onConfirm);
    void bringForward();
    // The buttons of the alert over a folder that is gone or no repository
    // (`ProjectRecovery::recoveryChoices`) land here; the app sets what they need of it.
    void setRecoveryHooks(ProjectRecovery::RecoveryHooks hooks) { recoveryHooks_ = std::move(hooks); }
    void recover(ProjectRecovery::Choice choice);
    SheetOverlay* settingsOverlay() const { return settingsOverlay_; }
    ShortcutOverlay* shortcutOverlay() const { return shortcutOverlay_; }
    TovakView* rootView() const { return view_; }
    ShellWindowPeers& peers() const { return *peers_; }
    // Puts the updater's status item into the toolbar, before the activity log; only an app that
    // can be updated shows it. Once per window.
    void setUpdater(AppUpdater& updater);
    UpdateStatusItem* updateStatusItem() const { return updateItem_; }

signals:
    void shown();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    TovakModel& model_;
    TovakView* view_ = nullptr;
    SheetOverlay* settingsOverlay_ = nullptr;
    ShortcutOverlay* shortcutOverlay_ = nullptr;
    AppUpdater* updater_ = nullptr;
    UpdateStatusItem* updateItem_ = nullptr;
    ModelObserver* observer_ = nullptr;
    ProjectRecovery::RecoveryHooks recoveryHooks_;
    std::unique_ptr<ShellWindowPeers> peers_;
    std::unique_ptr<PaneCardFactory> cards_;
};

} // namespace tovak
