#include "Tovak/shell/views/MainWindow.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/views/SettingsSheet.h"
#include "Tovak/shell/views/ShortcutOverlay.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/window/views/TovakView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The root view's peers in this window: the toolbar's "打开仓库…" is the menu command's panel.
class ShellWindowPeers final : public WindowPeers {
public:
    ShellWindowPeers(TovakModel& model, QMenuBar* bar) : WindowPeers(model), bar_(bar) {}
    void openFolderPanel() override {
        for (QAction* top : bar_->actions())
            if (QMenu* menu = top->menu())
                for (QAction* a : menu->actions())
                    if (a->text() == text("打开仓库…") && a->isEnabled()) return a->trigger();
    }
    void beep() override { QApplication::beep(); }

private:
    QMenuBar* bar_;
};

} // namespace

MainWindow::MainWindow(TovakModel& model, std::function<void(MainWindow&)> buildMenus, QWidget* parent)
    : QMainWindow(parent), model_(model) {
    setObjectName("main");
    setWindowTitle("Tovak");
    resize(1440, 900);
    setMinimumSize(1080, 680);
    // The root view: toolbar, sheets and prompts around the main content (a status line until
    // the panes arrive). The settings sheet stays this window's own overlay.
    TovakViewParts parts;
    parts.mainContent = [this](QWidget* parent) -> QWidget* {
        placeholder_ = new QLabel(parent);
        placeholder_->setObjectName("main-placeholder");
        placeholder_->setAlignment(Qt::AlignCenter);
        return placeholder_;
    };
    parts.presentedElsewhere = {WindowSheet::settings};
    peers_ = std::make_unique<ShellWindowPeers>(model_, menuBar());
    setCentralWidget(new TovakView(model_, peers_.get(), std::move(parts), this));
    if (buildMenus) buildMenus(*this);

    settingsOverlay_ = new SheetOverlay(this);
    settingsOverlay_->setObjectName("settings-overlay");
    settingsOverlay_->setContent(new SettingsSheet(model_));
    settingsOverlay_->setDismissAction([this] { model_.settings.showSettings = false; });

    shortcutOverlay_ = new ShortcutOverlay(model_, this);

    observer_ = new ModelObserver(model_,
                                  {PropertyId::showSettings, PropertyId::showShortcuts, PropertyId::repositoryURL,
                                   PropertyId::projectReadStatus, PropertyId::gitStartupState, PropertyId::errorMessage},
                                  [this] { refresh(); }, this);
    refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::refresh() {
    if (model_.settings.showSettings) {
        if (!settingsOverlay_->isVisible()) settingsOverlay_->present();
    } else if (settingsOverlay_->isVisible()) {
        settingsOverlay_->dismissNow();
    }
    QString line;
    if (model_.project.gitStartupState->kind == GitStartupState::Kind::checking) line = text("正在检测 Git…");
    else if (const auto& status = model_.project.projectReadStatus.get()) line = QString::fromStdString(*status);
    else if (model_.project.repositoryURL->has_value()) line = QString::fromStdString(model_.projectName());
    else line = text("打开一个仓库开始");
    placeholder_->setText(line);
}

void MainWindow::showAlert(const QString& title, const QString& message, const QString& confirm,
                           std::function<void()> onConfirm, const QString& cancel) {
    auto* overlay = new SheetOverlay(this, SheetOverlay::Kind::alert);
    overlay->setObjectName("shell-alert");
    auto* card = new QWidget;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(title);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    stack->addWidget(heading);
    if (!message.isEmpty()) {
        auto* body = new QLabel(message);
        body->setWordWrap(true);
        body->setMaximumWidth(420);
        stack->addWidget(body);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto close = [overlay] {
        overlay->dismissNow();
        overlay->deleteLater();
    };
    if (!cancel.isEmpty()) {
        auto* no = new QPushButton(cancel);
        connect(no, &QPushButton::clicked, overlay, close);
        buttons->addWidget(no);
    }
    auto* yes = new QPushButton(confirm.isEmpty() ? text("好") : confirm);
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, overlay, [close, onConfirm] {
        close();
        if (onConfirm) onConfirm();
    });
    buttons->addWidget(yes);
    stack->addLayout(buttons);
    overlay->setContent(card);
    overlay->present();
}

void MainWindow::askToOpen(const OpenConfirmation& prompt, std::function<void()> onConfirm) {
    showAlert(QString::fromStdString(prompt.title), QString::fromStdString(prompt.message),
              QString::fromStdString(prompt.confirmTitle), std::move(onConfirm), QString::fromStdString(prompt.cancelTitle));
}

void MainWindow::recover(ProjectRecovery::Choice choice) { ProjectRecovery::choose(model_, choice, recoveryHooks_); }

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit shown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The model outlives the window; the tray icon reopens it.
    hide();
    event->ignore();
    emit closed();
}

} // namespace tovak
