/*
 * Builds the main window around one model and keeps its overlays in step with the model's flags.
 * The constructor completes the callbacks in the areas, moves them into the peers, builds the card
 * factory on those, and hands the root view a set of factories for its parts. Opening and closing
 * the settings goes through the model: a dismissal only clears the flag, and the observer's
 * refresh then hides the overlay. Alerts are overlays made per call that answer through a
 * callback. Closing hides the window, so the views and their state remain for the next
 * bringForward.
 */
#include "Tovak/shell/views/MainWindow.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/views/SettingsSheet.h"
#include "Tovak/shell/views/ShortcutOverlay.h"
#include "Tovak/shell/views/StartupEnvironmentView.h"
#include "Tovak/shell/views/UpdateViews.h"
#include "Tovak/shell/AppUpdater.h"
#include "Tovak/window/views/MainToolbar.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/agents/views/HooksSetupSheet.h"
#include "Tovak/gitflows/views/PullSheet.h"
#include "Tovak/gitflows/views/RefPrompts.h"
#include "Tovak/gitflows/views/RemoteToolbarButton.h"
#include "Tovak/gitflows/views/RemotesSheet.h"
#include "Tovak/gitflows/views/StashSheet.h"
#include "Tovak/layout/views/CommandPaletteSheet.h"
#include "Tovak/shell/views/WindowCards.h"
#include "Tovak/terminal/views/AllTerminalsSheet.h"
#include "Tovak/theme/views/CompanionMark.h"
#include "Tovak/window/views/TovakMain.h"
#include "Tovak/window/views/TovakStatusBar.h"
#include "Tovak/window/views/TovakView.h"
#include "Tovak/window/views/WorktreesSheet.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// The order matters: the missing callbacks are filled in before the areas move into the peers, and
// the peers exist before the cards and the view that use them.
MainWindow::MainWindow(TovakModel& model, std::function<void(MainWindow&)> buildMenus, ShellWindowPeers::Areas areas,
                       QWidget* parent)
    : QMainWindow(parent), model_(model) {
    setObjectName("main");
    setWindowTitle("Tovak");
    resize(1440, 900);
    setMinimumSize(1080, 680);
    // Without a panel of the program's own, the toolbar's "打开仓库…" is the menu command's.
    if (!areas.openFolderPanel)
        areas.openFolderPanel = [this] {
            // The search runs at the time of the call, since the menus are built only further
            // down. It looks one level deep, at the direct actions of each top menu, and triggers
            // the first enabled one with this text; with no match nothing happens.
            for (QAction* top : menuBar()->actions())
                if (QMenu* menu = top->menu())
                    for (QAction* a : menu->actions())
                        if (a->text() == text("打开仓库…") && a->isEnabled()) return a->trigger();
        };
    // Goes through this window's recover, which reads the hooks when a choice is made, so hooks
    // set after construction still count.
    if (!areas.recover) areas.recover = [this](ProjectRecovery::Choice choice) { recover(choice); };
    StartupEnvironmentView::Actions startupActions;
    startupActions.recheck = areas.recheckGit;
    startupActions.openFile = areas.openFilePanel;
    startupActions.openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    // These pointers are copied out now because the areas are moved from a few lines below.
    TerminalModel* terminals = areas.terminals;
    AgentConversations* conversations = areas.conversations;
    AgentTurnsModel* turns = areas.turns;
    peers_ = std::make_unique<ShellWindowPeers>(model_, std::move(areas));
    // The cards refer to the peers. The members are declared in that order too, so the cards are
    // destroyed first.
    cards_ = std::make_unique<WindowCards>(*peers_, conversations, turns);

    // The root view: toolbar, sheets and prompts around the window's frame. The settings sheet
    // stays this window's own overlay.
    TovakViewParts parts;
    parts.mainContent = [this](QWidget* parent) -> QWidget* { return new TovakMain(model_, *peers_, *cards_, parent); };
    parts.statusBar = [this](QWidget* parent) -> QWidget* {
        return new TovakStatusBar(model_, *peers_, cards_.get(), parent);
    };
    parts.startupView = [this, startupActions](QWidget* parent) -> QWidget* {
        return new StartupEnvironmentView(model_, startupActions, parent);
    };
    parts.remoteButton = [this](QWidget* parent) -> QWidget* { return new RemoteToolbarButton(model_, parent); };
    parts.updateItem = [this](QWidget* parent) -> QWidget* {
        // Without an updater, or with one that cannot update, there is no item. A made item is
        // remembered in updateItem_, which is what setUpdater looks at to tell that its work is
        // done.
        if (!updater_ || !updater_->canUpdate()) return nullptr;
        return updateItem_ = new UpdateStatusItem(*updater_, parent);
    };
    parts.attachRefPrompts = [this](QWidget* view) { new RefPrompts(model_, view); };
    parts.sheetContent = [this, terminals](WindowSheet sheet, QWidget* parent) -> QWidget* {
        switch (sheet) {
        case WindowSheet::pull: return new PullSheet(model_, parent);
        case WindowSheet::stashes: return new StashSheet(model_, parent);
        case WindowSheet::remotes: return new RemotesSheet(model_, parent);
        case WindowSheet::palette: return new CommandPaletteSheet(model_, parent);
        case WindowSheet::hooksSetup: return new HooksSetupSheet(model_, {}, parent);
        case WindowSheet::allTerminals:
            // Without a terminal area this sheet has no content, the same null answer as for the
            // kinds not listed here.
            return terminals ? new AllTerminalsSheet(model_, *terminals, {}, parent) : nullptr;
        case WindowSheet::worktrees: {
            // The sheet closes by clearing the model's flag; it does not remove itself. The timer
            // below has the sheet as its context, so it is dropped if the sheet is deleted first.
            auto* sheet = new WorktreesSheet(model_, *peers_, [this] { model_.flows.showWorktrees = false; }, parent);
            // The forced read of every worktree starts once the sheet is on screen.
            QTimer::singleShot(0, sheet, [sheet] { sheet->appeared(); });
            return sheet;
        }
        default: return nullptr;
        }
    };
    // Settings has no case in the switch above; it is named here because the overlay made below
    // presents it.
    parts.presentedElsewhere = {WindowSheet::settings};
    view_ = new TovakView(model_, peers_.get(), std::move(parts), this);
    setCentralWidget(view_);
    // The peers and the root view are ready for the menu builder, but settingsOverlay() and
    // shortcutOverlay() still return null during this call. An action that needs them has to ask
    // when it is triggered.
    if (buildMenus) buildMenus(*this);

    settingsOverlay_ = new SheetOverlay(this);
    settingsOverlay_->setObjectName("settings-overlay");
    settingsOverlay_->setContent(new SettingsSheet(model_));
    settingsOverlay_->setDismissAction([this] { model_.settings.showSettings = false; });

    shortcutOverlay_ = new ShortcutOverlay(model_, this);

    observer_ = new ModelObserver(model_, {PropertyId::showSettings, PropertyId::companionMotion}, [this] { refresh(); },
                                  this);
    // Applies the flags as they stand now; the observer is there for later changes.
    refresh();
}

