/*
 * Undoes one agent turn in three steps, each fed by the one before. checkTurnUndo turns the
 * records and the pre-turn copies into a beep, a refusal or a plan; performTurnUndo compares the
 * files with the plan's end state and only then writes; recordTurnUndo marks the turn and
 * registers the way back. The two functions at the end answer questions over the same batch list,
 * whose order they take as oldest first.
 */
#include "Tovak/agents/WholeTurnUndo.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/SafetyTypes.h"

#include <sys/stat.h>

#include <algorithm>

namespace tovak {
namespace {

// A step of another kind gives an empty list, so recapture then asks for no files.
std::vector<std::string> stepPaths(const UndoStep& step) {
    std::vector<std::string> out;
    if (auto worktree = step.get<UndoStep::Worktree>()) {
        for (const WorktreeFile& file : worktree->files) out.push_back(file.path);
    }
    return out;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// The hook's snapshots are private copies: they keep the content and the owner's execute bit
// (the one permission git tracks), not the group and other bits. Comparing those bits too would
// refuse every turn over an ordinary 0644 file as "changed since".
bool sameEndState(const UndoStep& current, const UndoStep& expected) {
    // Files are paired by index, so both steps must list their paths in the same order. Steps that
    // are not both work-tree states are compared as they are.
    const auto* a = current.get<UndoStep::Worktree>();
    const auto* b = expected.get<UndoStep::Worktree>();
    if (!a || !b) return current == expected;
    if (a->files.size() != b->files.size()) return false;
    for (size_t i = 0; i < a->files.size(); ++i) {
        WorktreeFile x = a->files[i], y = b->files[i];
        // 0644 and 0600 both reduce to 0 and match, while 0755 against 0600 leaves 0100 against 0
        // and differs. With permissions on one side only, nothing is masked.
        if (x.permissions && y.permissions) {
            x.permissions = *x.permissions & S_IXUSR;
            y.permissions = *y.permissions & S_IXUSR;
        }
        if (!(x == y)) return false;
    }
    return true;
}

} // namespace

UndoStep WorkTreeFiles::recapture(const UndoStep& step) {
    return UndoStep::worktree(captureWorktreeFiles(stepPaths(step), root_, false));
}

UndoStep WorkTreeFiles::undo(const UndoStep& step) {
    // This has to come before the first write: it holds the contents that redo will put back, and
    // a failure here leaves the files untouched.
    UndoStep redo = recapture(step);
    if (auto worktree = step.get<UndoStep::Worktree>()) {
        for (const WorktreeFile& file : worktree->files) writeWorktreeFile(file, root_);
    }
    return redo;
}

std::string turn_undo_text::stateUnknown(const std::string& agentName) {
    return "这一轮结束时没有留下当时文件的样子，分不清之后的改动是不是 " + agentName +
           " 做的；为了不覆盖它们，不能整批撤回。可以在「全部改动」里按块处理，并在「接入 agent」中更新钩子。";
}

TurnUndoCheck checkTurnUndo(const std::vector<AIBatch>& batches, const std::string& id, const std::string& gitDir) {
    const AIBatch* turn = findBatch(batches, id);
    if (!turn) return TurnUndoBeep{};
    // Tested ahead of canUndo so that such a turn gets its explanation even where canUndo would
    // end in a mere beep.
    if (turn->ambiguousLegacySnapshot) return TurnUndoRefusal{turn_undo_text::legacy};
    if (!turn->canUndo()) return TurnUndoBeep{};
    std::string pre = joinPath(AIEventStore::batch(turn->id, gitDir), "pre");
    std::vector<WorktreeFile> files;
    for (const std::string& path : turn->restorable) { // a std::set: ascending
        // A copy beside a "not captured" mark is not the file before the turn: never write it.
        if (turn->uncaptured.count(path)) continue;
        if (AIEventStore::isAbsent(path, pre)) {
            files.emplace_back(path);
            continue;
        }
        std::string copy = AIEventStore::preImage(path, turn->id, gitDir);
        std::string data;
        try {
            data = readFile(copy);
        } catch (const std::exception&) {
            continue;
        }
        std::optional<std::uint32_t> permissions;
        struct stat st;
        // The mask strips the file type and keeps the mode bits: 0100755 becomes 0755. If stat
        // fails, the entry carries no permissions.
        if (::stat(copy.c_str(), &st) == 0) permissions = st.st_mode & 07777;
        files.emplace_back(path, std::move(data), permissions);
    }
    // Reached with nothing when each restorable path was marked uncaptured or had no readable
    // copy.
    if (files.empty()) return TurnUndoBeep{};
    std::string agent = agentDisplayName(turn->agent);
    // Without an end state there is nothing to compare with, so later edits could be overwritten.
    // resultUnknown separates a state that was lost from one still to be recorded, where trying
    // again may help.
    if (!turn->expected) {
        if (turn->resultUnknown) return TurnUndoRefusal{turn_undo_text::stateUnknown(agent)};
        return TurnUndoRefusal{turn_undo_text::notYetRecorded};
    }
    TurnUndoPlan plan;
    plan.batch = turn->id;
    plan.title = "撤回 " + agent + " 的一批改动";
    if (turn->prompt) plan.title += "「" + *turn->prompt + "」";
    plan.restore = UndoStep::worktree(std::move(files));
    plan.expected = *turn->expected;
    for (const std::string& path : turn->paths) {
        // For paths a, b and c, with a restorable and b uncaptured, a is skipped, b goes to
        // uncapturedPaths and c to shellPaths. The uncaptured mark wins over restorable, matching
        // the loop that built the files.
        if (turn->restorable.count(path) && !turn->uncaptured.count(path)) continue;
        (turn->uncaptured.count(path) ? plan.uncapturedPaths : plan.shellPaths).push_back(path);
    }
    std::sort(plan.shellPaths.begin(), plan.shellPaths.end());
    std::sort(plan.uncapturedPaths.begin(), plan.uncapturedPaths.end());
    plan.usedShell = turn->usedShell;
    return plan;
}

TurnUndoResult performTurnUndo(const TurnUndoPlan& plan, TurnWorktree& worktree) {
    // Throwing here happens before any write, so a refused undo changes no file.
    if (!sameEndState(worktree.recapture(plan.expected), plan.expected)) throw AgentFailure(turn_undo_text::changedSince);
    // The second member does the writing; what it returns is the state just before, kept as the
    // redo step.
    TurnUndoResult result{joinedLines(stepPaths(plan.restore)), worktree.undo(plan.restore)};
    if (!plan.shellPaths.empty()) {
        // With known paths the note ends in a colon and lists them; when only the use of a shell
        // is known it closes with a full stop.
        result.text += std::string(turn_undo_text::shellNote) + "：\n" + joinedLines(plan.shellPaths);
    } else if (plan.usedShell) {
        result.text += std::string(turn_undo_text::shellNote) + "。";
    }
    if (!plan.uncapturedPaths.empty()) {
        result.text += std::string(turn_undo_text::uncapturedNote) + "：\n" + joinedLines(plan.uncapturedPaths);
    }
    return result;
}

void recordTurnUndo(const TurnUndoPlan& plan, const TurnUndoResult& result, AgentTurnStore& store, const std::string& key,
                    TurnUndoStack& stack) {
    store.markUndone(key, plan.batch);
    // The step pushed is the state from before the undo, and the contents just restored are passed
    // as what the files are expected to hold then.
    stack.pushUndo(plan.title, result.redo, plan.restore);
}

// The result points into the given vector, so it is valid only while that vector is left
// unchanged.
const AIBatch* latestUndoableTurn(const std::vector<AIBatch>& batches) {
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        if (it->stopped && !it->undone && !it->paths.empty()) return &*it;
    }
    return nullptr;
}

// The search starts behind the turn itself, and an unknown id gives false. For turns A, B, C with
// the path in A and C, asking about A gives true, or false once C is undone.
bool laterBatchEdited(const std::vector<AIBatch>& batches, const std::string& path, const std::string& id) {
    auto it = std::find_if(batches.begin(), batches.end(), [&](const AIBatch& b) { return b.id == id; });
    if (it == batches.end()) return false;
    return std::any_of(std::next(it), batches.end(), [&](const AIBatch& b) {
        return !b.undone && std::find(b.paths.begin(), b.paths.end(), path) != b.paths.end();
    });
}

} // namespace tovak
