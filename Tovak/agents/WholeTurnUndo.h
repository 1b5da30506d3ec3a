#pragma once
// Puts every file one agent turn changed back to its state before the turn, in one step, and only
// while all of them still equal the turn's recorded end state, so that nothing written after the
// turn is overwritten. The repository work and the undo stack are behind small interfaces: the
// model hands in its repository's serial executor and the review model's stack.
#include "Tovak/model/AIBatch.h"
#include "Tovak/agents/AgentFailure.h"
#include "Tovak/agents/AgentTurnStore.h"

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

// What undo asks of the repository: read the files of a step again, and put a step back
// (returning the state just before, the redo step).
class TurnWorktree {
public:
    virtual ~TurnWorktree() = default;
    virtual UndoStep recapture(const UndoStep& step) = 0;
    virtual UndoStep undo(const UndoStep& step) = 0;
};

// The work tree itself, for callers without a repository executor (and the tests).
class WorkTreeFiles final : public TurnWorktree {
public:
    explicit WorkTreeFiles(std::string root) : root_(std::move(root)) {}
    UndoStep recapture(const UndoStep& step) override;
    UndoStep undo(const UndoStep& step) override;

private:
    std::string root_;
};

// Where a successful undo is registered: the repository's undo and redo stack.
class TurnUndoStack {
public:
    virtual ~TurnUndoStack() = default;
    virtual void pushUndo(const std::string& title, const UndoStep& step, const std::optional<UndoStep>& expected) = 0;
};

struct TurnUndoPlan {
    std::string batch;
    std::string title;
    UndoStep restore;
    UndoStep expected;
    std::vector<std::string> shellPaths;      // touched without a pre-turn copy
    std::vector<std::string> uncapturedPaths; // the hook could not copy them before their first edit
    bool usedShell = false;
};

struct TurnUndoBeep {};
struct TurnUndoRefusal {
    std::string message;
};
using TurnUndoCheck = std::variant<TurnUndoBeep, TurnUndoRefusal, TurnUndoPlan>;

namespace turn_undo_text {
inline constexpr const char* legacy =
    "这一轮的旧快照含 .absent 后缀，无法区分真实文件与缺失标记。为避免误删文件，不能整批撤回；请在「全部改动」里按块处理。新的钩子已使用独立的缺失记录。";
std::string stateUnknown(const std::string& agentName);
inline constexpr const char* notYetRecorded =
    "还没记下这一轮结束时的文件（刚结束时稍等一下再试）；为了不覆盖之后的改动，这次没有撤回。可以在「全部改动」里按块处理。";
inline constexpr const char* changedSince =
    "这批改动之后文件又被改过，整批撤回会覆盖那些改动，所以没有执行。可以在「全部改动」里按块处理。";
inline constexpr const char* shellNote = "\n\n命令行（Bash）改过的文件无法自动撤回";
inline constexpr const char* uncapturedNote = "\n\n这些文件在第一次修改前没能保存副本，无法自动撤回";
} // namespace turn_undo_text

// The checks before anything is written, and the restore step built from the turn's pre folder.
TurnUndoCheck checkTurnUndo(const std::vector<AIBatch>& batches, const std::string& id, const std::string& gitDir);

struct TurnUndoResult {
    std::string text; // the activity entry's details
    UndoStep redo;
};
// Re-reads the files, refuses with the changed-since text when they moved on, else restores.
// Throws AgentFailure or the repository's errors.
TurnUndoResult performTurnUndo(const TurnUndoPlan& plan, TurnWorktree& worktree);

// After success: marks the turn undone in the store and pushes the undo entry.
void recordTurnUndo(const TurnUndoPlan& plan, const TurnUndoResult& result, AgentTurnStore& store, const std::string& key,
                    TurnUndoStack& stack);

// The newest stopped, not undone turn with at least one path.
const AIBatch* latestUndoableTurn(const std::vector<AIBatch>& batches);
// Whether a later, not undone turn than `id` lists `path`.
bool laterBatchEdited(const std::vector<AIBatch>& batches, const std::string& path, const std::string& id);

} // namespace tovak
