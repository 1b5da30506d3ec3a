/*
 * Builds the menu bar and keeps its items in step with the model. The constructor describes each
 * entry as an Item, whose closures read the model or a hook when asked, and add() turns it into a
 * QAction. A ModelObserver calls refresh() when one of the listed properties changes, and that
 * works out title, visibility and enabled state again. A trigger checks the enabled condition once
 * more before it acts. The theme submenu stands apart: ThemeMenuItems fills it, and refresh() does
 * not touch it.
 */
#include "Tovak/shell/views/TovakCommands.h"

#include "Tovak/changes/ReviewCommentSend.h"
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/layout/ModelPalette.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/shell/views/IdeaHotKeyRecorder.h"
#include "Tovak/shell/views/ModelThemeSettings.h"
#include "Tovak/theme/views/ThemeMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tovak {

// What refresh() and the trigger work from. Empty functions carry meaning, so an item must leave
// out what it lacks and not pass a stub: an action that does nothing would still show as enabled.
struct TovakCommands::Item {
    QString title;
    QKeySequence shortcut;
    std::function<bool()> enabled;   // empty: always (or never, without an action)
    std::function<void()> action;    // empty: the area is not built yet, so the item stays disabled
    // empty: `title` stays
    std::function<QString()> dynamicTitle;
    std::function<bool()> visible;   // empty: always there
    bool note = false;               // an inert line
};

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The first 40 characters (code points) of a label.
QString prefix40(const std::string& label) {
    // Counted in code points, so that a character taking two UTF-16 units is not cut in half: a
    // label of 41 gives its first 40, one of 40 comes back whole.
    QString all = QString::fromStdString(label);
    auto ucs = all.toUcs4();
    if (ucs.size() <= 40) return all;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), 40);
}

} // namespace

