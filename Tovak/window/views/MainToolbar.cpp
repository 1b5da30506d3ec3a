/*
 * Builds one row of buttons, with a stretch on either side of the branch part, and wires them to
 * the window's peers and the model. A factory that is empty or returns null adds nothing to the
 * row. refresh() rebuilds the repository menu from repositoryEntries() and sets what is enabled;
 * it runs at the end of construction and again through the observer. Both it and placeUpdateItem()
 * use the buttons, so these must be created first.
 */
#include "Tovak/window/views/MainToolbar.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/BranchMenuButton.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QToolButton* toolButton(QWidget* owner, const char* name, const char* title, const char* symbol) {
    auto* b = new QToolButton(owner);
    b->setObjectName(name);
    b->setText(text(title));
    b->setAccessibleName(text(title));
    setThemedIcon(b, QString::fromLatin1(symbol));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

} // namespace

MainToolbar::MainToolbar(WindowPeers& peers, Slot remoteButton, Slot servicesButton, Slot updateItem, QWidget* parent)
    : SurfaceFrame(TovakSurfaceRole::header, 0, parent), peers_(peers), updateSlot_(std::move(updateItem)) {
    setObjectName("main-toolbar");
    ensureWindowIcons();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);

    repository_ = toolButton(this, "repository-menu", "仓库", "folder");
    repository_->setToolTip(text("打开仓库或文件、新建演示仓库、重新读取状态"));
    repository_->setPopupMode(QToolButton::InstantPopup);
    repository_->setMenu(new QMenu(repository_));
    setMenuArrowAfterTitle(repository_);
    row->addWidget(repository_);
    row->addStretch(1);

    branch_ = new BranchMenuButton(peers, this);
    row->addWidget(branch_);
    if (remoteButton)
        if (QWidget* remote = remoteButton(this)) row->addWidget(remote);
    row->addStretch(1);

    search_ = toolButton(this, "toolbar-search", "全文搜索", "magnifyingglass");
    search_->setToolTip(text("搜索项目文本（Ctrl+Shift+F）；快速打开文件用 Ctrl+P"));
    connect(search_, &QToolButton::clicked, this, [this] { peers_.openProjectSearch(); });
    row->addWidget(search_);
    if (servicesButton)
        if (QWidget* services = servicesButton(this)) row->addWidget(services);

    terminal_ = toolButton(this, "toolbar-terminal", "终端", "terminal");
    terminalAction_ = new QAction(text("终端"), this);
    terminalAction_->setObjectName("toolbar-terminal-action");
    terminalAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    // Window context lets the shortcut fire wherever the focus is in this window, not just in the
    // toolbar.
    terminalAction_->setShortcutContext(Qt::WindowShortcut);
    terminalAction_->setToolTip(text("显示或隐藏内嵌终端（Ctrl+`）"));
    terminal_->setDefaultAction(terminalAction_);
    // setDefaultAction() copies the action's icon to the button, and this action has none, so the
    // icon that toolButton() had set must be put back.
    setThemedIcon(terminal_, "terminal");
    addAction(terminalAction_);
    connect(terminalAction_, &QAction::triggered, this, [this] { peers_.toggleTerminal(); });
    row->addWidget(terminal_);

    activity_ = toolButton(this, "toolbar-activity", "操作记录", "list.bullet.rectangle");
    // This only sets the flag; pressing the button again does not clear it.
    connect(activity_, &QToolButton::clicked, this, [this] { peers_.model().project.showActivity = true; });
    row->addWidget(activity_);
    placeUpdateItem();

    observer_ = new ModelObserver(peers.model(), {PropertyId::busy, PropertyId::hasSnapshot}, [this] { refresh(); }, this);
    refresh();
}

// A factory that returns null leaves the place open, so a later call asks again; once an item is
// placed, further calls do nothing. The item goes in at the activity button's index, just before
// it. The explicit show() matters for a late item, since a child created under a visible parent
// starts hidden.
void MainToolbar::placeUpdateItem() {
    if (updateItem_ || !updateSlot_) return;
    updateItem_ = updateSlot_(this);
    if (!updateItem_) return;
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->insertWidget(row->indexOf(activity_), updateItem_);
    updateItem_->show();
}

// Opening a file is never disabled, while the other operations wait for `busy` to end. With a
// snapshot and `busy` set, only the file entry is enabled; idle without a snapshot, everything but
// the reload is. The callbacks refer to the peers and the model, which must outlive the menu.
std::vector<MenuEntry> MainToolbar::repositoryEntries() const {
    TovakModel& model = peers_.model();
    const bool busy = model.project.busy;
    const bool snapshot = model.project.hasSnapshot;
    WindowPeers* p = &peers_;
    MenuEntry open = MenuEntry::button("打开仓库…（Ctrl+O）", [p] { p->openFolderPanel(); });
    open.enabled = !busy;
    MenuEntry file = MenuEntry::button("打开文件…（Ctrl+Alt+O）", [p] { p->openFilePanel(); });
    MenuEntry demo = MenuEntry::button("创建演示仓库", [&model] { model.createDemoProject(); });
    demo.enabled = !busy;
    MenuEntry reload = MenuEntry::button("重新读取状态（Ctrl+R）", [&model] { model.reloadStatus(); });
    reload.enabled = snapshot && !busy;
    return {open, file, demo, MenuEntry::divider(), reload};
}

// The menu is filled anew because the entries fix their enabled state when they are made. The
// terminal needs a snapshot but, unlike the search, stays available while busy; its button follows
// the action.
void MainToolbar::refresh() {
    TovakModel& model = peers_.model();
    const bool busy = model.project.busy;
    const bool snapshot = model.project.hasSnapshot;
    fillMenu(repository_->menu(), repositoryEntries());
    search_->setEnabled(snapshot && !busy);
    terminalAction_->setEnabled(snapshot);
}

} // namespace tovak
