/*
 * Builds one row per MCP client, with its status, a copy button and an install button, and carries
 * an install from click to result. A click goes to ask, which shows the text from confirmation in
 * an overlay; its write button closes the overlay and calls install. That hands the work to
 * MCPInstaller, puts the outcome in the shared message label and calls refresh to read the
 * statuses again. The setup passed to the constructor supplies the command and paths both for the
 * text shown and for the install itself.
 */
#include "Tovak/agents/views/MCPClientsSection.h"

#include "Tovak/agents/views/IntegrationViewText.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/SheetOverlay.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tovak {

using namespace integration_views;
using Client = MCPInstaller::Client;

MCPClientsSection::MCPClientsSection(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    setObjectName("mcp-clients-section");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(text(qt("让 agent 读到你的审阅（MCP）"), 13, false, QFont::DemiBold, this));
    stack->addWidget(text(qt("接入后，Claude / Codex 能读到你写的审阅评论和验收结果，改完逐条标「已处理」，不用再粘贴；改 JS、TS、Python 函数前后，还能查谁在调用它、这次改动有没有落下的调用。它不能替你收下、提交或推送。"), 12, true, QFont::Normal, this));
    for (Client client : MCPInstaller::allClients()) {
        auto* row = new QHBoxLayout;
        const std::string raw = MCPInstaller::rawValue(client);
        QLabel* title = text(qt(MCPInstaller::title(client)), 12, false, QFont::Normal, this);
        title->setWordWrap(false);
        row->addWidget(title);
        row->addStretch(1);
        QLabel* status = text(qt("未接入"), 10, true, QFont::Normal, this);
        status->setWordWrap(false);
        status->setObjectName(qt("mcp-status-" + raw));
        // The label and the install button are kept by client so that refresh can update them
        // later. The widgets belong to the section through their Qt parent; the maps own nothing.
        statusLabels_[client] = status;
        row->addWidget(status);
        auto* copy = new QPushButton(qt("复制配置"), this);
        copy->setObjectName(qt("mcp-copy-" + raw));
        connect(copy, &QPushButton::clicked, this, [this, client] { copyConfiguration(client); });
        row->addWidget(copy);
        auto* install = new QPushButton(qt("接入…"), this);
        install->setObjectName(qt("mcp-install-" + raw));
        connect(install, &QPushButton::clicked, this, [this, client] { ask(client); });
        installButtons_[client] = install;
        row->addWidget(install);
        stack->addLayout(row);
    }
    message_ = text({}, 10, true, QFont::Normal, this);
    message_->setObjectName("mcp-message");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until a copy or an install has something to say, so the empty label takes no room.
    message_->hide();
    stack->addWidget(message_);
    // Has to come last: refresh dereferences the label and button of each client, which the loop
    // above stores. The texts set in the loop only stand until this call.
    refresh();
}

// Looks the client up with find, so a client without an entry comes out as nullopt and not as an
// empty path, and the map is left unchanged.
std::optional<std::string> MCPClientsSection::configPath(Client client) const {
    auto it = setup_.configPaths.find(client);
    return it == setup_.configPaths.end() ? std::nullopt : std::optional(it->second);
}

void MCPClientsSection::refresh() {
    for (Client client : MCPInstaller::allClients()) {
        installed_[client] = MCPInstaller::isInstalled(client, configPath(client));
        statusLabels_[client]->setText(installed_[client] ? qt("已接入") : qt("未接入"));
        installButtons_[client]->setText(installed_[client] ? qt("重新接入…") : qt("接入…"));
    }
}

// A client with no recorded status counts as not installed. The answer is the one from the last
// refresh; nothing is read from disk here.
bool MCPClientsSection::installed(Client client) const {
    auto it = installed_.find(client);
    return it != installed_.end() && it->second;
}

QString MCPClientsSection::message() const { return message_->text(); }

// Copies the same manualEntry text that the confirmation shows, so a manual setup and the dialog
// agree.
void MCPClientsSection::copyConfiguration(Client client) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qt(MCPInstaller::manualEntry(client, setup_.command)));
    message_->setText(qt("已复制 " + MCPInstaller::title(client) + " 的配置"));
    message_->show();
}

// For Claude Code the entry is shown as a command to be run. For another client it is shown as an
// addition to a file, named by the configured path or else by MCPInstaller's own path for that
// client.
std::pair<QString, QString> MCPClientsSection::confirmation(Client client) const {
    const std::string entry = MCPInstaller::manualEntry(client, setup_.command);
    const std::string body = client == Client::claudeCode
                                 ? "将运行：\n" + entry
                                 : "将在 " + configPath(client).value_or(MCPInstaller::configPath(client)) + " 里加入：\n\n" + entry;
    return {qt("接入 " + MCPInstaller::title(client)), qt(body)};
}

void MCPClientsSection::ask(Client client) {
    QWidget* host = window();
    // Asking again replaces the earlier confirmation. Deletion waits for the event loop, so the
    // old overlay is not destroyed in the middle of a call.
    if (overlay_) overlay_->deleteLater();
    overlay_ = new SheetOverlay(host, SheetOverlay::Kind::alert);
    auto* card = new QWidget;
    card->setObjectName("mcp-confirmation");
    card->setFixedWidth(420);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    auto [title, body] = confirmation(client);
    stack->addWidget(text(title, 13, false, QFont::DemiBold, card));
    QLabel* message = text(body, 11, false, QFont::Normal, card);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(message);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(qt("取消"), card);
    cancel->setObjectName("mcp-confirm-cancel");
    auto* write = new QPushButton(qt("写入"), card);
    write->setObjectName("mcp-confirm-write");
    setProminent(write);
    row->addWidget(cancel);
    row->addWidget(write);
    stack->addLayout(row);
    // The lambda holds its own QPointer and not the member: it keeps meaning this overlay after a
    // later ask replaces overlay_, and it turns null once the overlay is destroyed.
    QPointer<SheetOverlay> overlay = overlay_;
    auto close = [overlay] {
        if (overlay) {
            overlay->dismissNow();
            // The clicked button sits inside this overlay, so an immediate delete would destroy it
            // while its signal is still being handled.
            overlay->deleteLater();
        }
    };
    connect(cancel, &QPushButton::clicked, card, close);
    connect(write, &QPushButton::clicked, this, [this, client, close] {
        close();
        install(client);
    });
    overlay_->setContent(card);
    overlay_->present();
}

// Null before the first ask and after the overlay has been deleted.
QWidget* MCPClientsSection::confirmationCard() const { return overlay_ ? overlay_->content() : nullptr; }

void MCPClientsSection::install(Client client) {
    MCPInstaller::ClaudeProgram claude;
    if (setup_.claude) {
        claude = *setup_.claude;
    } else {
        // With no program given, claude is searched for on PATH. If it isn't found, executable
        // keeps its default value and the install is still attempted, leaving the outcome to
        // MCPInstaller.
        const QString found = QStandardPaths::findExecutable("claude");
        if (!found.isEmpty()) claude.executable = found.toStdString();
        claude.environment = currentProcessEnvironment();
    }
    // A failure becomes the message text, so no exception from the installer escapes into Qt's
    // event handling. Execution then continues to refresh, which reads the statuses after a
    // failure as well as after a success.
    try {
        message_->setText(qt(MCPInstaller::install(client, configPath(client), setup_.command, setup_.hookSource, claude)));
    } catch (...) {
        message_->setText(qt(describe(std::current_exception())));
    }
    message_->show();
    refresh();
}

} // namespace tovak
