#pragma once
// The command palette's side of one workspace model: the items handed to an opening palette, the
// prepared file, heading and task items of the open repository (built in the background), picks
// recorded in the model's usage records, and the palette's reads and operations forwarded to the
// model. One object per model, a child of it, found with `of(model)`, so the root view, the menu
// and the sheet reach the same state through nothing but the model. Operations of areas that
// have no code yet do nothing; they come to life when those areas attach their own.
#include "Tovak/layout/ChangeMarks.h"
#include "Tovak/layout/MarkdownIndexRefresh.h"
#include "Tovak/layout/PaletteItem.h"
#include "Tovak/layout/PaletteModel.h"
#include "Tovak/model/MarkdownIndex.h"
#include "Tovak/model/TaskRunner.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tovak {

class TovakModel;

class ModelPalette final : public QObject, public PaletteModel {
    Q_OBJECT
public:
    // The palette of `model`, made on first use.
    static ModelPalette& of(TovakModel& model);

    // Hooks of the shell for what needs a window (the open panels).
    struct WindowHooks {
        std::function<void()> openFolderPanel;
        std::function<void()> openFilePanel;
    };
    void setWindowHooks(WindowHooks hooks) { hooks_ = std::move(hooks); }
    // Operations of areas built above this one (review, changes, terminals, agent turns, git
    // flows); the shell joins them. An unset hook leaves its command doing nothing.
    struct AreaHooks {
        std::function<void(bool undo)> undoOrRedo;
        std::function<void()> newTerminalTab;
        std::function<void()> stageAll;
        std::function<void()> unstageAll;
        std::function<void()> undoLatestAgentTurn;
        std::function<std::optional<std::string>()> newBranchBlocker;
        // "问 AI" asks about what is selected first (the focused terminal's selection, selected
        // diff lines); false when nothing is, and the current document or diff is asked about.
        std::function<bool()> askAIAboutSelection;
    };
    void setAreaHooks(AreaHooks hooks) { areas_ = std::move(hooks); }

    // The menu's "万能搜索…": rebuilds the items and shows the sheet, never over quick open,
    // project search, delivery or pull.
    void openCommandPalette();
    // The items of the palette now showing; unchanged while it is open.
    const std::vector<PaletteItem>& itemsCache() const { return itemsCache_; }
    // Restarts the background preparation from the model's file list and Markdown index.
    void rebuildPaletteItems();
    // Schedules a rebuild of the Markdown index from the model's file list (0.4 s debounce);
    // the new index is installed only while its repository is still the open one.
    void refreshMarkdownIndex();
    // The one-letter marks of the current snapshot's files, and the task counts of the current
    // index; each derived once per snapshot or index.
    const ChangeIndicators& currentChangeIndicators();
    const std::map<std::string, TaskCount>& openTaskCounts();
    // The sheet's pick handler: counts the pick, saves the records, acts in a later turn.
    void recordPaletteUse(const PaletteItem& item);
    std::chrono::system_clock::time_point now() const;

    // PaletteModel.
    const RepositorySnapshot* snapshot() const override;
    const std::vector<CommitNode>& history() const override;
    const std::vector<PaletteItem>& paletteStaticItems() const override { return staticItems_; }
    bool busy() const override;
    bool canCommit() const override;
    bool largeRepository() const override;
    std::optional<std::string> undoLabel() const override;
    std::optional<std::string> redoLabel() const override;
    bool newBranchBlocked() const override;
    std::optional<std::string> latestAgentTurnID() const override;
    bool latestAIBatchCanUndo() const override;
    bool isEditingMarkdown() const override;
    bool hasFileDiff() const override;
    bool hasRepository() const override;
    bool hasEditorWorkspace() const override;
    bool editorLineBlame() const override;
    bool appearanceIsDark() const override;
    bool shortcutsPinned() const override;
    bool terminalReady() const override;
    PaletteContent content() const override;
    PaletteChangeArea area() const override;

    void setLargeRepository(bool on) override;
    void setShortcutsPinned(bool pinned) override;
    void showContent(PaletteContent content) override;
    void setContent(PaletteContent content) override;
    void stageAll() override;
    void unstageAll() override;
    void commit() override;
    void suggestCommitMessage(bool regenerate, bool automatic) override;
    void completeUndoTourStep() override;
    void undoOrRedo(bool undo) override;
    void showSideTab(PaletteSideTab tab) override;
    void promptCreateAndSwitchBranch() override;
    void setTurnFilter(std::optional<std::string> turnID) override;
    void toggleTerminal() override;
    void showAllTerminals() override;
    void newTerminalTab() override;
    void showHooksSetup() override;
    void showWorktrees() override;
    void showCallsAtCursor() override;
    void showRemotes() override;
    void showMemory() override;
    void undoLatestAgentTurn() override;
    void reloadStatus() override;
    void openProjectSearch() override;
    void openDelivery() override;
    void openStashes() override;
    void openPull() override;
    void toggleMarkdownReading() override;
    void showAISettings() override;
    void quickCheckCurrentDiff() override;
    void suggestCommitSplit() override;
    void focusTerminalPane() override;
    void sendToTerminal(const std::string& text) override;
    void askAIAboutCurrent() override;
    void openFolder() override;
    void openStandaloneFileWithPanel() override;
    void setEditorLineBlame(bool on) override;
    void applyEditorLineBlame() override;
    void setAppearanceDark(bool dark) override;
    void editPath(const std::string& path) override;
    void focusEditorPane() override;
    void openInEditor(const std::string& path, int line) override;
    void setErrorMessage(const std::string& message) override;
    void appendActivity(const std::string& title, const std::string& details, bool isError) override;
    void switchArea(PaletteChangeArea area) override;
    void selectFiles(const std::vector<std::string>& paths) override;
    void selectCommit(const std::string& commitID) override;
    void setAgentDraft(const std::string& text) override;
    void openAgentTab() override;
    void later(std::function<void()> body) override;

private:
    explicit ModelPalette(TovakModel& model);
    MarkdownIndexRefresh<MarkdownIndex>::Hooks markdownHooks();

    TovakModel& model_;
    WindowHooks hooks_;
    AreaHooks areas_;
    std::vector<PaletteItem> itemsCache_;
    std::vector<PaletteItem> staticItems_;
    std::optional<TaskHandle> staticTask_;
    MarkdownIndexRefresh<MarkdownIndex> markdownRefresh_;
    std::optional<ChangeIndicators> changeIndicators_;
};

} // namespace tovak
