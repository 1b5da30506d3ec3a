/*
 * Turns the model's terminal columns into widgets. A refresh presents the columns to the stack,
 * makes a view for a column that has none and calls apply on it with the column's position. Each
 * apply works out the tab data from the model, rebuilds the tab buttons from it and then brings
 * the content layers into line, so tabs_ and the tab widgets share their indexes. Terminal panes
 * and the agent pane are made when first needed and kept for later, and what the user does goes
 * out through the host.
 */
#include "Tovak/diff/views/TerminalColumnsView.h"

#include "Tovak/diff/views/PaneColumnsStack.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/Surfaces.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The content area: every layer fills it; the agent pane lies over the terminal.
class LayeredArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Layers follow the area only when it is resized, so a pane added in between has to be given
    // its geometry by whoever adds it.
    void resizeEvent(QResizeEvent*) override {
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child)) w->setGeometry(rect());
    }
};

} // namespace

// The widgets of one column. The tab widgets are replaced on every apply, while the panes in
// terminals last until their session leaves the column. agent stays null until the agent tab is
// first selected here.
class TerminalColumnView::Parts {
public:
    ColumnChrome chrome;
    QWidget* tabRow = nullptr;
    QHBoxLayout* tabLayout = nullptr;
    std::vector<PaneTab*> tabWidgets;
    LayeredArea* content = nullptr;
    std::map<std::string, QWidget*> terminals;  // by session id
    QWidget* agent = nullptr;
};

TerminalColumnView::TerminalColumnView(TovakModel& model, TerminalColumnsHost& host, QWidget* parent)
    : QWidget(parent), model_(model), host_(host), parts_(new Parts) {
    setObjectName(QStringLiteral("terminal-column"));
    ColumnChrome& chrome = parts_->chrome = ColumnChrome::begin(this, 0);
    auto* strip = new QScrollArea(chrome.header);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    // The strip shows the header's surface through it.
    strip->setAutoFillBackground(false);
    strip->viewport()->setAutoFillBackground(false);
    parts_->tabRow = new QWidget(strip);
    parts_->tabLayout = new QHBoxLayout(parts_->tabRow);
    parts_->tabLayout->setContentsMargins(6, 0, 0, 0);
    parts_->tabLayout->setSpacing(2);
    strip->setWidget(parts_->tabRow);
    parts_->tabRow->setAutoFillBackground(false);  // setWidget turns it on
    chrome.row->addWidget(strip, 1);
    parts_->content = new LayeredArea;
    // The id is read when the button is clicked, so it is the one from the latest apply.
    chrome.finish(this, parts_->content, QStringLiteral("terminal-column-close"), QStringLiteral("关闭这一栏：终端并入旁边一栏，不会结束"),
                  [this] { host_.closeTerminalColumn(columnID_); });
}

