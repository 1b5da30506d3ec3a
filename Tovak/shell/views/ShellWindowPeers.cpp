/*
 * Passes the calls of the window's controls on to whatever carries them out: git work to the
 * GitFlows of the model, diff, staging and comment work to free functions that take the model, and
 * terminals, agents, panels and recovery to the optional entries of areas_. Those entries are
 * tested at each use, so a call for an absent one does nothing or falls back on WindowPeers.
 * Hardly any state is kept here: what the controls change or ask about, such as the prompt in
 * model().flows, lives in the model.
 */
#include "Tovak/shell/views/ShellWindowPeers.h"

#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/review/ReviewWatch.h"
#include "Tovak/changes/ReviewCommentOps.h"
#include "Tovak/changes/ReviewCommentSend.h"
#include "Tovak/changes/Staging.h"
#include "Tovak/diff/DiffEditing.h"
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/review/ReviewFlow.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/terminal/TerminalModel.h"

#include <QApplication>

namespace tovak {

namespace {

// The window names terminals by their text ids; the terminal model by their UUIDs. A text that
// is no UUID names no terminal.
std::optional<Uuid> terminalID(const std::string& id) { return Uuid::parse(id); }

// Null stands both for no id and for an id that no hunk of this diff carries. The callers treat
// the two alike and go on with the diff alone.
const DiffHunk* hunkOf(const FileDiff& diff, const std::optional<std::string>& id) {
    if (!id) return nullptr;
    for (const DiffHunk& hunk : diff.hunks())
        if (hunk.id == *id) return &hunk;
    return nullptr;
}

} // namespace

ShellWindowPeers::ShellWindowPeers(TovakModel& model, Areas areas)
    : WindowPeers(model), areas_(std::move(areas)), theme_(model) {
    // The editor's hooks stay empty until the editor area is joined.
    GitFlows::Hooks hooks;
    // The hook keeps a reference to the model, so the model has to outlive it. Its string argument
    // is ignored: the refresh covers the watches of the whole model.
    hooks.refreshReviewWatches = [&model](const std::string&) { return review::refreshReviewWatches(model); };
    GitFlows::install(model).setHooks(std::move(hooks));
}

void ShellWindowPeers::openPull() { GitFlows::install(model()).openPull(); }

void ShellWindowPeers::askCreateAndSwitch() {
    // A blocker is present only when a new branch is impossible now. Its text is dropped here and
    // the prompt stays closed; the beep is the only answer.
    if (newBranchBlocker()) return beep();
    // Asking ends with the prompt stored in the model; no branch is created or switched in this
    // call.
    model().flows.refPrompt = RefPrompt::createAndSwitch();
}

// Like creation, renaming only puts a prompt in the model, while the question before a deletion is
// left to GitFlows.
void ShellWindowPeers::askRenameBranch(const std::string& name) { model().flows.refPrompt = RefPrompt::renameBranch(name); }

void ShellWindowPeers::askDeleteBranch(const std::string& name) { GitFlows::install(model()).askDeleteBranch(name); }

void ShellWindowPeers::checkoutBranch(const std::string& name) { GitFlows::install(model()).checkoutBranch(name); }

void ShellWindowPeers::checkoutRemoteBranch(const RemoteBranch& branch) {
    GitFlows::install(model()).checkoutRemoteBranch(branch);
}

void ShellWindowPeers::performBranchSwitch(const BranchSwitchPlan& plan, bool stashingFirst) {
    GitFlows::install(model()).performBranchSwitch(plan, stashingFirst);
}

std::optional<std::string> ShellWindowPeers::newBranchBlocker() const {
    return GitFlows::install(model()).newBranchBlocker();
}

std::optional<std::string> ShellWindowPeers::branchSwitchBlocker() const {
    return GitFlows::install(model()).branchSwitchBlocker();
}

void ShellWindowPeers::openFolderPanel() {
    // Calling an empty std::function throws, so the panel and recovery callbacks are tested before
    // each call.
    if (areas_.openFolderPanel) areas_.openFolderPanel();
}

void ShellWindowPeers::openFilePanel() {
    if (areas_.openFilePanel) areas_.openFilePanel();
}

// The three answers to a missing project share the one recover callback and differ only in the
// choice they pass.
void ShellWindowPeers::relocateMissingProject() {
    if (areas_.recover) areas_.recover(ProjectRecovery::Choice::relocate);
}

void ShellWindowPeers::removeMissingProject() {
    if (areas_.recover) areas_.recover(ProjectRecovery::Choice::remove);
}

void ShellWindowPeers::enableGitAndOpen() {
    if (areas_.recover) areas_.recover(ProjectRecovery::Choice::enableGit);
}

void ShellWindowPeers::toggleTerminal() {
    // This is the one terminal call here that hands over to the base class when there is no
    // terminal model; the jump, new, reopen, select, close and rename calls just do nothing.
    if (areas_.terminals) areas_.terminals->toggleTerminal();
    else WindowPeers::toggleTerminal();
}

void ShellWindowPeers::performTerminalJump() {
    if (areas_.terminals) areas_.terminals->performTerminalJump();
}

void ShellWindowPeers::newTerminal() {
    if (areas_.terminals) areas_.terminals->newTerminalTab();
}

void ShellWindowPeers::reopenTerminal() {
    if (areas_.terminals) areas_.terminals->reopenTerminal();
}

void ShellWindowPeers::selectTerminal(const std::string& id) {
    // Both conditions must hold: the text parses as a UUID and there is a terminal model. The
    // parsed value is tested first, so it is never dereferenced when empty.
    if (auto uuid = terminalID(id); uuid && areas_.terminals) areas_.terminals->selectTerminal(*uuid);
}

void ShellWindowPeers::closeTerminal(const std::string& id) {
    if (auto uuid = terminalID(id); uuid && areas_.terminals) areas_.terminals->closeTerminal(*uuid);
}

void ShellWindowPeers::renameTerminal(const std::string& id, const std::string& name) {
    if (auto uuid = terminalID(id); uuid && areas_.terminals) areas_.terminals->renameTerminal(*uuid, name);
}

void ShellWindowPeers::openAgentTab() {
    if (areas_.conversations) areas_.conversations->openAgentTab();
}

void ShellWindowPeers::splitTerminal(bool toLeft, const std::optional<std::string>& tabID) {
    // The free function takes the side the other way round, so toLeft true is passed as false. The
    // tovak:: prefix is needed, since inside the class the plain name finds this method and not
    // the free function; the same goes for the three column calls below.
    tovak::splitTerminal(model(), !toLeft, tabID);
}

std::optional<std::string> ShellWindowPeers::splitBlocker(TovakPane pane) const {
    return tovak::splitBlocker(model(), pane);
}

std::optional<std::string> ShellWindowPeers::activeColumnID(TovakPane pane) const {
    return tovak::activeColumnID(model(), pane);
}

void ShellWindowPeers::activateColumn(TovakPane pane, const std::string& columnID) {
    tovak::activateColumn(model(), pane, columnID);
}

void ShellWindowPeers::beep() { QApplication::beep(); }

std::string ShellWindowPeers::agentTitle() const {
    // Without conversations the base class supplies the title, so the caller gets a string in
    // either case.
    return areas_.conversations ? areas_.conversations->agentTitle() : WindowPeers::agentTitle();
}

void ShellWindowPeers::applySelectedFiles() { changes::stageOrUnstageSelection(model()); }

void ShellWindowPeers::stageFile(const FileChange& file) { changes::stageFile(model(), file); }

void ShellWindowPeers::unstageFile(const FileChange& file) { changes::unstageFile(model(), file); }

void ShellWindowPeers::discardFiles(const std::vector<FileChange>& files) {
    const OptionalSnapshot& snapshot = model().project.snapshot;
    // The plan below needs the snapshot's fingerprint, so without a snapshot nothing can be
    // discarded. An empty selection ends here too, before a plan is run for no files.
    if (!snapshot || files.empty()) return;
    // The fingerprint ties the plan to the snapshot the model holds at this moment.
    review::runPlan(model(), review::discardFiles(files, std::nullopt, snapshot->fingerprint), {});
}

// Two things can send this to the fallback at the end: the hunk id names nothing in the diff, or
// no editing point can be made from the hunk and the selected lines. Either way something still
// opens.
void ShellWindowPeers::editBeside(const FileDiff& diff, const std::optional<std::string>& hunkID,
                                  const std::set<std::int64_t>& selected) {
    // A hunk with selected lines edits from its editing point (checked against the file); the
    // diff alone opens beside the diff at its first change.
    if (const DiffHunk* hunk = hunkOf(diff, hunkID))
        if (auto point = DiffEditPoint::make(*hunk, selected, std::nullopt)) return editFromDiff(model(), *point, diff);
    openBesideDiff(model(), diff);
}

void ShellWindowPeers::editFromDiffAt(const FileDiff& diff, std::int64_t line, const std::optional<std::string>& hunkID,
                                      const std::string& expectedText) {
    DiffEditPoint point;
    point.line = line;
    // The line alone is enough to go on: with an unknown hunk the point keeps its default hunk and
    // the edit still starts.
    if (const DiffHunk* hunk = hunkOf(diff, hunkID)) point.hunk = *hunk;
    editFromDiff(model(), point, diff, expectedText);
}

void ShellWindowPeers::sendReviewCommentsToTerminal() { changes::sendReviewCommentsToTerminal(model()); }

void ShellWindowPeers::copyReviewComments() { changes::copyReviewComments(model()); }

void ShellWindowPeers::deleteReviewComment(const std::string& id) { changes::deleteReviewComment(model(), id); }

void ShellWindowPeers::clearOutdatedReviewComments() { changes::clearOutdatedReviewComments(model()); }

void ShellWindowPeers::clearReviewComments() { changes::clearReviewComments(model()); }

void ShellWindowPeers::addReaderComment(const ReaderCommentDraft& draft, const std::string& body) {
    changes::addReaderComment(model(), draft, body);
}

void ShellWindowPeers::requestRemoveProject(const std::string& rootPath) {
    // Both branches are lvalues of one type, so the choice itself makes no copy and a derived
    // object behind areas_.removal keeps its own behaviour. noTerminals_ is a member so that the
    // stand-by lives as long as this object.
    ProjectRemoval::requestRemoveProject(model(), rootPath, areas_.removal ? *areas_.removal : noTerminals_);
}

// Merges the attention of one project folder with that of its worktrees. If /a is open with
// worktrees /a and /b, then /a is taken once, at the start, and /b is merged in; asking for /c
// while /a is open looks at /c alone.
std::optional<AgentAttention> ShellWindowPeers::attention(const std::string& rootPath, bool includingWorktrees) {
    const std::map<std::string, AgentAttention> sessions = model().agentSessionAttention();
    std::optional<AgentAttention> found;
    // A folder without an entry leaves the result as it was, so the result stays empty when none
    // of the folders asked about has one.
    auto take = [&](const std::string& root) {
        if (auto it = sessions.find(root); it != sessions.end()) AgentAttention::merge(found, it->second);
    };
    take(rootPath);
    // The model knows the worktrees of the open project only.
    if (includingWorktrees && model().project.repositoryURL.get() == OptionalText(rootPath))
        for (const WorktreeStatus& worktree : model().flows.worktrees.get())
            if (worktree.info.path != rootPath) take(worktree.info.path);
    return found;
}

void ShellWindowPeers::updateActivityCapsule() {
    // Without the turns model the call ends here, and the base class is not asked.
    if (areas_.turns) areas_.turns->turns().updateActivityCapsule();
}

} // namespace tovak
