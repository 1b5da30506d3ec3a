#pragma once
// The git flows of one main window's model: the periodic remote check and the remotes, pulling
// with the exact command shown, parking and restoring changes in stashes, the branch, tag and
// ignore-rule prompts, and the project file actions — every change one undoable step on the
// model's undo stack. It is the model's extension, not a second model: all state it shows lives
// in the model's properties (the git-flow group, `refPrompt`), so views observe the model as
// everywhere else and this object holds only the timer of the periodic check and the hooks into
// areas that are built elsewhere (the editor's unsaved documents and tabs, the review watch,
// the delivery sheet).
//
// Installed once per model as its child; callers (toolbar, branch menu, change list, history,
// command palette, launch options) reach it with `GitFlows::of(model)`. The model's own seam
// ModelPeers::startRemoteChecks(model) is answered by calling startRemoteChecks() here.
//
// Every git step runs off the main thread on the repository's own executor and comes back by the
// model's runner; a step that fails is reported (errorMessage and an error activity entry titled
// after the step with "失败") and pushes nothing.
#include "Tovak/model/TovakModel.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/workspace/ReviewRecords.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovak {

// The explanation shown when a merge (merge true) or a rebase stopped at conflicts.
std::string conflictStopText(bool merge, const std::vector<std::string>& files);
// The note a stash is parked under: the typed note trimmed, or for an empty one the number of
// files, " 个文件：" and the first three file names joined by "、" (" 等" when there are more).
std::string stashNote(const std::string& typed, const std::vector<std::string>& paths);

// The status line of the last remote check: none without a snapshot; otherwise no remote yet,
// checking now, the failure of the last check, when the last check succeeded, or no check yet.
std::optional<std::string> remoteCheckText(const TovakModel& model);

class GitFlows final : public QObject {
    Q_OBJECT

public:
    // What the flows need of areas built elsewhere; each has a do-nothing default.
    struct Hooks {
        // Project-relative ids of the editor's open documents that hold unsaved edits.
        std::function<std::set<std::string>()> unsavedDocuments;
        // Closes the editor tabs of the item at `path` and of every file under it.
        std::function<void(const std::string& path)> closeDocuments;
        // Reopens the editor tabs of the item (and the files under it) at their new paths.
        std::function<void(const std::string& from, const std::string& to)> moveDocuments;
        // The review watch's check after a fetch of the project's remotes.
        std::function<Deferred<Done>(const std::string& root)> refreshReviewWatches;
        // The delivery sheet and its preflight, reopened once a rebase it stopped is completed and
        // opened for a review sent again. Without a sheet hook, the model's sheet flag is raised
        // (unless busy, with a snapshot).
        std::function<void()> openDelivery;
        std::function<void()> preflightDelivery;
    };

    // How often the remotes are fetched in the background, and the first check after opening.
    static constexpr std::chrono::minutes remoteCheckInterval{5};
    static constexpr std::chrono::seconds firstRemoteCheck{5};
    static constexpr double fetchTimeout = 60;
    static constexpr double pushTimeout = 120;

    // Makes (or returns) the flows of `model`; the hooks start as do-nothing ones.
    static GitFlows& install(TovakModel& model);
    static GitFlows* of(TovakModel& model);

    TovakModel& model() const { return model_; }
    void setHooks(Hooks hooks);

    // ----- Remotes -----

    // Cancels the running check and, with auto-refresh on and a repository open, starts the
    // periodic background fetch of the remotes.
    void startRemoteChecks();
    // One fetch of every remote now (the toolbar's check); nothing while one runs for the project.
    Deferred<Done> checkRemotes();
    // "origin" when the snapshot has it, else the first remote; none without snapshot or remotes.
    std::optional<std::string> defaultRemote() const;
    void openRemotes();
    Deferred<Done> loadRemotes();
    void addRemote(const std::string& name, const std::string& url);
    void setRemoteURL(const std::string& name, const std::string& url);
    // The removal keeps everything it takes (configuration, remote-tracking refs, upstreams) in
    // the undo step.
    void removeRemote(const std::string& name);
    void pushTag(const std::string& tag);
    // The conflict notice's "变基并重新推送…": unless busy, the delivery form is set to a Gerrit
    // push of the watch's remote and branch, the delivery sheet opens with it and its preflight
    // starts, which judges the commit against the moved branch and prepares the push.
    void resendReview(const ReviewWatch& watch);

