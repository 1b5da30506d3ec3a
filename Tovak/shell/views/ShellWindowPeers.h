#pragma once
// The window's peers in the program: each call of the window's controls goes to the area that
// owns the operation (git flows, the terminal model, the agent conversations, the shell's
// project removal, panels and theme adapters). Areas the program has not made (a test window
// without terminals or agents) leave their calls at the window's defaults.
#include "Tovak/shell/ProjectRecovery.h"
#include "Tovak/shell/ProjectRemoval.h"
#include "Tovak/shell/views/ModelThemeSettings.h"
#include "Tovak/window/WindowPeers.h"

#include <functional>

namespace tovak {

class AgentConversations;
class AgentTurnsModel;
class TerminalModel;

class ShellWindowPeers final : public WindowPeers {
public:
    struct Areas {
        TerminalModel* terminals = nullptr;
        AgentConversations* conversations = nullptr;
        AgentTurnsModel* turns = nullptr;
        RemovalTerminals* removal = nullptr;  // none: removal without the terminal service
        std::function<void()> openFolderPanel;
        std::function<void()> openFilePanel;
        // The buttons of the alert over a folder that is gone or no repository.
        std::function<void(ProjectRecovery::Choice)> recover;
        // The start-up screen's "重新检测": the git check again, resuming the start-up when it passes.
        std::function<void()> recheckGit;
    };

    ShellWindowPeers(TovakModel& model, Areas areas);

    void openPull() override;
    void askCreateAndSwitch() override;
    void askRenameBranch(const std::string& name) override;
    void askDeleteBranch(const std::string& name) override;
    void checkoutBranch(const std::string& name) override;
    void checkoutRemoteBranch(const RemoteBranch& branch) override;
    void performBranchSwitch(const BranchSwitchPlan& plan, bool stashingFirst) override;
    std::optional<std::string> newBranchBlocker() const override;
    std::optional<std::string> branchSwitchBlocker() const override;

    void openFolderPanel() override;
    void openFilePanel() override;
    void relocateMissingProject() override;
    void removeMissingProject() override;
    void enableGitAndOpen() override;

    void toggleTerminal() override;
    void performTerminalJump() override;
    void newTerminal() override;
    void reopenTerminal() override;
    void selectTerminal(const std::string& id) override;
    void closeTerminal(const std::string& id) override;
    void renameTerminal(const std::string& id, const std::string& name) override;
    void openAgentTab() override;
    void splitTerminal(bool toLeft, const std::optional<std::string>& tabID) override;
    std::optional<std::string> splitBlocker(TovakPane pane) const override;
    std::optional<std::string> activeColumnID(TovakPane pane) const override;
    void activateColumn(TovakPane pane, const std::string& columnID) override;
    void beep() override;

    std::string agentTitle() const override;

    void applySelectedFiles() override;
    void stageFile(const FileChange& file) override;
    void unstageFile(const FileChange& file) override;
    void discardFiles(const std::vector<FileChange>& files) override;
    void editBeside(const FileDiff& diff, const std::optional<std::string>& hunkID,
                    const std::set<std::int64_t>& selected) override;
    void editFromDiffAt(const FileDiff& diff, std::int64_t line, const std::optional<std::string>& hunkID,
                        const std::string& expectedText) override;
    void sendReviewCommentsToTerminal() override;
    void copyReviewComments() override;
    void deleteReviewComment(const std::string& id) override;
    void clearOutdatedReviewComments() override;
    void clearReviewComments() override;
    void addReaderComment(const ReaderCommentDraft& draft, const std::string& body) override;

    void requestRemoveProject(const std::string& rootPath) override;
    std::optional<AgentAttention> attention(const std::string& rootPath, bool includingWorktrees) override;
    void updateActivityCapsule() override;

    ThemeSettings* themeSettings() override { return &theme_; }
    MarkdownReadingSettings* readingSettings() override { return &theme_; }

    TerminalModel* terminals() const { return areas_.terminals; }
    AgentConversations* conversations() const { return areas_.conversations; }

private:
    Areas areas_;
    RemovalTerminals noTerminals_;
    ModelThemeSettings theme_;
};

} // namespace tovak
