#include "Tovak/shell/views/WindowCards.h"

#include "Tovak/agents/views/ActivityCapsuleView.h"
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/agents/views/AgentPane.h"
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/changes/views/SideCard.h"
#include "Tovak/diff/DiffEditing.h"
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/diff/PaneColumnsLayout.h"
#include "Tovak/diff/views/ConflictView.h"
#include "Tovak/diff/views/EditorColumnsView.h"
#include "Tovak/diff/views/SideBySideDiff.h"
#include "Tovak/diff/views/SplitMenu.h"
#include "Tovak/diff/views/TerminalColumnsView.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/terminal/AllTerminals.h"
#include "Tovak/review/views/AllChangesView.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/views/TerminalPane.h"
#include "Tovak/window/views/DiffPane.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/PaneFocusTracker.h"
#include "Tovak/window/views/TerminalCard.h"

#include <QVBoxLayout>

#include <memory>

namespace tovak {

namespace {

// A pane per card shown: a bare emulator view would outlive a card closed under it.
QWidget* terminalPane(const TerminalSessionPointer& tab, QWidget* parent) {
    auto card = ProjectTerminal::of(tab);
    if (!card) return nullptr;
    auto* pane = new TerminalPane(parent);
    pane->setSession(&card->session());
    return pane;
}

std::string terminalTitle(const TerminalSessionBase& tab) {
    if (auto* card = dynamic_cast<const ProjectTerminal*>(&tab)) return card->session().displayTitle();
    return tab.name.empty() ? "终端" : tab.name;
}

// Each column of a split pane is an anchor of the window's focus tracker, so a press in it makes
// it the active column (a single column is the pane itself). Registration is by column id; a
// column gone leaves a dead entry the tracker drops.
template <typename ColumnsView>
void trackColumns(PaneFocusTracker& tracker, TovakPane pane, const ColumnsView& view, const std::optional<PaneColumns>& columns) {
    if (!columns || columns->columns.size() < 2) return;
    for (const PaneColumn& column : columns->columns)
        if (QWidget* anchor = view.column(column.id)) tracker.registerColumn(anchor, pane, column.id);
}

// The editor card's page while an editor workspace is open: the diff page alone, or the editor
// columns beside the diff column. The tab strips and editor panes belong to the editor area,
// which is not joined yet; its columns show a placeholder. The page is the columns' host, so
// every column operation it offers goes to the model's column operations.
class WindowEditorPage final : public QWidget, public EditorColumnsHost {
public:
    WindowEditorPage(TovakModel& model, WindowPeers& peers, DiffPaneParts diff, PaneFocusTracker& tracker, QWidget* parent)
        : QWidget(parent), model_(model), peers_(peers), diff_(std::move(diff)), tracker_(tracker), columns_(model) {
        setObjectName("editor-page");
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        page_ = new EditorOrDiffPage(model, *this, this);
        box->addWidget(page_);
        // The workspace tells of its columns through the editor's chrome; the page's own
        // observer does not hear it.
        new ModelObserver(model, {PropertyId::editorChrome, PropertyId::paneLayout, PropertyId::content,
                                  PropertyId::editorWorkspace, PropertyId::fileDiffs},
                          [this] { refresh(); }, this);
        refresh();
    }
    ~WindowEditorPage() override { delete page_; }  // its columns call this host

    EditorOrDiffPage& page() const { return *page_; }

    void refresh() {
        page_->refresh();
        trackColumns(tracker_, TovakPane::editor, page_->columnsView(), columns());
    }

    std::optional<PaneColumns> columns() const override { return columns_.columns(); }
    void store(PaneColumns columns) override {
        columns_.store(std::move(columns));
        refresh();
    }
    QWidget* makeTabStrip(const std::string&) override { return nullptr; }
    QWidget* makeEditorPane(const std::string&) override {
        return new EmptyStateView("doc.text", QString::fromUtf8("编辑器"), QString::fromUtf8("这个页面还没有接上。"));
    }
    QWidget* makeDiffPane() override { return new DiffPane(peers_, diff_); }
    void splitEditor(bool right) override {
        tovak::splitEditor(model_, right);
        refresh();
    }
    void closeEditorColumn(const std::string& columnID) override {
        tovak::closeEditorColumn(model_, columnID);
        refresh();
    }
    void returnToDiff() override { tovak::returnToDiff(model_); }

protected:
    // While the diff page stands alone the columns' stack is hidden and never laid out, so it
    // cannot tell whether another column fits; the page's own width does.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const auto shown = columns();
        if (shown && !page_->showsColumns())
            noteSplitRoom(model_, TovakPane::editor,
                          PaneColumnsLayout::hasRoom(EditorColumnsView::minimumColumnWidth, width(), shown->columns.size()));
    }

private:
    TovakModel& model_;
    WindowPeers& peers_;
    DiffPaneParts diff_;
    PaneFocusTracker& tracker_;
    ModelEditorColumns columns_;
    EditorOrDiffPage* page_ = nullptr;
};

// The terminal card's body once the pane is split: the terminal columns over the model, with
// the terminal model's sessions in terminal panes and the agent pane in the first column.
class WindowTerminalColumns final : public QWidget, public TerminalColumnsHost {
public:
    WindowTerminalColumns(TovakModel& model, WindowPeers& peers, AgentConversations* conversations,
                          PaneFocusTracker& tracker, QWidget* parent)
        : QWidget(parent), model_(model), peers_(peers), conversations_(conversations), tracker_(tracker) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        view_ = new TerminalColumnsView(model, *this, this);
        box->addWidget(view_);
        new ModelObserver(model, {PropertyId::terminalColumns, PropertyId::repositoryURL}, [this] { track(); }, this);
        track();
    }
    ~WindowTerminalColumns() override { delete view_; }

