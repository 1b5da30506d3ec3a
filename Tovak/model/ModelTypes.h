#pragma once
// Names for the types of the model's properties (used by the property lists, which cannot take
// a type with a comma), and the records the model holds of areas built elsewhere.
#include "Tovak/model/AISettings.h"
#include "Tovak/model/AgentSession.h"
#include "Tovak/model/AIBatch.h"
#include "Tovak/model/DailyStats.h"
#include "Tovak/model/EditorWorkspace.h"
#include "Tovak/model/GitHubTarget.h"
#include "Tovak/model/IdeaNote.h"
#include "Tovak/model/MarkdownIndex.h"
#include "Tovak/model/ReviewPageValues.h"
#include "Tovak/model/ModelPeers.h"
#include "Tovak/model/ModelValues.h"
#include "Tovak/model/ProjectSearchTypes.h"
#include "Tovak/model/ProjectTreeSnapshot.h"
#include "Tovak/model/RecentReject.h"
#include "Tovak/model/RefPrompt.h"
#include "Tovak/model/TaskRunner.h"
#include "Tovak/model/TerminalSessionBase.h"

#include "Tovak/theme/TovakTheme.h"
#include "Tovak/workspace/PaneLayout.h"
#include "Tovak/workspace/PreferenceValues.h"
#include "Tovak/workspace/ProjectPreferences.h"
#include "Tovak/workspace/ReviewRecords.h"

#include "TovakCore/git/GitRepository.h"
#include "TovakCore/pty/PTYProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovak {

// The result of the pre-commit check (the delivery area fills it): what it found, for which
// snapshot, and the staged hunks it saw with their content keys.
struct CommitCheck {
    struct Hunk {
        std::string path;
        std::string key;
        friend bool operator==(const Hunk&, const Hunk&) = default;
    };
    struct Finding {
        std::string label;  // the kind's label, e.g. "密钥"
        std::string path;
        std::string detail;
        bool blocking = true;
        friend bool operator==(const Finding&, const Finding&) = default;
    };
    std::string fingerprint;
    std::vector<Finding> findings;
    std::vector<Hunk> stagedHunks;
    bool complete = true;

    bool blocks() const {
        for (const auto& f : findings)
            if (f.blocking) return true;
        return false;
    }
    // Per path, the staged hunks whose key is not among the reviewed ones.
    static std::map<std::string, std::int64_t> unreviewedHunkCounts(const std::vector<Hunk>& hunks,
                                                                    const std::set<std::string>& reviewed);
    friend bool operator==(const CommitCheck&, const CommitCheck&) = default;
};

// The command a delivery runs.
struct DeliveryCommand {
    std::string executable;
    std::vector<std::string> arguments;
    // The command line as shown to the user: every word in single quotes.
    std::string displayText() const;
};

// The prepared delivery, locked to the commit it delivers and the form it was made from. The
// delivery area builds it; the model holds it, drops it on every form edit and shows it.
struct DeliveryPlan {
    std::string root;
    std::string head;
    std::string formSignature;
    DeliveryKind kind = DeliveryKind::push;
    std::optional<std::string> endpoint;
    DeliveryCommand command;
    std::optional<std::pair<std::string, std::string>> base;  // remote branch name, its commit
    std::optional<std::string> baseProblem;
    std::int64_t behind = 0;
    std::string destinationRef;  // "refs/for/main", "refs/heads/main"
};

// A request that the diff view scroll to a review comment.
struct ReviewCommentReveal {
    std::string id;
    ReviewComment comment;
    friend bool operator==(const ReviewCommentReveal&, const ReviewCommentReveal&) = default;
};

// A comment being written on lines of the Markdown reader.
struct ReaderCommentDraft {
    std::string id;
    std::string path;
    std::int64_t firstLine = 1;
    std::int64_t lastLine = 1;
    std::string quote;
    friend bool operator==(const ReaderCommentDraft&, const ReaderCommentDraft&) = default;
};

// A question asked before something is thrown away: the review area fills it and the window
// asks it. `confirm` runs once, after the prompt has been cleared.
// The shortcut sheet: hidden, shown while the modifier is held, or pinned.
enum class ShortcutSheetState { hidden, held, pinned };

// The first-run tour: the steps done and whether it was dismissed.
struct TourState {
    std::set<std::string> done;  // "review", "accept", "undo", "shortcuts"
    bool dismissed = false;
    // "tour.json": {"done": [steps], "dismissed": flag}; anything unreadable is the empty tour.
    static TourState fromJson(const Json& value);
    friend bool operator==(const TourState&, const TourState&) = default;
};

