/*
 * Holds the model's property table as X-macro lists: a caller passes the name of a macro taking
 * four arguments, and the list calls it once per row, in the order written. The lists declare
 * nothing themselves; the macro passed in decides what a row becomes. With one that expands to
 * `type name = initial;`, the row for busy turns into `bool busy = false;`, and with one that
 * expands to `name,` the same row gives an enumerator. TOVAK_ALL_PROPERTIES chains the groups for
 * code that needs the whole table.
 */
#pragma once
// The tracked properties of the model, one line each, by group:
//   X(name, type, initial value, Notify kind)
// The lists make both the property ids (PropertyId.h) and the members of the groups
// (ModelState.h), so an id can never be missing for a property or left over without one.
// Untracked state (task handles, request ids, caches, refresh bookkeeping) are plain fields of
// the groups and appear here not at all. Types with a comma are named in ModelTypes.h.
#include "Tovak/model/ModelTypes.h"

// The whole list is one logical line, which is why every row but the last ends in a backslash.
// Lines are joined before comments are removed, so a `//` comment beside a row would swallow the
// rows after it; notes belong above the `#define`. snapshot and hasSnapshot are separate rows with
// separate ids: an observer that lists hasSnapshot alone is not refreshed by a change announced
// for snapshot. snapshot and activity are the two rows marked `always` in this group.
#define TOVAK_PROJECT_PROPERTIES(X)                                                  \
    X(projects, ProjectList, {}, onChange)                                           \
    X(repositoryURL, OptionalText, {}, onChange)                                     \
    X(snapshot, OptionalSnapshot, {}, always)                                        \
    X(hasSnapshot, bool, false, onChange)                                            \
    X(isDemo, bool, false, onChange)                                                 \
    X(busy, bool, false, onChange)                                                   \
    X(projectReadStatus, OptionalText, {}, onChange)                                 \
    X(errorMessage, OptionalText, {}, onChange)                                      \
    X(missingProjectPath, OptionalText, {}, onChange)                                \
    X(notRepositoryPath, OptionalText, {}, onChange)                                 \
    X(gitStartupState, GitStartupState, {}, onChange)                                \
    X(gitInstallMessage, OptionalText, {}, onChange)                                 \
    X(gitInstallerRunning, bool, false, onChange)                                    \
    X(activity, ActivityList, {}, always)                                            \
    X(showActivity, bool, false, onChange)                                           \
    X(preferencesStatus, std::string, {}, onChange)                                  \
    X(largeRepositoryOffer, bool, false, onChange)                                   \
    X(lastSlowStatus, double, 0, onChange)

// A ModelObserver matches on ids, so a view must name each of these rows it reads. One that lists
// fileDiff and diffLoading gets a single refresh when both are announced before its queued call
// runs, but none when fileDiffs or selectedFileIDs is announced. selectedFileID and
// selectedFileIDs are stored apart, and nothing in the table keeps the single id within the set,
// so code that writes one has to mind the other. The default loadSelectedDiffs in ModelPeers
// resolves at once without touching the model, so it leaves the diffs and the loading flag as they
// were.
#define TOVAK_CHANGES_PROPERTIES(X)                                                  \
    X(area, ChangeArea, ChangeArea::working, onChange)                               \
    X(selectedFileID, OptionalText, {}, onChange)                                    \
    X(selectedFileIDs, TextSet, {}, onChange)                                        \
    X(lineCounts, LineCountMap, {}, onChange)                                        \
    X(fileDiff, OptionalFileDiff, {}, always)                                        \
    X(fileDiffs, FileDiffList, {}, always)                                           \
    X(diffLoading, bool, false, onChange)                                            \
    X(selectedLines, LineSelection, {}, onChange)                                    \
    X(content, TovakContent, TovakContent::diff, onChange)                           \
    X(reviewCommentReveal, OptionalCommentReveal, {}, onChange)

