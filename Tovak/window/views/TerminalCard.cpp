/*
 * Builds the terminal pane's card: a toolbar, a title that is either a tab strip or a count, a
 * body with one terminal or several columns, and a rename prompt. User actions go to the model or
 * to WindowPeers and do not change the title or body directly. The model's changes come back
 * through one observer to refresh, which hands the same columns to rebuildTitle and rebuildBody.
 * Each of these compares a signature string with the last one, so widgets are replaced only when
 * what they depend on has changed. The AI pane lies over the terminal and is placed by hand.
 */
#include "Tovak/window/views/TerminalCard.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/diff/views/SplitMenu.h"
#include "Tovak/terminal/views/TovakTerminalView.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/TerminalTitles.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The button is made without a parent and belongs to the toolbar once the row layout takes it. The
// help text is also its accessible name, as it shows only a symbol.
QToolButton* iconButton(const char* name, const char* symbol, const char* help) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setAutoRaise(true);
    setThemedIcon(b, QString::fromLatin1(symbol), ThemeToken::secondaryText, 14);
    b->setToolTip(text(help));
    b->setAccessibleName(text(help));
    return b;
}

// Escape in the rename prompt is its "取消".
class EscapeCloses final : public QObject {
public:
    EscapeCloses(QObject* parent, std::function<void()> cancel) : QObject(parent), cancel_(std::move(cancel)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Only the Escape press is swallowed, so it does not travel on to other handlers; every
        // other event passes through.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancel_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> cancel_;
};

} // namespace

// The returned function owns the emulator lookup. It answers null for a null session or one
// without an emulator, and rebuildBody then puts an empty widget in the terminal's place.
std::function<QWidget*(const TerminalSessionPointer&, QWidget*)> terminalViewFactory(
    std::function<TerminalEmulator*(const TerminalSessionBase&)> emulator) {
    return [emulator = std::move(emulator)](const TerminalSessionPointer& session, QWidget* parent) -> QWidget* {
        TerminalEmulator* e = session ? emulator(*session) : nullptr;
        if (!e) return nullptr;
        auto* view = new TovakTerminalView(*e, parent);
        view->setObjectName("terminal-view");
        return view;
    };
}