    // ----- Pull, and the rebase or merge it may stop in -----

    void openPull();
    // Runs the planned pull the chosen way; refused when the plan no longer matches the repository.
    void confirmPull();
    // Continues a rebase stopped at conflicts; when it finishes, the undo entry back to where the
    // pull (or the delivery's rebase) started is pushed.
    void continueRebase();
    // Abandons the rebase or merge in progress and forgets what was recorded for it.
    void abandonOperation();

    // ----- Stashes -----

    void openStashes();
    Deferred<Done> loadStashes();
    // Why parking is not possible now, or none.
    std::optional<std::string> stashBlocker(bool workTreeOnly) const;
    void stashChanges(const std::string& note, bool workTreeOnly);
    void restoreStash(const StashEntry& entry);
    void dropStash(const StashEntry& entry);
    // The stash's files as diffs, for showing it.
    Deferred<std::vector<FileDiff>> stashDiffs(const std::string& id);
    // Takes back a restore that left conflicts: tracked files back to HEAD, added files removed.
    void takeBackConflictedRestore();
    void stashThenApplyCommit(const std::string& commit, GitRepository::ApplyKind kind);

    // ----- Branches, tags and the ref prompts -----

    std::optional<std::string> branchSwitchBlocker() const;
    std::optional<std::string> newBranchBlocker() const;
    void checkoutBranch(const std::string& name);
    void checkoutRemoteBranch(const RemoteBranch& branch);
    Deferred<Done> askDeleteBranch(const std::string& name);
    void performBranchSwitch(const BranchSwitchPlan& plan, bool stashingFirst);
    // Answers the prompt in `refPrompt`: `text` is the name typed (a new branch, the new name, a
    // tag, a local name), `message` a tag's message; confirmations take neither. Clears the prompt.
    void confirmRefPrompt(const std::string& text = {}, const std::string& message = {});
    void cancelRefPrompt();
    // What is wrong with the name typed for the prompt, or none (asked while typing).
    std::optional<std::string> refNameProblem(const std::string& text) const;

    // ----- Ignore rules and project files -----

    void ignore(const std::string& path, bool stopTracking);
    std::optional<std::string> fileActionBlocker(const std::string& path) const;
    void createFile(const std::string& name, const std::string& folder);
    void renameFile(const std::string& path, const std::string& name);
    void trashFile(const std::string& path);

    // ----- Launch option -----

    // "--present pull|formulas|stash".
    void runPresentation(const std::string& value);

    // The model's one runner of undoable git actions (review::runGitAction), for the flows and
    // the change list: `work` runs off the main thread and returns the step that reverses it
    // (none: nothing to undo) and the text for the activity log. Nothing starts while busy or
    // without a repository; `success` runs after the push, `completion` at the very end either
    // way; the result tells whether the work succeeded (false too when it did not start).
    using GitWork = review::GitActionWork;
    Deferred<bool> runGitAction(const std::string& title, GitWork work, std::function<void()> success = {},
                                std::function<void(bool)> completion = {});

private:
    explicit GitFlows(TovakModel& model);

    std::set<std::string> unsaved() const;
    std::optional<std::string> root() const;
    void scheduleRemoteCheck(std::chrono::milliseconds delay);
    void finishPull(const GitRepository::PullPlan& plan, GitRepository::PullKind kind,
                    const GitRepository::PullOutcome& outcome);
    void switchTo(const BranchSwitchTarget& target);
    void ignoreNow(const std::string& path, bool stopTracking);
    void afterRebaseCompleted(const std::string& rootPath, const std::string& head);

    TovakModel& model_;
    Hooks hooks_;
    ScheduledCall remoteTimer_;
    // Roots whose completed rebase reopens the delivery sheet once the snapshot is read again.
    std::set<std::string> pendingDelivery_;
};

} // namespace tovak