// draftMessage, deliveryRemote, deliveryBranch, scriptPath, scriptArguments and profileName are
// plain strings that start empty, so empty text and "not set yet" look the same to a reader.
// deliveryRebaseFirst is the one flag here that starts true while the other four start false; code
// that resets the group has to go by the third column, not clear every flag. commitCheckWaiting is
// a row of its own beside commitCheck, so a waiting state and an earlier result can be held at the
// same time. deliveryPlan is the one row marked `always`.
#define TOVAK_COMMIT_PROPERTIES(X)                                                   \
    X(draftMessage, std::string, {}, onChange)                                       \
    X(amendLast, bool, false, onChange)                                              \
    X(showCommitComposer, bool, false, onChange)                                     \
    X(commitSuggestion, CommitSuggestion, {}, onChange)                              \
    X(commitCheck, OptionalCommitCheck, {}, onChange)                                \
    X(commitCheckOverride, OptionalText, {}, onChange)                               \
    X(commitCheckWaiting, bool, false, onChange)                                     \
    X(lastCommit, OptionalCommitToast, {}, onChange)                                 \
    X(dailyStats, DailyStats, {}, onChange)                                          \
    X(showDelivery, bool, false, onChange)                                           \
    X(deliveryKind, DeliveryKind, DeliveryKind::push, onChange)                      \
    X(deliveryRemote, std::string, {}, onChange)                                     \
    X(deliveryBranch, std::string, {}, onChange)                                     \
    X(deliveryRemoteBranches, TextList, {}, onChange)                                \
    X(scriptPath, std::string, {}, onChange)                                         \
    X(scriptArguments, std::string, {}, onChange)                                    \
    X(profileName, std::string, {}, onChange)                                        \
    X(selectedProfileID, OptionalText, {}, onChange)                                 \
    X(deliveryPlan, DeliveryPlanPointer, {}, always)                                 \
    X(deliveryRebaseFirst, bool, true, onChange)                                     \
    X(githubRequests, GitHubRequestMap, {}, onChange)

// The three revision rows are ordinary properties: each has its own id and starts at 0, and
// nothing in this table ties it to the value beside it. Replacing reviewComments, reviewLedger or
// allChanges moves the number only if some code writes that as well, which matters to readers that
// go by the revision. diffEditReturn and diffEditReveal share a type but are two values with two
// ids. The same holds for allChangesSelection and the selectedLines row of the changes group.
// allChanges and reviewFocusAfterUndo are marked `always`.
#define TOVAK_REVIEW_PROPERTIES(X)                                                   \
    X(reviewComments, ReviewCommentList, {}, onChange)                               \
    X(reviewCommentsRevision, std::uint64_t, 0, onChange)                            \
    X(reviewLedger, ReviewLedger, {}, onChange)                                      \
    X(reviewLedgerRevision, std::uint64_t, 0, onChange)                              \
    X(undoLabel, OptionalText, {}, onChange)                                         \
    X(redoLabel, OptionalText, {}, onChange)                                         \
    X(allChanges, FileDiffList, {}, always)                                          \
    X(allChangesRevision, std::uint64_t, 0, onChange)                                \
    X(allChangesLoading, bool, false, onChange)                                      \
    X(allChangesNotice, OptionalText, {}, onChange)                                  \
    X(allChangesSelection, LineSelection, {}, onChange)                              \
    X(reviewFocusAfterUndo, OptionalFocusAfterUndo, {}, always)                      \
    X(aiBatches, AIBatchList, {}, onChange)                                          \
    X(capsule, OptionalCapsule, {}, onChange)                                        \
    X(turnFilter, OptionalText, {}, onChange)                                        \
    X(inReviewCount, std::int64_t, 0, onChange)                                      \
    X(openingBanner, OptionalText, {}, onChange)                                     \
    X(reviewBrowsingFileKey, OptionalText, {}, onChange)                             \
    X(openingReviewTally, OptionalTally, {}, onChange)                               \
    X(diffEditReturn, OptionalDiffEditReturn, {}, onChange)                          \
    X(diffEditReveal, OptionalDiffEditReturn, {}, onChange)                          \
    X(reviewFileJump, OptionalFileJump, {}, onChange)                                \
    X(lastAccept, OptionalRecentAccept, {}, onChange)                                \
    X(lastReject, OptionalRecentReject, {}, onChange)                                \
    X(discardPrompt, OptionalDiscardPrompt, {}, onChange)                            \
    X(showMemory, bool, false, onChange)