// The menu bar is the parent and deletes this object. The closures keep a pointer to the model, so
// the model has to outlive the bar.
TovakCommands::TovakCommands(TovakModel& model, QMenuBar* bar, Hooks hooks)
    : QObject(bar), model_(model), hooks_(std::move(hooks)), themeSettings_(std::make_unique<ModelThemeSettings>(model)) {
    TovakModel* m = &model_;
    // Conditions shared by many items, read from the model at each call: S holds while there is a
    // snapshot, B while the model is busy.
    auto S = [m] { return m->project.hasSnapshot.get(); };
    auto B = [m] { return m->project.busy.get(); };
    // Gives an action that sets the property to true. It keeps a reference, so the property must
    // live as long as the menu.
    auto flag = [](Property<bool>& property) { return [&property] { property = true; }; };
    using K = QKeySequence;

    QMenu* app = bar->addMenu(text("Tovak"));
    add(app, {text("检查更新…"), {}, [this] { return bool(hooks_.checkForUpdates); },
              [this] { if (hooks_.checkForUpdates) hooks_.checkForUpdates(); }});
    app->addSeparator();
    add(app, {text("设置…"), K(Qt::CTRL | Qt::Key_Comma), {}, flag(m->settings.showSettings)});
    app->addSeparator();
    add(app, {text("退出 Tovak"), K(Qt::CTRL | Qt::Key_Q), {}, [this] { if (hooks_.quit) hooks_.quit(); }});

    QMenu* file = bar->addMenu(text("文件"));
    add(file, {text("打开仓库…"), K(Qt::CTRL | Qt::Key_O), [B] { return !B(); },
               [this] { if (hooks_.openFolderPanel) hooks_.openFolderPanel(); }});
    add(file, {text("打开文件…"), K(Qt::CTRL | Qt::ALT | Qt::Key_O), [this] { return bool(hooks_.openFilePanel); },
               [this] { if (hooks_.openFilePanel) hooks_.openFilePanel(); }});
    // The action calls the hook unchecked. That holds because the item is hidden while the hook is
    // empty and has no shortcut that could reach it.
    add(file, {text("安装终端命令…"), {}, {}, [this] { hooks_.installTerminalCommand(); }, {},
               [this] { return bool(hooks_.installTerminalCommand); }});
    add(file, {text("创建演示仓库"), {}, [B] { return !B(); }, [m] { m->createDemoProject(); }});
    add(file, {text("重新读取状态"), K(Qt::CTRL | Qt::Key_R), [S, B] { return S() && !B(); }, [m] { m->reloadStatus(); }});
    file->addSeparator();
    add(file, {text("准备提交…"), K(Qt::CTRL | Qt::Key_Return), [S, B] { return S() && !B(); },
               [m] {
                   // One item, two steps: the first use opens the composer, the next one commits.
                   // The title reads the same flag, so it names the step that comes next.
                   if (m->commit.showCommitComposer) m->commitChanges();
                   else m->commit.showCommitComposer = true;
               },
               [m] { return m->commit.showCommitComposer ? text("提交暂存区") : text("准备提交…"); }});

    QMenu* edit = bar->addMenu(text("编辑"));
    // The label serves as both condition and title: without one the item is disabled and keeps its
    // plain title. Redo below works the same way with its own label.
    add(edit, {text("撤销 Git 操作"), K(Qt::CTRL | Qt::ALT | Qt::Key_Z),
               [m, S, B] { return S() && !B() && m->review.undoLabel->has_value(); },
               [m] { review::undoOrRedo(*m, true); },
               [m] { return m->review.undoLabel->has_value() ? text("撤销 Git：") + prefix40(*m->review.undoLabel.get()) : text("撤销 Git 操作"); }});
    add(edit, {text("重做 Git 操作"), K(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Z),
               [m, S, B] { return S() && !B() && m->review.redoLabel->has_value(); },
               [m] { review::undoOrRedo(*m, false); },
               [m] { return m->review.redoLabel->has_value() ? text("重做 Git：") + prefix40(*m->review.redoLabel.get()) : text("重做 Git 操作"); }});

    QMenu* find = bar->addMenu(text("查找"));
    add(find, {text("万能搜索…"), K(Qt::CTRL | Qt::Key_K), {}, [m] { ModelPalette::of(*m).openCommandPalette(); }});
    add(find, {text("问 AI…"), K(Qt::CTRL | Qt::Key_L), S, [m] { ModelPalette::of(*m).askAIAboutCurrent(); }});
    // Asked at each refresh, so the titles follow a change of agent; without the hook the plain
    // word stands in.
    auto agent = [this] { return hooks_.agentTitle ? QString::fromStdString(hooks_.agentTitle()) : text("agent"); };
    // The empty action keeps this item disabled even when S holds; only its title changes.
    add(find, {text("交给 agent"), K(Qt::CTRL | Qt::Key_J), S, {}, [agent] { return text("交给 ") + agent(); }});
    // The hook is tested while the menu is built, not inside the action, because refresh() judges
    // by whether an action exists.
    add(find, {text("打开 agent 会话"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_J), S,
               hooks_.openAgentTab ? std::function<void()>([this, m] {
                   hooks_.openAgentTab();
                   // A counter and not a flag: each use gives a new value, so a repeated request
                   // for the focus is a change too.
                   m->settings.agentComposerFocus = m->settings.agentComposerFocus.get() + 1;
               })
                                   : std::function<void()>(),
               [agent] { return text("打开 ") + agent() + text(" 会话"); }});
    add(find, {text("说人话（终端选中内容）"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_L), {}, {}});
    add(find, {text("翻译选中内容"), K(Qt::CTRL | Qt::META | Qt::Key_T), {}, {}});
    add(find, {text("只看 AI 最近一轮的改动"), {},
               [m, S] { return S() && ModelPalette::of(*m).latestAgentTurnID().has_value(); },
               [m] {
                   // Looked up again, since the latest turn may have changed after the last
                   // refresh. The filter is set before the content switches, so the list opens
                   // already filtered.
                   m->review.turnFilter = ModelPalette::of(*m).latestAgentTurnID();
                   m->showContent(TovakContent::allChanges);
               }});
    add(find, {text("待办"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_T), S, [m] { m->toggleTasks(); }});
    add(find, {text("项目总览"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_O), {}, flag(m->settings.showOverview)});
    add(find, {text("这份文档的演变史"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Y), [m] { return m->isEditingMarkdown(); },
               flag(m->settings.showDocHistory)});
    add(find, {text("这个文件的提交历史"), {}, S, {}});
    add(find, {text("随手记…"), {}, {}, {}, [m] {
                   return text("随手记…（") + hotKeyDisplayText(m->settings.ideaHotKey.get()) + text("）");
               }});
    find->addSeparator();
    add(find, {text("快速打开文件…"), K(Qt::CTRL | Qt::Key_P), [S, B] { return S() && !B(); }, flag(m->settings.showQuickOpen)});
    add(find, {text("项目全文搜索…"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [S, B] { return S() && !B(); },
               flag(m->settings.showProjectSearch)});

    QMenu* panes = bar->addMenu(text("面板"));
    const std::pair<TovakPane, const char*> focus[] = {
        {TovakPane::changes, "文件与改动"}, {TovakPane::editor, "编辑器"}, {TovakPane::terminal, "终端"}};
    // The keys follow the table's order: changes gets Ctrl+1, editor Ctrl+2, terminal Ctrl+3. A
    // pane inserted in between shifts the keys after it.
    int digit = 0;
    for (const auto& [pane, name] : focus) {
        // A plain copy for the lambda, since C++17 does not let it capture a structured binding.
        TovakPane target = pane;
        add(panes, {text("聚焦") + text(name), K(Qt::CTRL | (Qt::Key_1 + digit++)), S, [m, target] { m->focusPane(target); }});
    }
    add(panes, {text("文件树"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_E), S, [m] { m->showSideTab(SideTab::files); }});
    add(panes, {text("Git 改动"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_G), S, [m] { m->showSideTab(SideTab::changes); }});
    panes->addSeparator();
    add(panes, {text("最大化当前面板"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), S, [m] { m->toggleMaximize(); },
                [m] { return m->settings.paneLayout->maximized ? text("还原面板布局") : text("最大化当前面板"); }});
    add(panes, {text("收起当前面板"), K(Qt::CTRL | Qt::ALT | Qt::Key_W), S, [m] { m->closePane(); }});
    panes->addSeparator();
    add(panes, {text("发送审查评论到终端"), K(Qt::CTRL | Qt::ALT | Qt::Key_Return),
                [m, S] { return S() && !m->review.reviewComments->empty(); },
                [m] { changes::sendReviewCommentsToTerminal(*m); }});
    add(panes, {text("查看调用关系"), K(Qt::CTRL | Qt::ALT | Qt::Key_H), S, {}});
    add(panes, {text("发送编辑器选中的行到终端"), K(Qt::CTRL | Qt::ALT | Qt::Key_L),
                [m, S] { return S() && m->settings.editorWorkspace.get() != nullptr; },
                [m] { m->peers().sendEditorSelectionToTerminal(*m, std::nullopt); }});
    panes->addSeparator();
    add(panes, {text("新建终端标签"), K(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft),
                [this, S] { return S() && bool(hooks_.newTerminalTab); },
                [this] { if (hooks_.newTerminalTab) hooks_.newTerminalTab(); }});
    panes->addSeparator();
    add(panes, {text("向右拆分当前面板"), K(Qt::CTRL | Qt::Key_Backslash), S, [m] { splitFocusedPane(*m, true); }});
    add(panes, {text("向左拆分当前面板"), K(Qt::CTRL | Qt::ALT | Qt::Key_Backslash), S, [m] { splitFocusedPane(*m, false); }});
    panes->addSeparator();
    add(panes, {text("快捷键一览（按住 Ctrl 也能看）"), K(Qt::CTRL | Qt::Key_Slash), {}, [m] {
                    // Toggles between pinned and hidden; from any state other than pinned it goes
                    // to pinned.
                    m->settings.showShortcuts = m->settings.showShortcuts.get() == ShortcutSheetState::pinned
                                                    ? ShortcutSheetState::hidden
                                                    : ShortcutSheetState::pinned;
                }});

    QMenu* terminals = bar->addMenu(text("终端"));
    add(terminals, {text("全部终端…"), K(Qt::CTRL | Qt::ALT | Qt::Key_T), {}, flag(m->settings.showAllTerminals)});
    terminals->addSeparator();
    // refresh() works out the title even while the item is hidden, so the notice may be absent
    // then, and value_or gives an empty text for it.
    add(terminals, {text("后台终端不可用："), {}, {}, {},
                    [m] { return text("后台终端不可用：") + QString::fromStdString(m->settings.terminalServiceNotice->value_or("")); },
                    [m] { return m->settings.terminalServiceNotice->has_value(); }, true});
    add(terminals, {text("后台终端和 Tovak 在同一组：在程序坞里选「退出后台运行」会结束终端"), {}, {}, {}, {},
                    [m] { return m->settings.terminalServiceSharesCoalition.get(); }, true});
    // With 3 orphans the line starts with "3"; with 0 it is hidden. The fixed title only stands
    // until the first refresh.
    add(terminals, {text("个后台终端不属于任何已打开的项目"), {}, {}, {},
                    [m] { return QString::number(m->settings.orphanTerminalCount.get()) + text(" 个后台终端不属于任何已打开的项目"); },
                    [m] { return m->settings.orphanTerminalCount.get() >= 1; }, true});
    // Without the hook this returns an empty function, so that the item is disabled. The flag goes
    // through to the hook: true for the orphans alone, false for all background terminals.
    auto endTerminals = [this](bool orphansOnly) -> std::function<void()> {
        if (!hooks_.endBackgroundTerminals) return {};
        return [this, orphansOnly] { hooks_.endBackgroundTerminals(orphansOnly); };
    };
    // Shown only while the model reports an incompatible service; as above, a missing hook gives
    // an empty action.
    add(terminals, {text("重启后台终端服务…"), {}, {},
                    hooks_.restartTerminalService ? std::function<void()>([this] { hooks_.restartTerminalService(); })
                                                  : std::function<void()>(),
                    {}, [m] { return m->settings.incompatibleTerminalService->has_value(); }});
    add(terminals, {text("结束这些后台终端…"), {}, {}, endTerminals(true), {},
                    [m] { return m->settings.orphanTerminalCount.get() >= 1; }});
    add(terminals, {text("结束所有后台终端…"), {}, {}, endTerminals(false)});

    QMenu* display = bar->addMenu(text("编辑显示"));
    add(display, {text("回到上一个位置"), K(Qt::CTRL | Qt::Key_BracketLeft), {}, {}});
    add(display, {text("前往下一个位置"), K(Qt::CTRL | Qt::Key_BracketRight), {}, {}});
    display->addSeparator();
    // Needs the editor to be the content shown, besides an open Markdown document and a model that
    // is not busy.
    add(display, {text("Markdown 阅读 / 编辑"), K(Qt::ALT | Qt::SHIFT | Qt::Key_M),
                  [m, B] { return m->isEditingMarkdown() && m->changes.content.get() == TovakContent::editor && !B(); },
                  [m] { m->toggleMarkdownReading(); }});
    display->addSeparator();
    QMenu* themes = display->addMenu(text("配色主题"));
    themes->setObjectName("theme-menu");
    ThemeMenuItems::attach(themes, *themeSettings_);
    display->addSeparator();
    add(display, {text("接入 agent…"), {}, S, flag(m->settings.showHooksSetup)});
    add(display, {text("记住了什么…"), {}, S, flag(m->review.showMemory)});

    // The list has to name the properties the items' closures depend on. An item that reads one
    // missing here would keep its old title and state until some other property changes.
    observer_ = new ModelObserver(model_,
                                  {PropertyId::hasSnapshot, PropertyId::busy, PropertyId::aiBatches, PropertyId::showCommitComposer,
                                   PropertyId::undoLabel, PropertyId::redoLabel, PropertyId::reviewComments, PropertyId::editorChrome,
                                   PropertyId::content, PropertyId::editorWorkspace, PropertyId::paneLayout,
                                   PropertyId::ideaHotKey, PropertyId::terminalServiceNotice,
                                   PropertyId::terminalServiceSharesCoalition, PropertyId::orphanTerminalCount,
                                   PropertyId::incompatibleTerminalService, PropertyId::aiSettings,
                                   PropertyId::agentSession},
                                  [this] { refresh(); }, this);
    // Until this first pass the actions have their fixed titles and are visible and enabled, even
    // those without an action.
    refresh();
}

// Defined here, where ModelThemeSettings is a complete type, as its owning pointer needs for
// deleting it.
TovakCommands::~TovakCommands() = default;

// Creates the action and keeps it with its item for refresh(). An item without an action gets no
// connection and is disabled by refresh().
QAction* TovakCommands::add(QMenu* menu, Item item) {
    auto shared = std::make_shared<Item>(std::move(item));
    auto* action = menu->addAction(shared->title);
    action->setShortcut(shared->shortcut);
    // Window-wide: the keys work wherever the focus is in the main window.
    action->setShortcutContext(Qt::WindowShortcut);
    if (shared->action) {
        std::weak_ptr<Item> weak = shared;
        // items_ owns the item; the weak pointer keeps the connection from extending its life and
        // makes a late trigger do nothing.
        connect(action, &QAction::triggered, this, [weak] {
            auto it = weak.lock();
            // The enabled state on the action is only as fresh as the last refresh, so the
            // condition is asked again at the moment of use.
            if (it && (!it->enabled || it->enabled())) it->action();
        });
    }
    items_.emplace_back(action, shared);
    return action;
}

// Runs through all items on each change, so the closures should stay cheap and must not change an
// observed property, which would call this again.
void TovakCommands::refresh() {
    for (auto& [action, item] : items_) {
        if (item->dynamicTitle) action->setText(item->dynamicTitle());
        action->setVisible(!item->visible || item->visible());
        // A note is disabled whatever else it has, and so is an item without an action; the item's
        // own condition is asked last. For example, an item with S and no action stays disabled
        // with a snapshot open.
        action->setEnabled(!item->note && item->action && (!item->enabled || item->enabled()));
    }
}

// Compares the text shown now, not the item's fixed title: while the composer is open, "提交暂存区" is
// found and "准备提交…" is not. The first match in menu order wins, and null means there is none.
QAction* TovakCommands::find(const QString& title) const {
    for (const auto& [action, item] : items_)
        if (action->text() == title) return action;
    return nullptr;
}

} // namespace tovak