// The index must be within columns.columns. This can be called repeatedly: tabs are made anew each
// time, and existing panes are reused.
void TerminalColumnView::apply(const PaneColumns& columns, size_t index, bool active) {
    PerfLog::shared().countBody("TerminalColumnView");
    const PaneColumn& column = columns.columns[index];
    columnID_ = column.id;
    index_ = index;
    const TerminalSessionList& all = model_.settings.terminalTabs;
    const std::vector<std::string> titles = host_.uniqueTitles(all);
    TerminalSessionList sessions;
    // Sessions are listed in the column's own tab order, and a tab key with no open session is
    // skipped.
    for (const std::string& key : column.tabs)
        for (const auto& s : all)
            if (s->id == key) {
                sessions.push_back(s);
                break;
            }
    TerminalSessionPointer selected;
    for (const auto& s : sessions)
        if (column.selected && s->id == *column.selected) selected = s;
    // If the selected id is unset or matches no session here, the first tab is selected; with no
    // sessions, nothing is.
    if (!selected && !sessions.empty()) selected = sessions.front();
    // The model has one flag for the agent tab, and only the first column acts on it.
    const bool agentSelected = index == 0 && model_.settings.aiTabSelected;

    tabs_.clear();
    for (const auto& s : sessions) {
        Tab tab;
        tab.sessionID = s->id;
        // Titles run parallel to the full session list, not to this column's, so the position is
        // looked up in all. A session without a matching title shows its plain name.
        const auto at = std::find(all.begin(), all.end(), s);
        tab.title = at != all.end() && static_cast<size_t>(at - all.begin()) < titles.size() ? titles[static_cast<size_t>(at - all.begin())] : s->name;
        tab.selected = s == selected && !agentSelected;
        // Three columns is the limit: with two, a tab can still be split off; with three, both
        // split items are disabled.
        tab.canSplit = columns.columns.size() < 3;
        tab.canMoveLeft = index > 0 && columns.nearestNonDiffColumn(index, false).has_value();
        tab.canMoveRight = columns.nearestNonDiffColumn(index, true).has_value();
        tabs_.push_back(std::move(tab));
    }
    if (index == 0) {
        Tab agent;
        // The dot marks unseen agent output and is left off while the agent tab is selected.
        agent.title = !agentSelected && host_.agentUnseen() ? "AI •" : "AI";
        agent.selected = model_.settings.aiTabSelected;
        tabs_.push_back(std::move(agent));
    }
    rebuildTabs();

    // This names the terminal even while the agent pane covers it.
    shown_ = selected ? selected->id : std::string();
    if (selected && !parts_->terminals.count(selected->id)) {
        QWidget* pane = host_.makeTerminalPane(selected);
        if (!pane) pane = new QWidget;
        pane->setParent(parts_->content);
        // The area may not be resized again soon, so the new pane is fitted to it here.
        pane->setGeometry(parts_->content->rect());
        parts_->terminals[selected->id] = pane;
    }
    // Views of sessions no longer in this column go; the shown one stays beneath the agent pane.
    for (auto it = parts_->terminals.begin(); it != parts_->terminals.end();) {
        const bool inColumn = std::any_of(sessions.begin(), sessions.end(), [&](const auto& s) { return s->id == it->first; });
        if (!inColumn) {
            // Deletion waits for the event loop, and erase returns the next entry, so the loop
            // goes on with a valid iterator.
            it->second->deleteLater();
            it = parts_->terminals.erase(it);
            continue;
        }
        it->second->setVisible(it->first == shown_);
        // While the agent pane lies on top, the terminals beneath let mouse events pass.
        it->second->setAttribute(Qt::WA_TransparentForMouseEvents, agentSelected);
        ++it;
    }
    if (agentSelected && !parts_->agent) {
        parts_->agent = host_.makeAgentPane();
        if (!parts_->agent) parts_->agent = new QWidget;
        parts_->agent->setParent(parts_->content);
        parts_->agent->setGeometry(parts_->content->rect());
    }
    if (parts_->agent) {
        parts_->agent->setVisible(agentSelected);
        // A terminal pane added later is stacked above its older siblings, so the agent pane is
        // raised on each apply.
        if (agentSelected) parts_->agent->raise();
    }
    parts_->chrome.mark->setActive(active);
}

void TerminalColumnView::rebuildTabs() {
    // A click on a tab can lead back here through a model change, so the old tabs are not deleted
    // at once while one may still be emitting its signal. The layout's items, the trailing stretch
    // included, are removed separately.
    for (PaneTab* t : parts_->tabWidgets) t->deleteLater();
    parts_->tabWidgets.clear();
    while (parts_->tabLayout->count()) delete parts_->tabLayout->takeAt(0);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        auto* tab = new PaneTab(q(tabs_[i].title), parts_->tabRow);
        tab->setObjectName(tabs_[i].sessionID.empty() ? QStringLiteral("terminal-agent-tab") : QStringLiteral("terminal-tab"));
        tab->setSelected(tabs_[i].selected);
        // Copied because tabs_ is cleared on the next apply. An empty id stands for the agent tab,
        // which gets no context menu.
        const std::string id = tabs_[i].sessionID;
        connect(tab, &QAbstractButton::clicked, this, [this, id] {
            if (id.empty()) host_.openAgentTab();
            else host_.selectTerminal(id);
        });
        if (!id.empty()) {
            tab->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tab, &QWidget::customContextMenuRequested, this, [this, i, tab](const QPoint& at) {
                if (QMenu* menu = tabMenu(i)) {
                    menu->exec(tab->mapToGlobal(at));
                    menu->deleteLater();
                }
            });
        }
        parts_->tabLayout->addWidget(tab);
        parts_->tabWidgets.push_back(tab);
    }
    parts_->tabLayout->addStretch(1);
}

