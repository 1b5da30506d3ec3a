#pragma once
// The main window's menus: every command a QAction with its shortcut, so a shortcut acts exactly
// when its item is enabled. Titles, enabling and the items that come and go follow the model
// through one observer, rebuilt once per event-loop turn however many of the properties changed.
// Commands whose areas are not built yet stay in their place, disabled, so the menus and their
// keys are complete from the start.
#include <QObject>
#include <QKeySequence>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace tovak {

class ModelObserver;
class ModelThemeSettings;
class TovakModel;

class TovakCommands final : public QObject {
    Q_OBJECT
public:
    // What the commands need from the program beyond the model.
    struct Hooks {
        std::function<void()> openFolderPanel;   // "打开仓库…"
        std::function<void()> openFilePanel;     // "打开文件…"; empty: no standalone windows
        std::function<void()> checkForUpdates;   // "检查更新…"; empty: no updater
        std::function<void()> installTerminalCommand; // empty: the command is not beside the program
        std::function<void()> quit;
        std::function<void()> newTerminalTab;   // "新建终端标签"; empty: no terminal service
        // The agent sessions: the agent's name in "交给 …" and "打开 … 会话", and opening its tab.
        std::function<std::string()> agentTitle;
        std::function<void()> openAgentTab;
        // The background terminal service: ending its sessions (only the orphans, or all) and
        // restarting a service of another version.
        std::function<void(bool orphansOnly)> endBackgroundTerminals;
        std::function<void()> restartTerminalService;
    };

    TovakCommands(TovakModel& model, QMenuBar* bar, Hooks hooks);
    ~TovakCommands() override;

    // Re-reads titles, enabling and presence from the model now.
    void refresh();
    // The item with this (current) title, anywhere in the menus.
    QAction* find(const QString& title) const;

private:
    struct Item;
    QAction* add(QMenu* menu, Item item);

    TovakModel& model_;
    Hooks hooks_;
    std::unique_ptr<ModelThemeSettings> themeSettings_;
    std::vector<std::pair<QAction*, std::shared_ptr<Item>>> items_;
    ModelObserver* observer_ = nullptr;
};

} // namespace tovak
