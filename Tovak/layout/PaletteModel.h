#pragma once
// What the command palette reads from and does to the workspace model. The palette's logic (the
// command table, building the items, carrying out a pick) is written against this interface so
// that it stands apart from the model; the model implements it by forwarding each call to its own
// operation of the same name. All calls are made on the main thread.
#include "TovakCore/git/HistoryTypes.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class PaletteItem;

enum class PaletteContent { diff, editor, allChanges, history, tasks, calls };
enum class PaletteSideTab { files, changes };
enum class PaletteChangeArea { working, staged };

class PaletteModel {
public:
    virtual ~PaletteModel() = default;

    // State read by the command table and the item builder.
    virtual const RepositorySnapshot* snapshot() const = 0;
    virtual const std::vector<CommitNode>& history() const = 0;
    virtual const std::vector<PaletteItem>& paletteStaticItems() const = 0;
    virtual bool busy() const = 0;
    virtual bool canCommit() const = 0;
    virtual bool largeRepository() const = 0;
    virtual std::optional<std::string> undoLabel() const = 0;
    virtual std::optional<std::string> redoLabel() const = 0;
    virtual bool newBranchBlocked() const = 0;                       // a new-branch blocker is set
    virtual std::optional<std::string> latestAgentTurnID() const = 0;  // first of the recent agent turns
    virtual bool latestAIBatchCanUndo() const = 0;                   // the last AI batch exists and can be undone
    virtual bool isEditingMarkdown() const = 0;
    virtual bool hasFileDiff() const = 0;
    virtual bool hasRepository() const = 0;
    virtual bool hasEditorWorkspace() const = 0;
    virtual bool editorLineBlame() const = 0;
    virtual bool appearanceIsDark() const = 0;
    virtual bool shortcutsPinned() const = 0;
    virtual bool terminalReady() const = 0;  // the terminal is shown and has a session
    virtual PaletteContent content() const = 0;
    virtual PaletteChangeArea area() const = 0;

    // Operations the commands and the picked items call.
    virtual void setLargeRepository(bool on) = 0;
    virtual void setShortcutsPinned(bool pinned) = 0;  // false: hidden
    virtual void showContent(PaletteContent content) = 0;
    virtual void setContent(PaletteContent content) = 0;  // the plain property write
    virtual void stageAll() = 0;
    virtual void unstageAll() = 0;
    virtual void commit() = 0;
    virtual void suggestCommitMessage(bool regenerate, bool automatic) = 0;
    virtual void completeUndoTourStep() = 0;
    virtual void undoOrRedo(bool undo) = 0;
    virtual void showSideTab(PaletteSideTab tab) = 0;
    virtual void promptCreateAndSwitchBranch() = 0;
    virtual void setTurnFilter(std::optional<std::string> turnID) = 0;
    virtual void toggleTerminal() = 0;
    virtual void showAllTerminals() = 0;
    virtual void newTerminalTab() = 0;
    virtual void showHooksSetup() = 0;
    virtual void showWorktrees() = 0;
    virtual void showCallsAtCursor() = 0;
    virtual void showRemotes() = 0;
    virtual void showMemory() = 0;
    virtual void undoLatestAgentTurn() = 0;
    virtual void reloadStatus() = 0;
    virtual void openProjectSearch() = 0;
    virtual void openDelivery() = 0;
    virtual void openStashes() = 0;
    virtual void openPull() = 0;
    virtual void toggleMarkdownReading() = 0;
    virtual void showAISettings() = 0;
    virtual void quickCheckCurrentDiff() = 0;
    virtual void suggestCommitSplit() = 0;  // starts its task with the current repository
    virtual void focusTerminalPane() = 0;
    virtual void sendToTerminal(const std::string& text) = 0;
    virtual void askAIAboutCurrent() = 0;
    virtual void openFolder() = 0;
    virtual void openStandaloneFileWithPanel() = 0;
    virtual void setEditorLineBlame(bool on) = 0;  // notifies observers
    virtual void applyEditorLineBlame() = 0;
    virtual void setAppearanceDark(bool dark) = 0;  // dark, or light

    virtual void editPath(const std::string& path) = 0;
    virtual void focusEditorPane() = 0;
    // Opens the path at a 1-based line in the editor workspace; throws a LocalizedError.
    virtual void openInEditor(const std::string& path, int line) = 0;
    virtual void setErrorMessage(const std::string& message) = 0;
    virtual void appendActivity(const std::string& title, const std::string& details, bool isError) = 0;
    virtual void switchArea(PaletteChangeArea area) = 0;
    virtual void selectFiles(const std::vector<std::string>& paths) = 0;
    virtual void selectCommit(const std::string& commitID) = 0;  // starts the selection task (cached)
    virtual void setAgentDraft(const std::string& text) = 0;
    virtual void openAgentTab() = 0;

    // Runs `body` in a later turn of the main event loop, and only while the model still exists.
    virtual void later(std::function<void()> body) = 0;
};

} // namespace tovak
