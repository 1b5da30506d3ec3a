#pragma once
// The main window ("main"): the menus, the root view (TovakView, with a status line as its main
// content until the panes arrive) and the overlays the model's flags drive: the settings sheet, the shortcut overlay and
// the shell's alerts (a busy quit, the prompt before an unlisted folder opens, a project folder
// that is gone or no repository). Closing the window hides it; the process lives on in the tray
// until the user quits.
#include "Tovak/shell/ProjectRecovery.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace tovak {

class ModelObserver;
class SheetOverlay;
class ShortcutOverlay;
class TovakCommands;
class TovakModel;
class WindowPeers;
struct OpenConfirmation;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(TovakModel& model, std::function<void(MainWindow&)> buildMenus, QWidget* parent = nullptr);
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

signals:
    void shown();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    TovakModel& model_;
    QLabel* placeholder_ = nullptr;
    SheetOverlay* settingsOverlay_ = nullptr;
    ShortcutOverlay* shortcutOverlay_ = nullptr;
    ModelObserver* observer_ = nullptr;
    ProjectRecovery::RecoveryHooks recoveryHooks_;
    std::unique_ptr<WindowPeers> peers_;
};

} // namespace tovak