    TerminalColumnsView& view() const { return *view_; }

    QWidget* makeTerminalPane(const TerminalSessionPointer& session) override { return terminalPane(session, nullptr); }
    QWidget* makeAgentPane() override {
        if (conversations_) return new AgentPane(*conversations_);
        return new EmptyStateView("text.bubble", QString::fromUtf8("AI"), QString::fromUtf8("Agent 面板还没有接上。"));
    }
    std::vector<std::string> uniqueTitles(const TerminalSessionList& sessions) const override {
        std::vector<std::string> titles;
        for (const auto& session : sessions) titles.push_back(session ? terminalTitle(*session) : "终端");
        return uniqueTerminalTitles(titles);
    }
    bool agentUnseen() const override {
        for (const auto& agent : model_.settings.agentSessions.get())
            if (agent && agent->unseen) return true;
        return false;
    }
    void selectTerminal(const std::string& id) override { peers_.selectTerminal(id); }
    void renameTerminal(const TerminalSessionPointer& session) override {
        // The rename prompt is the card's.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* card = qobject_cast<TerminalCard*>(w)) return card->openRename(session);
    }
    void closeTerminal(const std::string& id) override { peers_.closeTerminal(id); }
    void splitTerminal(bool right, const std::string& sessionID, const std::string& columnID) override {
        tovak::splitTerminal(model_, right, sessionID.empty() ? std::nullopt : std::optional(sessionID), columnID);
    }
    void moveTerminalTab(const std::string& key, const std::string& fromColumnID, bool forward) override {
        tovak::moveTerminalTab(model_, key, fromColumnID, forward);
    }
    void openAgentTab() override { peers_.openAgentTab(); }
    void closeTerminalColumn(const std::string& columnID) override { tovak::closeTerminalColumn(model_, columnID); }

private:
    void track() {
        view_->refresh();
        trackColumns(tracker_, TovakPane::terminal, *view_, ModelTerminalColumns(model_).columns());
    }

    TovakModel& model_;
    WindowPeers& peers_;
    AgentConversations* conversations_;
    PaneFocusTracker& tracker_;
    TerminalColumnsView* view_ = nullptr;
};

} // namespace

PaneCard* WindowCards::makeSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState& state) {
    return makeChangesSideCard(model, tracker, state);
}

PaneCard* WindowCards::makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) {
    EditorCardParts parts;
    parts.tracker = &tracker;
    WindowPeers* peers = &peers_;
    // The card builds its pages anew (a new repository, a new page), so the page's builder owns
    // nothing the card does not; one set of operations serves every conflict page of the card.
    auto operations = std::make_shared<ModelChangeOperations>(model);
    parts.diff.conflictView = [&model, operations](const FileDiff& diff, QWidget* parent) -> QWidget* {
        if (!model.project.repository) return nullptr;
        auto* view = new ConflictView(*operations, model.project.repository, parent);
        const OptionalSnapshot& snapshot = model.project.snapshot;
        view->setDiff(diff.file().path, diff.fingerprint(), snapshot ? snapshot->operation : std::nullopt);
        view->setBusy(model.project.busy);
        return view;
    };
    parts.diff.diffList = [&model, peers](QWidget* parent) -> QWidget* {
        DiffListSeams seams;
        seams.comment = [&model](const std::string& text, const DiffHunk& hunk, const FileDiff& diff) {
            changes::addDiffComment(model, text, hunk, diff);
        };
        seams.deleteComment = [peers](const std::string& id) { peers->deleteReviewComment(id); };
        seams.discardBlocker = [peers](const FileDiff& diff) { return peers->discardBlocker({diff.file()}); };
        seams.editPoint = [&model](const DiffEditPoint& point, const FileDiff& diff) { editFromDiff(model, point, diff); };
        return new SideBySideDiff(model, std::move(seams), parent);
    };
    // Disabled with the editor pane's split blocker as its help text.
    parts.editorSplitMenu = [&model](QWidget* parent) -> QWidget* {
        return new EditorSplitMenu(model, [&model](bool right) { splitEditor(model, right); }, parent);
    };
    AgentTurnsModel* turns = turns_;
    parts.page = [&model, peers, turns, diff = parts.diff, &tracker](TovakContent mode, QWidget* parent) -> QWidget* {
        if (mode == TovakContent::editor) return new WindowEditorPage(model, *peers, diff, tracker, parent);
        if (mode != TovakContent::allChanges) return nullptr;
        auto* page = new AllChangesView(model, parent);
        if (turns) {
            page->undoTurn = [turns](const std::string& id) { turns->undoBatch(id); };
            page->laterTurnEdited = [turns](const std::string& path, const std::string& turnID) {
                return turns->laterBatchEdited(path, turnID);
            };
        }
        return page;
    };
    return new EditorCard(peers_, std::move(parts));
}

PaneCard* WindowCards::makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) {
    TerminalCardParts parts;
    parts.tracker = &tracker;
    parts.terminalView = terminalPane;
    parts.displayTitle = terminalTitle;
    AgentConversations* conversations = conversations_;
    if (conversations)
        parts.agentPane = [conversations](QWidget* parent) -> QWidget* { return new AgentPane(*conversations, parent); };
    WindowPeers* peers = &peers_;
    parts.columnsView = [&model, peers, conversations, &tracker](const PaneColumns&, QWidget* parent) -> QWidget* {
        return new WindowTerminalColumns(model, *peers, conversations, tracker, parent);
    };
    return new TerminalCard(peers_, std::move(parts));
}

QWidget* WindowCards::makeActivityCapsule(TovakModel& model) {
    return turns_ ? new ActivityCapsuleView(model, *turns_) : nullptr;
}

} // namespace tovak