// A comma inside braces still separates macro arguments, while one inside parentheses does not. An
// initial value written as `{1, 2}` would therefore hand X five arguments instead of four and fail
// to compile; a call such as HistoryScope::focus() passes as one. Two numbers start above zero
// although history starts empty: historyLaneCount at 1 and historyRequestedLimit at 500. Neither
// can tell a reader whether commits are loaded, or how many. commitFileDiff is the one row here
// marked `always`.
#define TOVAK_HISTORY_PROPERTIES(X)                                                  \
    X(history, CommitNodeList, {}, onChange)                                         \
    X(historyLaneCount, std::int64_t, 1, onChange)                                   \
    X(historyRevision, std::uint64_t, 0, onChange)                                   \
    X(historyLoading, bool, false, onChange)                                         \
    X(historyRequestedLimit, std::int64_t, 500, onChange)                            \
    X(historyHasMore, bool, false, onChange)                                         \
    X(historyScope, HistoryScope, HistoryScope::focus(), onChange)                   \
    X(historyRowsByID, GraphRowMap, {}, onChange)                                    \
    X(historyComparison, OptionalComparison, {}, onChange)                           \
    X(branchOverview, BranchOverview, {}, onChange)                                  \
    X(branchOverviewRevision, std::uint64_t, 0, onChange)                            \
    X(commitDetail, OptionalCommitDetail, {}, onChange)                              \
    X(selectedCommitAbilities, OptionalAbilities, {}, onChange)                      \
    X(rollbackPrompt, OptionalRollbackPlan, {}, onChange)                            \
    X(mergePrompt, OptionalMergePlan, {}, onChange)                                  \
    X(squashPrompt, OptionalSquashPlan, {}, onChange)                                \
    X(historySearch, OptionalText, {}, onChange)                                     \
    X(historyPath, OptionalText, {}, onChange)                                       \
    X(selectedCommitID, OptionalText, {}, onChange)                                  \
    X(selectedCommitFile, OptionalText, {}, onChange)                                \
    X(commitFileDiff, OptionalFileDiff, {}, always)                                  \
    X(compareBaseID, OptionalText, {}, onChange)

// Whether a panel shows, what it shows and what went wrong are separate rows. showPull can be true
// while pullPlan is still empty, so a view has to handle that state, with pullLoading and
// pullProblem to tell the cases apart. An observer listing all four runs once for writes made in
// the same event-loop turn; if the plan arrives in a later turn, it runs again, and the first run
// sees the state in between. pullKind starts at fastForward, so it names a kind even before there
// is a plan. stashPlans and fetchJobs are marked `always`.
#define TOVAK_GITFLOW_PROPERTIES(X)                                                  \
    X(showStashes, bool, false, onChange)                                            \
    X(stashEntries, StashEntryList, {}, onChange)                                    \
    X(stashPlans, StashPlanMap, {}, always)                                          \
    X(conflictedRestores, StashEntryMap, {}, onChange)                               \
    X(showPull, bool, false, onChange)                                               \
    X(pullPlan, OptionalPullPlan, {}, onChange)                                      \
    X(pullKind, PullKind, PullKind::fastForward, onChange)                           \
    X(pullLoading, bool, false, onChange)                                            \
    X(pullProblem, OptionalText, {}, onChange)                                       \
    X(lastFetch, OptionalDate, {}, onChange)                                         \
    X(fetchProblem, OptionalText, {}, onChange)                                      \
    X(remoteFetchChanges, RemoteBranchChangeList, {}, onChange)                      \
    X(fetchJobs, FetchJobMap, {}, always)                                            \
    X(showRemotes, bool, false, onChange)                                            \
    X(remoteList, GitRemoteList, {}, onChange)                                       \
    X(remoteRemoval, OptionalRemoteRecord, {}, onChange)                             \
    X(branchSwitchPrompt, OptionalBranchSwitchPlan, {}, onChange)                    \
    X(refPrompt, OptionalRefPrompt, {}, onChange)                                    \
    X(showWorktrees, bool, false, onChange)                                          \
    X(worktrees, WorktreeStatusList, {}, onChange)

