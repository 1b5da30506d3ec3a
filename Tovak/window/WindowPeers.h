#pragma once
// What the main window's controls call that the model does not offer itself: the operations of
// areas built beside the window (git flows and delivery, terminals, review comments, project
// search, the shell's panels and project recovery). Each method is shaped by what that area
// publishes; the defaults do the part the model alone can do (setting a sheet's flag when the
// model allows it) or nothing, so the window runs whole before those areas arrive, and tests
// hand in a recording double. All calls are made on the main thread.
#include "Tovak/model/AgentAttention.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeSettings.h"
#include "Tovak/workspace/PreferenceValues.h"
#include "Tovak/workspace/ProjectPreferences.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class WindowPeers {
public:
    explicit WindowPeers(TovakModel& model) : model_(model) {}
    virtual ~WindowPeers() = default;
    TovakModel& model() const { return model_; }

    // Delivery and git flows.
    virtual void openDelivery();  // unless busy, with a snapshot: the delivery sheet
    virtual void openPull();      // not busy, with repository and snapshot: the pull sheet
    virtual void askCreateAndSwitch() {}
    virtual void askRenameBranch(const std::string& /*name*/) {}
    // Asks the repository whether the branch has commits of its own, then asks the user.
    virtual void askDeleteBranch(const std::string& /*name*/) {}
    virtual void planMerge(const std::string& /*branch*/) {}
    virtual void merge(const GitRepository::MergePlan& /*plan*/) {}
    virtual void checkoutBranch(const std::string& /*name*/) {}
    virtual void checkoutRemoteBranch(const RemoteBranch& /*branch*/) {}
    virtual void performBranchSwitch(const BranchSwitchPlan& /*plan*/, bool /*stashingFirst*/) {}
    // Why no new branch can be made now, or nothing.
    virtual std::optional<std::string> newBranchBlocker() const;
    // Why switching branches is refused now, or nothing.
    virtual std::optional<std::string> branchSwitchBlocker() const;
    // The confirmation text of a merge plan, which is its blocked reason when it is blocked.
    virtual std::string mergeSummary(const GitRepository::MergePlan& plan) const;

    // The shell's panels and project recovery.
    virtual void openFolderPanel() {}
    virtual void openFilePanel() {}
    virtual void relocateMissingProject() {}
    virtual void removeMissingProject() {}
    virtual void enableGitAndOpen() {}

    // Project search.
    virtual void openProjectSearch();  // unless busy or without a project: the search sheet
    virtual void cancelProjectSearch() { model_.peers().cancelProjectSearch(model_); }
    virtual void runProjectSearch() {}

    // Terminals and the agent tab.
    virtual void toggleTerminal();  // flips the terminal's visibility; shown: focuses its pane
    virtual void performTerminalJump() {}
    virtual void newTerminal() {}
    virtual void reopenTerminal() {}
    virtual void selectTerminal(const std::string& /*id*/) {}
    virtual void closeTerminal(const std::string& /*id*/) {}
    virtual void renameTerminal(const std::string& /*id*/, const std::string& /*name*/) {}
    virtual void openAgentTab() {}
    // `tabID`: the tab whose menu asked; none from the pane's toolbar.
    virtual void splitTerminal(bool /*toLeft*/, const std::optional<std::string>& /*tabID*/) {}
    virtual std::optional<std::string> splitBlocker(TovakPane /*pane*/) const { return std::nullopt; }
    virtual void startAssist(AIAssistState::Mode mode, const std::string& text, const std::string& source) {
        model_.peers().startAssist(model_, mode, text, source);
    }
    // Pane columns (the editor's and the terminal's). The column of a pane that takes the
    // keyboard focus, none while the pane shows a single column (or for the changes pane); and a
    // press inside a column, which makes it the pane's active column (in the editor it also
    // switches between the diff page and the editor page).
    virtual std::optional<std::string> activeColumnID(TovakPane /*pane*/) const { return std::nullopt; }
    virtual void activateColumn(TovakPane /*pane*/, const std::string& /*columnID*/) {}
    // The system beep of a refused action (the views' peers make the sound).
    virtual void beep() {}

    // The diff page's file actions.
    virtual void applySelectedFiles() {}  // stage (working tree) or unstage (index) the selected files
    virtual void stageFile(const FileChange& /*file*/) {}
    virtual void unstageFile(const FileChange& /*file*/) {}
    virtual void discardFiles(const std::vector<FileChange>& /*files*/) {}
    // Opens the diff's file in the editor beside the diff: from the hunk with the first selected
    // line and the selected lines when given (the editing point of that hunk), else at the
    // diff's first change.
    virtual void editBeside(const FileDiff& /*diff*/, const std::optional<std::string>& /*hunkID*/,
                            const std::set<std::int64_t>& /*selected*/) {}
    // Edits the diff's file at a 1-based line of its new text, from the hunk given by id (none:
    // no hunk stands before that line); `expectedText` is the text the rendered page was built
    // from, which the file should still hold.
    virtual void editFromDiffAt(const FileDiff& /*diff*/, std::int64_t /*line*/, const std::optional<std::string>& /*hunkID*/,
                                const std::string& /*expectedText*/) {}
    // Why these files cannot be discarded now, or nothing.
    virtual std::optional<std::string> discardBlocker(const std::vector<FileChange>& files) const;

    // Review comments.
    virtual void sendReviewCommentsToTerminal() {}
    virtual void addReviewCommentsToAgentDraft() {}
    virtual void copyReviewComments() {}
    virtual void openReviewComment(const std::string& /*id*/, bool /*inReader*/) {}
    virtual void deleteReviewComment(const std::string& /*id*/) {}
    virtual void clearOutdatedReviewComments() {}
    virtual void clearReviewComments() {}
    virtual void addReaderComment(const ReaderCommentDraft& /*draft*/, const std::string& /*body*/) {}
    // The display name of the agent hand-offs go to.
    virtual std::string agentTitle() const { return model_.peers().agentTitle(model_); }

    // Project list (the rail, the welcome view).
    // Listed, and either not open or not the only project.
    virtual bool canRemoveProject(const std::string& rootPath);
    // A project that is not open leaves the list at once; the open one after a switch to the
    // first other listed project.
    virtual void requestRemoveProject(const std::string& rootPath);
    virtual bool setProjectIcon(const std::optional<ProjectIcon>& icon, const std::string& rootPath);
    virtual void chooseProjectIcon(const std::string& /*rootPath*/) {}
    virtual void reloadProjectIcon(const ProjectPreferences& /*project*/) {}
    virtual std::optional<AgentAttention> attention(const std::string& /*rootPath*/, bool /*includingWorktrees*/) {
        return std::nullopt;
    }
    virtual void revealInFileManager(const std::string& path);

    // Agents: the activity capsule, and whether some agent session starts, answers or switches
    // its model.
    virtual void updateActivityCapsule() {}
    virtual bool agentAnswering() { return false; }

    // The update item of the status bar shows.
    virtual bool canUpdate() { return false; }

    // The appearance menu's theme and reading choices (the shell's adapters over the model);
    // without them the menu offers only the font size.
    virtual ThemeSettings* themeSettings() { return nullptr; }
    virtual MarkdownReadingSettings* readingSettings() { return nullptr; }

private:
    TovakModel& model_;
};

} // namespace tovak