// Does nothing once an item exists. The updater is kept by pointer and must outlive its use by the
// window. It is stored before the toolbar is asked, because the item factory reads it.
void MainWindow::setUpdater(AppUpdater& updater) {
    if (updateItem_) return;
    updater_ = &updater;
    if (MainToolbar* toolbar = view_->toolbar()) toolbar->placeUpdateItem();
}

// Left to the QMainWindow base, the central widget would be deleted only after peers_ and cards_
// are gone, so it is taken out and deleted while they still live.
MainWindow::~MainWindow() {
    // The views hold the peers and the cards factory: they go first.
    delete takeCentralWidget();
}

void MainWindow::refresh() {
    if (model_.settings.showSettings) {
        // The visibility tests keep a change of companionMotion, which also lands here, from
        // presenting or dismissing the settings a second time.
        if (!settingsOverlay_->isVisible()) settingsOverlay_->present();
    } else if (settingsOverlay_->isVisible()) {
        settingsOverlay_->dismissNow();
    }
    CompanionMark::setMotionAllowed(model_.settings.companionMotion);
}

// Returns at once; the answer comes later through onConfirm. An empty message leaves out the body,
// an empty confirm title becomes "好", and an empty cancel title leaves out the second button. Each
// call makes its own overlay, which its buttons dispose of.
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
    // Deletion is deferred because this runs inside the clicked signal of a button that belongs to
    // the overlay.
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
    // The alert is dismissed before the callback runs, so a callback that shows another alert does
    // not find this one still up.
    connect(yes, &QPushButton::clicked, overlay, [close, onConfirm] {
        close();
        if (onConfirm) onConfirm();
    });
    buttons->addWidget(yes);
    stack->addLayout(buttons);
    overlay->setContent(card);
    overlay->present();
}

// A refusal is not reported: the cancel button only closes the alert and onConfirm is never
// called.
void MainWindow::askToOpen(const OpenConfirmation& prompt, std::function<void()> onConfirm) {
    showAlert(QString::fromStdString(prompt.title), QString::fromStdString(prompt.message),
              QString::fromStdString(prompt.confirmTitle), std::move(onConfirm), QString::fromStdString(prompt.cancelTitle));
}

void MainWindow::recover(ProjectRecovery::Choice choice) { ProjectRecovery::choose(model_, choice, recoveryHooks_); }

// Covers a minimized window and one hidden by closeEvent; raising and activating then bring it to
// the front if it was already on screen.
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

// Ignoring the event keeps Qt from going on with the close. The closed signal therefore means
// hidden, and it can be sent many times in the life of one window.
void MainWindow::closeEvent(QCloseEvent* event) {
    // The model outlives the window; the tray icon reopens it.
    hide();
    event->ignore();
    emit closed();
}

} // namespace tovak