// keepTerminalsRunning, glassSurfaces, editorLineBlame, markdownDiffRendered and companionMotion
// start true and the other bool rows false, so a reset has to follow each row. showShortcuts reads
// like a flag, but its off value is ShortcutSheetState::hidden. The number literals rely on the
// type column: editorFontSize's 18 becomes a double there, while an expansion using `auto` would
// make it an int. MarkdownIndex equality takes in the revision as well as the files, so indexes
// with the same files at revisions 4 and 5 differ. editorWorkspace, projectTree, agentSession and
// agentSessions are marked `always`.
#define TOVAK_SETTINGS_PROPERTIES(X)                                                 \
    X(editorWorkspace, EditorWorkspacePointer, {}, always)                           \
    X(editorChrome, OptionalText, {}, onChange)                                      \
    X(keepTerminalsRunning, bool, true, onChange)                                    \
    X(showTerminal, bool, false, onChange)                                           \
    X(paneLayout, PaneLayoutState, PaneLayoutState::initial(), onChange)             \
    X(paneFocusRequest, OptionalPaneFocusRequest, {}, onChange)                      \
    X(appearance, TovakAppearance, TovakAppearance::system, onChange)                \
    X(theme, TovakTheme, TovakTheme(), onChange)                                     \
    X(glassSurfaces, bool, true, onChange)                                           \
    X(editorLineBlame, bool, true, onChange)                                         \
    X(markdownDiffRendered, bool, true, onChange)                                    \
    X(diffLayout, DiffLayout, DiffLayout::sideBySide, onChange)                      \
    X(foldWhitespace, bool, false, onChange)                                         \
    X(companionMotion, bool, true, onChange)                                         \
    X(ideaHotKey, IdeaHotKey, {}, onChange)                                          \
    X(editorFontSize, double, 18, onChange)                                          \
    X(markdownFontFamily, std::string, {}, onChange)                                 \
    X(markdownFontSize, double, 16, onChange)                                        \
    X(markdownReadingWidth, double, 720, onChange)                                   \
    X(fileSearch, std::string, {}, onChange)                                         \
    X(browserPaths, TextList, {}, onChange)                                          \
    X(projectTree, ProjectTreePointer, {}, always)                                   \
    X(treeLoading, bool, false, onChange)                                            \
    X(treeError, OptionalText, {}, onChange)                                         \
    X(showSettings, bool, false, onChange)                                           \
    X(showPalette, bool, false, onChange)                                            \
    X(showQuickOpen, bool, false, onChange)                                          \
    X(showProjectSearch, bool, false, onChange)                                      \
    X(showOverview, bool, false, onChange)                                           \
    X(showDocHistory, bool, false, onChange)                                         \
    X(showHooksSetup, bool, false, onChange)                                         \
    X(showAllTerminals, bool, false, onChange)                                       \
    X(terminalSession, TerminalSessionPointer, {}, onChange)                         \
    X(terminalTabs, TerminalSessionList, {}, onChange)                               \
    X(terminalColumns, PaneColumnsMap, {}, onChange)                                 \
    X(splitRoom, SplitRoomMap, {}, onChange)                                         \
    X(terminalServiceNotice, OptionalText, {}, onChange)                             \
    X(terminalServiceSharesCoalition, bool, false, onChange)                         \
    X(incompatibleTerminalService, OptionalPTYHello, {}, onChange)                   \
    X(orphanTerminalCount, std::int64_t, 0, onChange)                                \
    X(allTerminalCountOutsideProject, OptionalCount, {}, onChange)                   \
    X(allTerminalsRevision, std::int64_t, 0, onChange)                               \
    X(showAISettings, bool, false, onChange)                                         \
    X(aiSettings, AISettings, {}, onChange)                                          \
    X(aiAssist, OptionalAIAssist, {}, onChange)                                      \
    X(showShortcuts, ShortcutSheetState, ShortcutSheetState::hidden, onChange)       \
    X(tour, TourState, {}, onChange)                                                 \
    X(readerCommentDraft, OptionalReaderCommentDraft, {}, onChange)                  \
    X(projectSearchQuery, std::string, {}, onChange)                                 \
    X(searchCaseSensitive, bool, false, onChange)                                    \
    X(projectSearching, bool, false, onChange)                                       \
    X(projectSearchResult, OptionalProjectSearchResult, {}, onChange)                \
    X(aiTabSelected, bool, false, onChange)                                          \
    X(agentSession, AgentSessionPointer, {}, always)                                 \
    X(agentSessions, AgentSessionList, {}, always)                                   \
    X(agentDraft, std::string, {}, onChange)                                         \
    X(agentContext, AgentContextList, {}, onChange)                                  \
    X(ideaNotes, OptionalIdeaNotes, {}, onChange)                                    \
    X(ideaTasks, OptionalProjectTasks, {}, onChange)                                 \
    X(selectedTask, OptionalProjectTask, {}, onChange)                               \
    X(markdownIndex, OptionalMarkdownIndex, {}, onChange)                            \
    X(agentComposerFocus, std::int64_t, 0, onChange)

// X is handed on by name and expands only where a group list calls it with a row. The groups
// follow each other with nothing in between, so the row macro has to bring its own `,` or `;`.
// When it makes enumerators in one enum, a property name must be unique across all seven groups,
// because a second use would define the same enumerator twice. A new group has to be added here
// too, or its rows are left out of whatever is built from this macro. A row inserted in an early
// group shifts the position of every later one.
#define TOVAK_ALL_PROPERTIES(X)   \
    TOVAK_PROJECT_PROPERTIES(X)   \
    TOVAK_CHANGES_PROPERTIES(X)   \
    TOVAK_COMMIT_PROPERTIES(X)    \
    TOVAK_REVIEW_PROPERTIES(X)    \
    TOVAK_HISTORY_PROPERTIES(X)   \
    TOVAK_GITFLOW_PROPERTIES(X)   \
    TOVAK_SETTINGS_PROPERTIES(X)
