#pragma once
// The MCP part of the hooks setup sheet: for each agent client whether the app's server is
// registered, its configuration to copy for a manual setup, and registering it after a
// confirmation that shows exactly what will be written or run. MCPInstaller does the work; the
// statuses are read when the section is made and after every attempt, not followed live.
#include "Tovak/agents/MCPInstaller.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tovak {

class SheetOverlay;

class MCPClientsSection final : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        std::string command;                     // the settings folder's bin/tovak-hook
        std::optional<std::string> hookSource;   // the program copied there (none: beside the app)
        // Where each client's file is; none: the client's own place.
        std::map<MCPInstaller::Client, std::string> configPaths;
        std::optional<MCPInstaller::ClaudeProgram> claude; // none: `claude` looked up on PATH
    };
    explicit MCPClientsSection(Setup setup, QWidget* parent = nullptr);

    void refresh();
    void copyConfiguration(MCPInstaller::Client client);
    // Opens the confirmation; "写入" installs.
    void ask(MCPInstaller::Client client);
    void install(MCPInstaller::Client client);
    bool installed(MCPInstaller::Client client) const;
    QString message() const;
    // The confirmation's title and message for a client.
    std::pair<QString, QString> confirmation(MCPInstaller::Client client) const;
    QWidget* confirmationCard() const;

private:
    std::optional<std::string> configPath(MCPInstaller::Client client) const;

    Setup setup_;
    std::map<MCPInstaller::Client, bool> installed_;
    std::map<MCPInstaller::Client, QLabel*> statusLabels_;
    std::map<MCPInstaller::Client, QPushButton*> installButtons_;
    QLabel* message_;
    QPointer<SheetOverlay> overlay_;
};

} // namespace tovak
