/*
 * Turns accepting, rejecting, staging and discarding into plans, and carries a plan through to its
 * undo entry and decision. Building a plan does not touch the repository: the git call sits in the
 * `work` closure and happens when that is invoked. The area of the diff mostly picks the branch,
 * since accepting a staged change needs no git step while rejecting one takes it out of the index.
 * `finish` then takes the result of `work`, pushes the undo entry and records the decision the
 * plan describes.
 */
#include "Tovak/review/ReviewFlow.h"

#include "Tovak/review/DiscardPrompt.h"

#include "TovakCore/base/Text.h"

namespace tovak::review {

namespace {

using Action = ReviewDecision::Action;
using Scope = ReviewDecision::Scope;

// File-grain steps are only as safe as the snapshot they were decided on: a diff that was never
// bound to one cannot prove the repository is still as the user saw it.
const std::string& boundFingerprint(const FileDiff& diff) {
    // This throws while the plan is being built, so the caller gets no plan to run.
    if (!diff.snapshotFingerprint()) throw TovakError::staleSnapshot();
    return *diff.snapshotFingerprint();
}

// A rename moves two index entries; undo must put both back.
std::vector<std::string> indexPaths(const FileChange& file) {
    // For a rename from a.txt to b.txt the list is b.txt, then a.txt; without a differing original
    // path it holds one entry.
    std::vector<std::string> paths{file.path};
    if (file.originalPath && *file.originalPath != file.path) paths.push_back(*file.originalPath);
    return paths;
}

// Context lines are included, so a file-grain decision carries the full content of the hunks and
// not just the changed lines.
std::vector<DiffLine> allLines(const FileDiff& diff) {
    std::vector<DiffLine> out;
    for (const DiffHunk& h : diff.hunks()) out.insert(out.end(), h.lines.begin(), h.lines.end());
    return out;
}

bool isChange(const DiffLine& line) { return line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion; }

std::string linesText(size_t count) { return "选中的 " + std::to_string(count) + " 行"; }

// The entries before are read by the partial stage itself, beside its own guarded reads.
std::function<RecordedStep(GitRepository&)> hunkIndexStep(const FileDiff& diff, const DiffHunk& hunk,
                                                          const std::optional<std::set<std::int64_t>>& lines) {
    // The diff, hunk id, header and line set are captured by copy because `work` may run later on
    // another thread, when the references passed in here may no longer be valid.
    return [diff, id = hunk.id, header = hunk.header, lines, paths = indexPaths(diff.file())](GitRepository& repository) {
        return performGitAction(repository, [&] {
            // The second half of the pair is the text for the message: the file path, then the
            // hunk header on its own line.
            return std::make_pair(repository.applyCapturing(diff, id, lines, paths), diff.file().path + "\n" + header);
        });
    };
}

// `work` and `title` stay empty: `run` passes such a plan to `finish` without a step, so no undo
// entry is pushed.
ReviewPlan decideNow(const FileDiff& diff, Scope scope, std::vector<DiffLine> lines, std::string acceptScope) {
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::decideOnly;
    plan.path = diff.file().path;
    plan.action = Action::accept;
    plan.scope = scope;
    plan.lines = std::move(lines);
    plan.acceptScope = std::move(acceptScope);
    return plan;
}

// Adds a decision to a plan that so far holds just a git step. Plans from `stageFile`,
// `unstageFile` and `applyHunk` that skip this have no `action`, so `finish` pushes their undo
// entry but records no decision.
ReviewPlan withDecision(ReviewPlan plan, Action action, Scope scope, std::vector<DiffLine> lines, std::string acceptScope) {
    plan.action = action;
    plan.scope = scope;
    plan.lines = std::move(lines);
    plan.acceptScope = std::move(acceptScope);
    return plan;
}

} // namespace

namespace {

// Staging and unstaging a whole file differ only in the title and the repository call, which
// reads the entries its undo writes back beside its own guard.
using CapturingIndexStep = UndoStep (GitRepository::*)(const std::vector<FileChange>&, const std::string&,
                                                        const std::vector<std::string>&);

ReviewPlan wholeFileIndexPlan(const FileChange& file, const std::string& snapshotFingerprint, std::string title,
                              CapturingIndexStep step) {
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::gitStep;
    plan.title = std::move(title) + file.path;
    plan.path = file.path;
    // The fingerprint is stored in the closure and handed to the repository when the step runs, so
    // the step stays tied to the snapshot the caller decided on, not to the one current at run
    // time.
    plan.work = [file, snapshotFingerprint, step, paths = indexPaths(file)](GitRepository& repository) {
        return performGitAction(repository, [&] {
            return std::make_pair((repository.*step)({file}, snapshotFingerprint, paths), file.path);
        });
    };
    return plan;
}

} // namespace

ReviewPlan stageFile(const FileChange& file, const std::string& snapshotFingerprint) {
    return wholeFileIndexPlan(file, snapshotFingerprint, "暂存 ", &GitRepository::stageCapturing);
}

ReviewPlan unstageFile(const FileChange& file, const std::string& snapshotFingerprint) {
    return wholeFileIndexPlan(file, snapshotFingerprint, "取消暂存 ", &GitRepository::unstageCapturing);
}

ReviewPlan applyHunk(const FileDiff& diff, const DiffHunk& hunk, const std::optional<std::set<std::int64_t>>& lines) {
    const std::string grain = lines ? "选定行" : "整块";
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::gitStep;
    plan.path = diff.file().path;
    // The grain word sits in a different place in the two titles: "暂存整块" for a working diff,
    // "取消整块暂存" for a staged one.
    plan.title = diff.area() == ChangeArea::working ? "暂存" + grain + " · " + plan.path : "取消" + grain + "暂存 · " + plan.path;
    plan.work = hunkIndexStep(diff, hunk, lines);
    return plan;
}

ReviewPlan acceptHunk(const FileDiff& diff, const DiffHunk& hunk) {
    if (diff.area() == ChangeArea::staged) return decideNow(diff, Scope::hunk, hunk.lines, "这处");
    // No single hunk can be staged here, so the whole file goes into the index. The decision still
    // has hunk scope and this hunk's lines; `acceptScope` is what tells the user that the whole
    // file was taken.
    if (diff.file().isUntracked() || !diff.isPartialSupported()) {
        return withDecision(stageFile(diff.file(), boundFingerprint(diff)), Action::accept, Scope::hunk, hunk.lines, "整个文件");
    }
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::gitStep;
    plan.path = diff.file().path;
    plan.title = "暂存 " + plan.path;
    plan.work = hunkIndexStep(diff, hunk, std::nullopt);
    return withDecision(std::move(plan), Action::accept, Scope::hunk, hunk.lines, "这处");
}

ReviewPlan acceptLines(const FileDiff& diff, const DiffHunk& hunk, const std::set<std::int64_t>& selected) {
    std::set<std::int64_t> ids;
    std::vector<DiffLine> accepted;
    for (const DiffLine& line : hunk.lines) {
        // The selection is narrowed to changed lines of this hunk. If ids 4, 5 and 6 are selected
        // and 4 is a context line, 5 and 6 are staged and the text says "选中的 2 行".
        if (isChange(line) && selected.count(line.id)) {
            ids.insert(line.id);
            accepted.push_back(line);
        }
    }
    if (ids.empty()) return acceptHunk(diff, hunk);
    // The count has to be taken before `accepted` is moved into the plan below.
    std::string scope = linesText(accepted.size());
    if (diff.area() == ChangeArea::staged) return decideNow(diff, Scope::lines, std::move(accepted), std::move(scope));
    return withDecision(applyHunk(diff, hunk, ids), Action::accept, Scope::lines, std::move(accepted), std::move(scope));
}

ReviewPlan acceptFile(const FileDiff& diff) {
    if (diff.area() == ChangeArea::staged) return decideNow(diff, Scope::file, allLines(diff), "整个文件");
    // The fingerprint is demanded just on this path; the staged branch above runs no git step and
    // so works with an unbound diff.
    return withDecision(stageFile(diff.file(), boundFingerprint(diff)), Action::accept, Scope::file, allLines(diff), "整个文件");
}

ReviewPlan rejectFile(const FileDiff& diff) {
    if (diff.area() == ChangeArea::staged) {
        return withDecision(unstageFile(diff.file(), boundFingerprint(diff)), Action::reject, Scope::file, allLines(diff), "");
    }
    ReviewPlan plan;
    // This plan has no title, work or action. After the user confirms, the real step is a separate
    // plan from `discardFiles`.
    plan.kind = ReviewPlan::Kind::confirmDiscard;
    plan.path = diff.file().path;
    return plan;
}

ReviewPlan rejectChange(const FileDiff& diff, const DiffHunk& hunk, const std::optional<std::set<std::int64_t>>& lines) {
    std::vector<DiffLine> rejected;
    for (const DiffLine& line : hunk.lines) {
        // Without a selection the entire hunk is taken, context lines included.
        if (!lines || lines->count(line.id)) rejected.push_back(line);
    }
    const Scope scope = lines ? Scope::lines : Scope::hunk;
    if (diff.area() == ChangeArea::staged) {
        // As in `acceptHunk`, the step widens to the whole file while the decision keeps the scope
        // and lines that were asked for.
        if (!diff.isPartialSupported()) {
            return withDecision(unstageFile(diff.file(), boundFingerprint(diff)), Action::reject, scope, std::move(rejected), "");
        }
        ReviewPlan plan;
        plan.kind = ReviewPlan::Kind::gitStep;
        plan.path = diff.file().path;
        plan.title = "取消暂存 " + plan.path;
        plan.work = hunkIndexStep(diff, hunk, lines);
        return withDecision(std::move(plan), Action::reject, scope, std::move(rejected), "");
    }
    // The area is working here, so this returns a confirmDiscard plan: dropping a whole file is
    // more than the hunk the user pointed at and needs its own confirmation.
    if (!diff.isPartialSupported()) return rejectFile(diff);
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::gitStep;
    plan.path = diff.file().path;
    plan.title = "丢弃 " + plan.path + " 的" + (lines ? linesText(lines->size()) : std::string("一处改动"));
    plan.work = [diff, id = hunk.id, header = hunk.header, lines](GitRepository& repository) {
        return performGitAction(repository, [&] {
            return std::make_pair(repository.discard(diff, id, lines), diff.file().path + "\n" + header);
        });
    };
    return withDecision(std::move(plan), Action::reject, scope, std::move(rejected), "");
}

ReviewPlan discardFiles(const std::vector<FileChange>& files, const std::optional<FileDiff>& diff,
                        const std::string& snapshotFingerprint) {
    std::vector<std::string> paths;
    for (const FileChange& f : files) paths.push_back(f.path);
    ReviewPlan plan;
    plan.kind = ReviewPlan::Kind::gitStep;
    plan.title = discardVerb(files) + " · " + discardName(files);
    // `finish` compares this path with `decidedPaths` to find the file that `lines` belongs to, so
    // it comes from the diff when there is one.
    plan.path = diff ? diff->file().path : (files.empty() ? std::string() : files[0].path);
    plan.work = [files, snapshotFingerprint, paths](GitRepository& repository) {
        return performGitAction(repository, [&] {
            return std::make_pair(repository.discardFiles(files, snapshotFingerprint), join(paths, "\n"));
        });
    };
    plan.action = Action::reject;
    plan.scope = Scope::file;
    if (diff) plan.lines = allLines(*diff);
    // A filled list makes `finish` record one decision per path: discarding three files gives one
    // undo entry and three decisions.
    plan.decidedPaths = paths;
    return plan;
}

ReviewOutcome finish(const ReviewPlan& plan, const std::optional<RecordedStep>& step, UndoStacks& stacks,
                     const std::string& repositoryKey, const DecisionLog* log) {
    ReviewOutcome out;
    // A decideOnly plan arrives without a step, which leaves the undo id unset and the message
    // empty.
    if (step) {
        out.undoEntryID = stacks.push(repositoryKey, plan.title, step->step, step->expected);
        out.message = step->message;
    }
    // A null log skips the recording alone; the undo entry above has been pushed by then.
    if (plan.action && log) {
        if (plan.decidedPaths.empty()) {
            out.decisions.push_back(log->record(*plan.action, plan.scope, plan.path, plan.lines));
        } else {
            for (const std::string& path : plan.decidedPaths) {
                // Lines are known for one file at most, so the other paths are recorded with an
                // empty list.
                out.decisions.push_back(
                    log->record(*plan.action, plan.scope, path, path == plan.path ? plan.lines : std::vector<DiffLine>{}));
            }
        }
    }
    return out;
}

ReviewOutcome run(const ReviewPlan& plan, GitRepository& repository, UndoStacks& stacks, const std::string& repositoryKey,
                  const DecisionLog* log) {
    switch (plan.kind) {
    case ReviewPlan::Kind::confirmDiscard:
        // The `work` of this kind is empty, and invoking an empty std::function would throw.
        return {};
    case ReviewPlan::Kind::decideOnly:
        return finish(plan, std::nullopt, stacks, repositoryKey, log);
    case ReviewPlan::Kind::gitStep:
        break;
    }
    // If the step throws, control leaves before `finish`, so the undo stack and the log stay as
    // they were.
    RecordedStep step = plan.work(repository);
    return finish(plan, step, stacks, repositoryKey, log);
}

} // namespace tovak::review