TerminalCard::TerminalCard(WindowPeers& peers, TerminalCardParts parts, QWidget* parent)
    : PaneCard(TovakPane::terminal, parts.tracker, parent), peers_(peers), parts_(std::move(parts)) {
    setObjectName("terminal-card");
    ensureWindowIcons();
    TovakModel& model = peers.model();
    // The callbacks hold the model by reference, so it has to outlive the card.
    onMaximize = [&model] { model.toggleMaximize(TovakPane::terminal); };
    onClose = [&model] { model.closePane(TovakPane::terminal); };
    // Without a shared tracker the card watches its own presses, so that a click still makes the
    // terminal the focused pane.
    if (!parts_.tracker) trackCardPresses(this, [&model] { model.setFocusedPane(TovakPane::terminal); });

    toolbar_ = new QWidget;
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    WindowPeers* p = &peers_;
    allTerminals_ = iconButton("terminal-all", "rectangle.stack", "全部终端（Ctrl+Alt+T）");
    allTerminals_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(allTerminals_, &QToolButton::clicked, this, [p] { p->model().settings.showAllTerminals = true; });
    // The shared split menu: disabled, saying why, while the pane cannot take another column.
    split_ = new SplitMenu([p](bool right) { p->splitTerminal(!right, std::nullopt); });
    split_->setObjectName("terminal-split");
    auto* explain = iconButton("terminal-explain", "text.bubble", "说人话：把终端里选中的内容讲明白");
    connect(explain, &QToolButton::clicked, this, [this] { assistOnSelection(AIAssistState::Mode::plain); });
    auto* translate = iconButton("terminal-translate", "character.bubble", "翻译终端里选中的内容（Ctrl+Meta+T）");
    connect(translate, &QToolButton::clicked, this, [this] { assistOnSelection(AIAssistState::Mode::translate); });
    auto* add = iconButton("terminal-new", "plus", "新建终端标签（Ctrl+Shift+`）");
    connect(add, &QToolButton::clicked, this, [p] { p->newTerminal(); });
    auto* reopen = iconButton("terminal-reopen", "arrow.counterclockwise", "重开这个终端（替换当前 shell）");
    connect(reopen, &QToolButton::clicked, this, [p] { p->reopenTerminal(); });
    for (QWidget* w : std::initializer_list<QWidget*>{allTerminals_, split_, explain, translate, add, reopen}) row->addWidget(w);
    setAccessory(toolbar_);

    body_ = new QWidget;
    auto* grid = new QGridLayout(body_);
    grid->setContentsMargins(0, 0, 0, 0);
    setContent(body_);

    // The rename prompt: answered by its buttons or Escape, never by a click beside it.
    rename_ = new SheetOverlay(this, SheetOverlay::Kind::alert);
    rename_->setObjectName("terminal-rename-prompt");
    auto* card = new QWidget;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(text("重命名终端标签"));
    heading->setFont(windowFont(this, 13, QFont::DemiBold));
    stack->addWidget(heading);
    stack->addWidget(new QLabel(text("留空则显示程序设置的标题。")));
    renameField_ = new QLineEdit;
    renameField_->setObjectName("terminal-rename-field");
    renameField_->setPlaceholderText(text("例如 agent、测试"));
    stack->addWidget(renameField_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(text("取消"));
    cancel->setObjectName("terminal-rename-cancel");
    auto* ok = new QPushButton(text("确定"));
    ok->setObjectName("terminal-rename-ok");
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    stack->addLayout(buttons);
    rename_->setContent(card);
    connect(cancel, &QPushButton::clicked, this, [this] { closeRename(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        // The id comes from renaming_, which closeRename clears, so the rename has to go first. An
        // empty field is passed on as an empty name.
        if (renaming_) peers_.renameTerminal(renaming_->id, renameField_->text().toStdString());
        closeRename();
    });
    // Return goes through the button's click, so both ways of confirming run the same code.
    connect(renameField_, &QLineEdit::returnPressed, ok, &QPushButton::click);
    rename_->installEventFilter(new EscapeCloses(rename_, [this] { closeRename(); }));
    // Key presses go to the focused field first, so it needs a filter of its own besides the
    // overlay's. Each filter is a child of the object it watches and goes away with it.
    renameField_->installEventFilter(new EscapeCloses(renameField_, [this] { closeRename(); }));

    // These are the properties the card follows. If refresh comes to depend on another one, it
    // must be added here, or the card will not update when it changes.
    observer_ = new ModelObserver(model,
                                  {PropertyId::terminalSession, PropertyId::terminalTabs, PropertyId::repositoryURL,
                                   PropertyId::terminalColumns, PropertyId::paneLayout, PropertyId::aiTabSelected,
                                   PropertyId::agentSessions, PropertyId::allTerminalCountOutsideProject,
                                   PropertyId::splitRoom, PropertyId::theme},
                                  [this] { refresh(); }, this);
    refresh();
}

QToolButton* TerminalCard::toolButton(const QString& objectName) const {
    return toolbar_->findChild<QToolButton*>(objectName);
}

std::string TerminalCard::titleOf(const TerminalSessionBase& s) const {
    // The supplied title function decides alone when there is one; the session's name and the
    // generic word are used only without it.
    if (parts_.displayTitle) return parts_.displayTitle(s);
    return s.name.empty() ? "终端" : s.name;
}

// Keeps the order of the tabs, because rebuildTitle pairs titles[i] with tabs[i].
std::vector<std::string> TerminalCard::tabTitles() const {
    std::vector<std::string> titles;
    for (const auto& s : peers_.model().settings.terminalTabs.get()) titles.push_back(titleOf(*s));
    return uniqueTerminalTitles(titles);
}

// Returned by value, so a project without stored columns gets a default without an entry being
// added to the model.
PaneColumns TerminalCard::columnsOfProject() const {
    const TovakModel& model = peers_.model();
    if (const OptionalText& url = model.project.repositoryURL) {
        auto it = model.settings.terminalColumns->find(*url);
        if (it != model.settings.terminalColumns->end()) return it->second;
    }
    // Made on the spot and never stored.
    return PaneColumns();
}

void TerminalCard::refresh() {
    PerfLog::shared().countBody("TerminalCard");
    TovakModel& model = peers_.model();
    const TerminalSessionPointer& session = model.settings.terminalSession;
    setInnerShown(session != nullptr);
    // With no session the inner part is hidden and the old title and body stay as they are.
    // rebuildBody relies on this return, since it reads session->id.
    if (!session) return;
    const PaneLayoutState& layout = model.settings.paneLayout;
    setFocused(layout.focused == TovakPane::terminal);
    setMaximized(layout.maximized == TovakPane::terminal);

    // The count is there only when the model has one. The accessible name is set in both branches,
    // so an old number is not read out after the count has gone.
    if (const OptionalCount& n = model.settings.allTerminalCountOutsideProject) {
        allTerminals_->setText(QString::number(*n));
        allTerminals_->setAccessibleName(text("全部终端，%1 个").arg(*n));
    } else {
        allTerminals_->setText({});
        allTerminals_->setAccessibleName(text("全部终端（Ctrl+Alt+T）"));
    }
    split_->setReason(peers_.splitBlocker(TovakPane::terminal));

    const PaneColumns columns = columnsOfProject();
    rebuildTitle(columns);
    rebuildBody(columns);
}

void TerminalCard::rebuildTitle(const PaneColumns& columns) {
    TovakModel& model = peers_.model();
    const auto& tabs = model.settings.terminalTabs.get();
    const bool ai = model.settings.aiTabSelected;
    bool unseen = false;
    for (const auto& a : model.settings.agentSessions.get())
        if (a && a->unseen) {
            unseen = true;
            break;
        }
    const std::vector<std::string> titles = tabTitles();
    // Describes all that the title shows. With one column, the terminal selected, unseen agent
    // output and two tabs of which the first is current, it reads like "1TU|a:x*|b:y". Anything
    // new that the title shows has to be part of it, or a change will not appear.
    std::string signature = std::to_string(columns.columns.size()) + (ai ? "A" : "T") + (unseen ? "U" : "");
    for (size_t i = 0; i < tabs.size(); ++i)
        signature += "|" + tabs[i]->id + ":" + titles[i] + (tabs[i] == model.settings.terminalSession.get() ? "*" : "");
    // An equal signature keeps the present tabs, so a refresh for some other property does not
    // replace them under the pointer.
    if (signature == titleSignature_ && title_) return;
    titleSignature_ = signature;

    // With two or more columns the title is only the number of terminals, and tabGroup_ is cleared
    // since there is no strip.
    if (columns.columns.size() >= 2) {
        auto* label = new QLabel(text("终端  ") + QString::number(tabs.size()) + text(" 个"));
        label->setObjectName("terminal-title");
        label->setFont(windowFont(this, 12, QFont::Medium));
        title_ = label;
        tabGroup_ = nullptr;
        setTabs(label);
        return;
    }
    auto* group = new PaneTabGroup;
    group->setObjectName("terminal-tabs");
    WindowPeers* p = &peers_;
    int current = -1;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const TerminalSessionPointer session = tabs[i];
        PaneTab* tab = group->addTab(qs(titles[i]));
        tab->setObjectName("terminal-tab");
        // On the AI tab the model still has a current session, but its tab must not look selected
        // as well.
        const bool selected = session == model.settings.terminalSession.get() && !ai;
        if (selected) current = int(i);
        connect(tab, &QAbstractButton::clicked, this, [p, id = session->id] { p->selectTerminal(id); });
        tab->setContextMenuPolicy(Qt::CustomContextMenu);
        // Fixed when the tab is made. It stays right because the number of columns is in the
        // signature, so a change makes new tabs.
        const bool canSplit = columns.columns.size() < PaneColumns::maximumColumns;
        connect(tab, &QWidget::customContextMenuRequested, this, [this, p, session, tab, canSplit](const QPoint& at) {
            QMenu menu;
            menu.addAction(text("重命名…"), this, [this, session] { openRename(session); });
            if (canSplit) {
                // The first argument true means the left side, which is why the toolbar's split
                // menu passes the opposite of its `right`.
                menu.addAction(text("在左边分栏"), this, [p, id = session->id] { p->splitTerminal(true, id); });
                menu.addAction(text("在右边分栏"), this, [p, id = session->id] { p->splitTerminal(false, id); });
            }
            menu.addSeparator();
            menu.addAction(text("关闭"), this, [p, id = session->id] { p->closeTerminal(id); });
            // The request gives a position within the tab, but the menu needs a screen position.
            // exec waits here until the menu closes, so the menu can live on the stack.
            menu.exec(tab->mapToGlobal(at));
        });
        tab->installEventFilter(this);
    }
    // The mark for unseen output shows only while another tab is selected.
    PaneTab* aiTab = group->addTab(unseen && !ai ? text("AI •") : text("AI"));
    aiTab->setObjectName("terminal-ai-tab");
    aiTab->setToolTip(unseen && !ai ? text("有还没看的输出") : QString());
    connect(aiTab, &QAbstractButton::clicked, this, [p] { p->openAgentTab(); });
    // The AI tab is added after the terminals, so its index equals their number: with three
    // terminals it is 3.
    if (ai) current = int(tabs.size());
    group->setCurrent(current);
    for (size_t i = 0; i < group->tabs().size(); ++i) group->tabs()[i]->setSelected(int(i) == current);
    title_ = group;
    tabGroup_ = group;
    setTabs(group);
}

void TerminalCard::rebuildBody(const PaneColumns& columns) {
    TovakModel& model = peers_.model();
    auto* grid = static_cast<QGridLayout*>(body_->layout());
    const TerminalSessionPointer& session = model.settings.terminalSession;
    const bool ai = model.settings.aiTabSelected;
    // One column is tied to its session, so choosing another terminal makes a new view. Several
    // columns share one constant value, so neither another session nor a third column replaces the
    // columns view here.
    const std::string signature = columns.columns.size() >= 2 ? "columns" : "one:" + session->id;
    if (signature != bodySignature_) {
        bodySignature_ = signature;
        for (QPointer<QWidget>* w : {&terminal_, &columns_}) {
            // Deletion waits for the event loop, because the refresh may have been started from
            // within the very view that is going. The pointer is cleared at once, so the code
            // below sees no old view.
            if (*w) (*w)->deleteLater();
            *w = nullptr;
        }
        shownSession_ = nullptr;
        if (columns.columns.size() >= 2) {
            columns_ = parts_.columnsView ? parts_.columnsView(columns, body_) : nullptr;
            // Covers both a missing factory and one that returned null, so there is a widget to
            // name and add to the grid.
            if (!columns_) columns_ = new EmptyStateView("rectangle.split.2x1", text("终端分栏"), {});
            columns_->setObjectName("terminal-columns");
            grid->addWidget(columns_, 0, 0);
        } else {
            // A new session makes a new view.
            shownSession_ = session;
            terminal_ = parts_.terminalView ? parts_.terminalView(session, body_) : nullptr;
            if (!terminal_) terminal_ = new QWidget;
            if (terminal_->objectName().isEmpty()) terminal_->setObjectName("terminal-view");
            grid->addWidget(terminal_, 0, 0);
        }
    }
    const bool oneColumn = columns.columns.size() < 2;
    // The AI pane exists only in the one-column layout. The test for agent_ keeps the present
    // pane, and its state, through later refreshes.
    if (oneColumn && ai && !agent_) {
        agent_ = parts_.agentPane ? parts_.agentPane(body_) : nullptr;
        if (!agent_) agent_ = new EmptyStateView("text.bubble", text("AI"), text("Agent 面板还没有接上。"));
        agent_->setObjectName("agent-pane");
        agent_->setAutoFillBackground(true);
        QPalette pal = agent_->palette();
        pal.setColor(QPalette::Window, themeEnvironment(this).color(ThemeToken::card));
        agent_->setPalette(pal);
        // Over the terminal, placed by the card (not the grid) so it can come in from the side:
        // it moves in from 8 points to the right while it fades in with the content spring (at
        // once under reduce motion), and leaves where it is with the quick ease-out.
        agent_->setParent(body_);
        // Hidden first, so that it does not flash at full strength before the fade. The follow
        // function is set before setShown so that the steps of the entrance can place the pane.
        agent_->hide();
        auto* fade = FadePresence::noFade(agent_, Motion::content());
        fade->setLeaving(Motion::quick());
        fade->setFollow([this](double) { placeAgent(); });
        fade->setShown(true);
        agent_->raise();
        placeAgent();
    } else if ((!ai || !oneColumn) && agent_) {
        // agent_ is emptied before the pane has finished leaving, so going back to the AI tab
        // meanwhile makes a new pane, and placeAgent no longer moves the old one.
        QWidget* leaving = std::exchange(agent_, nullptr);
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Looks among direct children only, so that a fade belonging to something inside the pane
        // is not taken for the pane's own.
        auto* fade = leaving->findChild<FadePresence*>(QString(), Qt::FindDirectChildrenOnly);
        if (fade) fade->setFollow({});
        if (fade) fade->setShown(false);
        // A pane without a fade, or one already hidden, has no end of animation to wait for and is
        // deleted now. Otherwise it is deleted when the animation finishes.
        if (!fade || leaving->isHidden()) leaving->deleteLater();
        else connect(&fade->animation(), &QAbstractAnimation::finished, leaving, &QObject::deleteLater);
    }
    if (terminal_) {
        // On the AI tab the terminal stays in place underneath and takes no clicks.
        terminal_->setAttribute(Qt::WA_TransparentForMouseEvents, ai);
        // Blocking the mouse does not stop the keyboard, so focus is taken away too; otherwise
        // typing would still reach the covered terminal.
        if (ai && terminal_->hasFocus()) terminal_->clearFocus();
    }
}

void TerminalCard::placeAgent() {
    if (!agent_) return;
    auto* fade = agent_->findChild<FadePresence*>(QString(), Qt::FindDirectChildrenOnly);
    const double shown = fade ? fade->opacity() : 1.0;
    // Moves the pane without narrowing it. The 0.5 rounds to whole points: an opacity of 0 gives
    // an offset of 8, 0.5 gives 4, and 1 gives 0.
    agent_->setGeometry(body_->rect().translated(int(8 * (1 - shown) + 0.5), 0));
}

bool TerminalCard::eventFilter(QObject* watched, QEvent* event) {
    // The pane is outside the grid, so no layout resizes it with the body. The event is not
    // consumed and goes on to the base class.
    if (watched == body_ && event->type() == QEvent::Resize) placeAgent();
    return PaneCard::eventFilter(watched, event);
}

// Looks for the selection in the terminal's view, which may be terminal_ itself or lie inside it.
// Only when there is no such view, as with several columns, is parts_.selectedText asked; a view
// without a selection is not followed by that second try. No text at all ends in a beep.
void TerminalCard::assistOnSelection(AIAssistState::Mode mode) {
    const TerminalSessionPointer& session = peers_.model().settings.terminalSession;
    std::optional<std::string> selected;
    if (session) {
        auto* view = qobject_cast<TovakTerminalView*>(terminal_.data());
        if (!view && terminal_) view = terminal_->findChild<TovakTerminalView*>();
        if (view) {
            if (view->hasSelection()) selected = view->selectedText().toStdString();
        } else if (parts_.selectedText) {
            selected = parts_.selectedText(*session);
        }
    }
    if (!selected || selected->empty()) {
        peers_.beep();
        return;
    }
    peers_.startAssist(mode, *selected, "终端选中内容");
}

void TerminalCard::openRename(const TerminalSessionPointer& session) {
    renaming_ = session;
    // Starts from the session's own name, not the title on the tab, which may come from
    // displayTitle or have been made unique.
    renameField_->setText(qs(session->name));
    rename_->present();
    renameField_->setFocus();
}

void TerminalCard::closeRename() {
    // Cleared whichever way the prompt closes, so a later confirmation cannot reach an old
    // session.
    renaming_ = nullptr;
    rename_->dismissNow();
}

void TerminalCard::resizeEvent(QResizeEvent* e) {
    PaneCard::resizeEvent(e);
    TovakModel& model = peers_.model();
    const bool room = paneHasSplitRoom(width());
    const SplitRoomMap& current = model.settings.splitRoom;
    auto it = current.find(TovakPane::terminal);
    // Writes only for a missing entry or a changed answer. The observer listens to splitRoom, so
    // writing on each resize step would refresh the card again and again while the window is
    // dragged.
    if (it == current.end() || it->second != room) model.settings.splitRoom.modify([&](SplitRoomMap& m) { m[TovakPane::terminal] = room; });
}

} // namespace tovak
