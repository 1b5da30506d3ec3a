#pragma once
// A project's terminal pane split into two or three columns, each with its own row of terminal
// tabs (the agent tab in the first column) and its own visible terminal, laid out by the column
// stack. The sessions, their tab titles and views and the agent pane are the terminal and agent
// areas'; they come in through TerminalColumnsHost, as do the model's terminal operations. The
// columns themselves are the model's (the open project's terminal columns).
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/diff/views/PaneColumnsStack.h"
#include "Tovak/model/TerminalSessionBase.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace tovak {

class ModelObserver;
class TerminalColumnView;

class TerminalColumnsHost {
public:
    virtual ~TerminalColumnsHost() = default;
    // The view of one session (built once per session id) and the agent pane.
    virtual QWidget* makeTerminalPane(const TerminalSessionPointer& session) = 0;
    virtual QWidget* makeAgentPane() = 0;
    // The tab labels of `sessions`, in order, repeated titles made distinct.
    virtual std::vector<std::string> uniqueTitles(const TerminalSessionList& sessions) const = 0;
    // An agent session has output the user has not looked at.
    virtual bool agentUnseen() const = 0;
    virtual void selectTerminal(const std::string& id) = 0;
    virtual void renameTerminal(const TerminalSessionPointer& session) = 0;
    virtual void closeTerminal(const std::string& id) = 0;
    virtual void splitTerminal(bool right, const std::string& sessionID, const std::string& columnID) = 0;
    virtual void moveTerminalTab(const std::string& key, const std::string& fromColumnID, bool forward) = 0;
    virtual void openAgentTab() = 0;
    virtual void closeTerminalColumn(const std::string& columnID) = 0;
};

class TerminalColumnsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumColumnWidth = 240;

    TerminalColumnsView(TovakModel& model, TerminalColumnsHost& host, QWidget* parent = nullptr);
    void refresh();

    PaneColumnsStack& stack() const { return *stack_; }
    TerminalColumnView* column(const std::string& id) const;

private:
    TovakModel& model_;
    TerminalColumnsHost& host_;
    ModelTerminalColumns columnsHost_;
    PaneColumnsStack* stack_;
    ColumnViewSet<TerminalColumnView> views_;
    ModelObserver* observer_;
};

// One column: its tab row and close button over its selected terminal, or the agent pane in
// the first column while the agent tab is selected (the terminal stays beneath it).
class TerminalColumnView : public QWidget {
    Q_OBJECT
public:
    TerminalColumnView(TovakModel& model, TerminalColumnsHost& host, QWidget* parent = nullptr);
    void apply(const PaneColumns& columns, size_t index, bool active);

    struct Tab {
        std::string sessionID;  // empty for the agent tab
        std::string title;
        bool selected = false;
        bool canSplit = false, canMoveLeft = false, canMoveRight = false;
    };
    const std::vector<Tab>& tabs() const { return tabs_; }
    // The session shown (nothing when the column matches no open session).
    const std::string& shownSession() const { return shown_; }
    bool agentShown() const;
    bool active() const;
    // The context menu of a tab, as the tab row offers it; the caller owns it.
    class QMenu* tabMenu(size_t tab);
    QWidget* tabWidget(size_t tab) const;

private:
    void rebuildTabs();

    TovakModel& model_;
    TerminalColumnsHost& host_;
    std::string columnID_;
    size_t index_ = 0;
    std::vector<Tab> tabs_;
    std::string shown_;
    class Parts;
    Parts* parts_;
};

} // namespace tovak