using OptionalText = std::optional<std::string>;
using TextList = std::vector<std::string>;
using TextSet = std::set<std::string>;
using ProjectList = std::vector<ProjectPreferences>;
using OptionalSnapshot = std::optional<RepositorySnapshot>;
using ActivityList = std::vector<ActivityEntry>;
using LineCountMap = std::map<std::string, LineCount>;
using OptionalFileDiff = std::optional<FileDiff>;
using FileDiffList = std::vector<FileDiff>;
using LineSelection = std::map<std::string, std::set<std::int64_t>>;
using OptionalCommitCheck = std::optional<CommitCheck>;
using OptionalCommitToast = std::optional<CommitToast>;
using DeliveryPlanPointer = std::shared_ptr<const DeliveryPlan>;
using ReviewCommentList = std::vector<ReviewComment>;
using OptionalFocusAfterUndo = std::optional<std::pair<std::vector<std::string>, std::chrono::system_clock::time_point>>;
using CommitNodeList = std::vector<CommitNode>;
using HistoryScope = GitRepository::HistoryScope;
using StashEntryList = std::vector<StashEntry>;
using OptionalPullPlan = std::optional<GitRepository::PullPlan>;
using PullKind = GitRepository::PullKind;
using OptionalDate = std::optional<std::chrono::system_clock::time_point>;
using RemoteBranchChangeList = std::vector<RemoteBranchChange>;
using WorktreeStatusList = std::vector<WorktreeStatus>;
using EditorWorkspacePointer = std::shared_ptr<EditorWorkspace>;
using OptionalPaneFocusRequest = std::optional<PaneFocusRequest>;
using OptionalCommentReveal = std::optional<ReviewCommentReveal>;
using OptionalReaderCommentDraft = std::optional<ReaderCommentDraft>;
using OptionalDiscardPrompt = std::optional<DiscardPrompt>;
using OptionalCommitDetail = std::optional<CommitDetail>;
using GraphRowMap = std::map<std::string, CommitGraphRow>;
using OptionalComparison = std::optional<BranchOverview::Comparison>;
using OptionalAbilities = std::optional<GitRepository::CommitAbilities>;
using OptionalRollbackPlan = std::optional<GitRepository::RollbackPlan>;
using OptionalMergePlan = std::optional<GitRepository::MergePlan>;
using OptionalSquashPlan = std::optional<GitRepository::SquashPlan>;
using StashPlanMap = std::map<std::string, StashRestorePlan>;
using StashEntryMap = std::map<std::string, StashEntry>;
using GitRemoteList = std::vector<GitRemote>;
using OptionalRemoteRecord = std::optional<RemoteRecord>;
using OptionalBranchSwitchPlan = std::optional<BranchSwitchPlan>;
using OptionalRefPrompt = std::optional<RefPrompt>;
using FetchJobMap = std::map<std::string, TaskHandle>;
using PaneColumnsMap = std::map<std::string, PaneColumns>;
using SplitRoomMap = std::map<TovakPane, bool>;
using OptionalCount = std::optional<std::int64_t>;
using OptionalAIAssist = std::optional<AIAssistState>;
using AIBatchList = std::vector<AIBatch>;
using OptionalCapsule = std::optional<AIActivityCapsule>;
using OptionalPTYHello = std::optional<PTYProtocol::Hello>;
using OptionalTally = std::optional<ReviewTally>;
using OptionalDiffEditReturn = std::optional<DiffEditReturn>;
using OptionalFileJump = std::optional<ReviewFileJump>;
using OptionalProjectSearchResult = std::optional<ProjectSearchResult>;
using OptionalRecentAccept = std::optional<RecentAccept>;
using GitHubRequestMap = std::map<GitHubTarget, std::string>;
using OptionalIdeaNotes = std::optional<std::vector<IdeaNote>>;
using AgentContextList = std::vector<ModelPeers::AgentContext>;
using OptionalMarkdownIndex = std::optional<MarkdownIndex>;
using OptionalProjectTasks = std::optional<std::vector<ProjectTask>>;
using OptionalProjectTask = std::optional<ProjectTask>;
using ProjectTreePointer = std::shared_ptr<const ProjectTreeSnapshot>;

} // namespace tovak