QMenu* TerminalColumnView::tabMenu(size_t index) {
    if (index >= tabs_.size() || tabs_[index].sessionID.empty()) return nullptr;
    // The actions work on copies of the tab and the column id, because tabs_ may be rebuilt while
    // the menu is open.
    const Tab tab = tabs_[index];
    // If the session is no longer in the model this stays null, and the rename action does
    // nothing.
    TerminalSessionPointer session;
    for (const auto& s : model_.settings.terminalTabs.get())
        if (s->id == tab.sessionID) session = s;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("terminal-tab-menu"));
    const std::string column = columnID_;
    menu->addAction(QStringLiteral("重命名…"), this, [this, session] {
        if (session) host_.renameTerminal(session);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("向左拆分"), this, [this, tab, column] { host_.splitTerminal(false, tab.sessionID, column); })
        ->setEnabled(tab.canSplit);
    menu->addAction(QStringLiteral("向右拆分"), this, [this, tab, column] { host_.splitTerminal(true, tab.sessionID, column); })
        ->setEnabled(tab.canSplit);
    menu->addAction(QStringLiteral("移到左边一栏"), this, [this, tab, column] { host_.moveTerminalTab(tab.sessionID, column, false); })
        ->setEnabled(tab.canMoveLeft);
    menu->addAction(QStringLiteral("移到右边一栏"), this, [this, tab, column] { host_.moveTerminalTab(tab.sessionID, column, true); })
        ->setEnabled(tab.canMoveRight);
    menu->addSeparator();
    menu->addAction(QStringLiteral("关闭"), this, [this, tab] { host_.closeTerminal(tab.sessionID); });
    return menu;
}

QWidget* TerminalColumnView::tabWidget(size_t tab) const {
    return tab < parts_->tabWidgets.size() ? parts_->tabWidgets[tab] : nullptr;
}

// Visibility is asked relative to this column, so the answer holds even while the column itself is
// not on screen.
bool TerminalColumnView::agentShown() const { return parts_->agent && parts_->agent->isVisibleTo(this); }
bool TerminalColumnView::active() const { return parts_->chrome.mark->active(); }

// columnsHost_ is declared before stack_ in the class, so it is already built when the stack is
// given it.
TerminalColumnsView::TerminalColumnsView(TovakModel& model, TerminalColumnsHost& host, QWidget* parent)
    : QWidget(parent), model_(model), host_(host), columnsHost_(model),
      stack_(new PaneColumnsStack(TovakPane::terminal, model, columnsHost_, minimumColumnWidth, this)) {
    setObjectName(QStringLiteral("terminal-columns"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(stack_);
    observer_ = new ModelObserver(model_,
                                  {PropertyId::terminalColumns, PropertyId::terminalTabs, PropertyId::aiTabSelected,
                                   PropertyId::agentSessions, PropertyId::repositoryURL},
                                  [this] { refresh(); }, this);
    refresh();
}

TerminalColumnView* TerminalColumnsView::column(const std::string& id) const { return views_.find(id); }

void TerminalColumnsView::refresh() {
    PerfLog::shared().countBody("TerminalColumnsView");
    const auto columns = columnsHost_.columns();
    views_.present(*stack_, columns, [&](TerminalColumnView* view, const PaneColumn& c, size_t index) {
        // A column without a view arrives with a null pointer; an existing view is reused and
        // keeps its terminal panes.
        if (!view) view = new TerminalColumnView(model_, host_, stack_);
        view->apply(*columns, index, c.id == columns->activeID);
        return view;
    });
}

} // namespace tovak
