/*
 * Wraps a git operation so that its undo step and the state it left behind are recorded together,
 * and runs an undo against such a record. The performing functions return a RecordedStep;
 * performUndo takes an entry holding the same step and expected state, and returns a step that
 * reverses the undo.
 */
#include "Tovak/review/UndoWork.h"

#include "Tovak/review/ReviewError.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/git/SafetyTypes.h"

namespace tovak {

std::optional<UndoStep> recaptureQuietly(GitRepository& repository, const UndoStep& step) {
    try {
        return repository.recapture(step);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RecordedStep performUndoable(GitRepository& repository, const std::function<UndoStep()>& capture,
                             const std::function<std::string()>& operation) {
    // The capture has to come first: after the operation the old contents would be gone. Both
    // calls may throw, and then no step is returned.
    UndoStep step = capture();
    std::string message = operation();
    // A failed read here doesn't undo the operation's success; the step is still returned, without
    // an expected state.
    std::optional<UndoStep> expected = recaptureQuietly(repository, step);
    return RecordedStep{std::move(step), std::move(expected), std::move(message)};
}

RecordedStep performGitAction(GitRepository& repository, const std::function<std::pair<UndoStep, std::string>()>& operation) {
    auto [step, message] = operation();
    std::optional<UndoStep> expected = recaptureQuietly(repository, step);
    return RecordedStep{std::move(step), std::move(expected), std::move(message)};
}

std::string changedSinceMessage(const std::string& title, const std::vector<std::string>& paths) {
    return "「" + title + "」之后这些文件又被改过（终端、编辑器或其他工具），撤销会覆盖那些改动，所以没有执行：\n" + join(paths, "\n") +
           "\n\n这一步还留着：处理好这些文件后可以再撤销一次。";
}

UndoOutcome performUndo(GitRepository& repository, const UndoEntry& entry) {
    UndoOutcome out;
    try {
        // Notices are written straight into `out`, so they reach the caller together with the
        // reversing step.
        out.reversing = repository.undo(entry.step, entry.expected, &out.notices);
    } catch (const StaleUndoError&) {
        // Every path of the step is named, not only the changed ones: the user decides per file.
        throw ReviewError(changedSinceMessage(entry.title, entry.step.paths()));
    }
    // The state is read for the reversing step, not the entry's, because that is the step the next
    // redo will compare against.
    out.expected = recaptureQuietly(repository, out.reversing);
    out.message = join(entry.step.paths(), "\n");
    return out;
}

} // namespace tovak
