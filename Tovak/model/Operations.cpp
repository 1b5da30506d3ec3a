// The runner every git action of the user goes through (report, optional draft clearing, then a
// full re-read before busy ends), the commit with its pre-commit gate and undo entry, the check
// override and the amend message.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

#include <numeric>

namespace tovak {

namespace {

// Strips only spaces, tabs and line breaks; a text made of nothing else leaves both ends equal and
// gives an empty string.
std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Without a line break find gives npos, and substr then takes the whole message.
std::string firstLine(const std::string& message) { return message.substr(0, message.find('\n')); }

} // namespace

// The caller sets busy before calling; it is released here after the re-read. onSuccess runs only
// after a successful operation, while completion runs after either outcome. The returned Done is
// resolved even when the operation fails, since the failure has already been reported, so a caller
// cannot tell success from it.
Deferred<Done> TovakModel::runOperation(const std::string& title, bool clearsCommitDraft, Operation operation,
                                        std::function<void()> onSuccess, std::function<void()> completion) {
    Deferred<Done> done;
    QPointer<TovakModel> self(this);
    operation().then([=](const Outcome<std::string>& result) mutable {
        if (!self) return done.resolve({});
        TovakModel& m = *self;
        if (result.ok()) {
            if (onSuccess) onSuccess();
            const std::string message = result.get().empty() ? "操作已完成。" : result.get();
            m.appendActivity(title, message, false);
            // Only a successful operation clears the draft; after a failed commit the message and
            // the amend switch are still there for another try.
            if (clearsCommitDraft) {
                m.commit.draftMessage = std::string();
                m.commit.autoDraft.reset();
                m.commit.amendLast = false;
                if (!(m.commit.commitSuggestion.get() == CommitSuggestion{})) m.commit.commitSuggestion = CommitSuggestion{};
                m.commit.suggestionKey.reset();
            }
            // A throw from saving is turned into a report here, so that the re-read below still
            // starts and busy is still released.
            try {
                m.saveNow();
            } catch (...) {
                m.reportFailure(title + "失败", describe(std::current_exception()));
            }
        } else {
            m.reportFailure(title + "失败", describe(result.error()));
        }
        // Runs after a failure as well, because a git command that failed may already have changed
        // part of the repository.
        m.reloadSnapshot().then([=](const Outcome<Done>& reloaded) mutable {
            if (!self) return done.resolve({});
            if (!reloaded.ok()) self->reportFailure("操作后刷新失败", describe(reloaded.error()));
            if (completion) completion();
            self->project.busy = false;
            done.resolve({});
        });
    });
    return done;
}

// A staged file is enough for a normal commit. With nothing staged only an amend passes, and only
// when there is a head to amend. One conflicted file blocks both.
bool TovakModel::canCommit() const {
    if (project.busy || commit.commitCheckWaiting) return false;
    if (trimmed(commit.draftMessage).empty()) return false;
    const OptionalSnapshot& s = project.snapshot;
    if (!s) return false;
    if (std::any_of(s->files.begin(), s->files.end(), [](const FileChange& f) { return f.isConflict(); })) return false;
    if (std::any_of(s->files.begin(), s->files.end(), [](const FileChange& f) { return f.hasStaged(); })) return true;
    if (!commit.amendLast) return false;
    return s->head.has_value();
}

bool TovakModel::hasCommitDraft() const {
    if (commit.amendLast) return true;
    const OptionalSnapshot& s = project.snapshot;
    if (s && std::any_of(s->files.begin(), s->files.end(), [](const FileChange& f) { return f.hasStaged(); })) return true;
    return !trimmed(commit.draftMessage).empty();
}

// One press ends in one of three ways: it starts a check when staged files have none for this
// fingerprint, it lists the problems found and stops, or it commits. The second way records an
// override, so the next press on the same snapshot goes through.
void TovakModel::commitChanges() {
    if (!canCommit() || !project.repository) return;
    // A copy, because the work below outlives this call and needs the files and fingerprint that
    // were checked, even if the model's snapshot is replaced meanwhile.
    const RepositorySnapshot snapshot = *project.snapshot.get();
    const bool anyStaged = std::any_of(snapshot.files.begin(), snapshot.files.end(), [](const FileChange& f) { return f.hasStaged(); });
    const OptionalCommitCheck& check = commit.commitCheck;
    // A check made for another fingerprint counts as no check. An amend with nothing staged skips
    // this step.
    if (anyStaged && (!check || check->fingerprint != snapshot.fingerprint)) {
        peers_->checkBeforeCommit(*this, snapshot);
        return;
    }
    const auto unreviewed = unreviewedStaged();
    if (check && check->fingerprint == snapshot.fingerprint && (check->blocks() || !unreviewed.empty()) &&
        commit.commitCheckOverride.get() != snapshot.fingerprint) {
        // The override holds a fingerprint and not a flag, so it lapses by itself as soon as the
        // snapshot changes and the problems are shown again.
        commit.commitCheckOverride = snapshot.fingerprint;
        std::vector<std::string> lines;
        for (const auto& f : check->findings) {
            if (!f.blocking) continue;
            // At most four blocking findings are listed; the line about unreviewed changes may
            // follow as a fifth.
            if (lines.size() == 4) break;
            lines.push_back(f.label + "：" + f.path + " " + f.detail);
        }
        if (!unreviewed.empty()) {
            std::int64_t total = 0;
            std::vector<std::string> paths;
            for (const auto& [path, n] : unreviewed) {
                total += n;
                paths.push_back(path);
            }
            // The total is summed before the cut: five paths with 2 changes each are reported as
            // 10 changes, with three paths named.
            if (paths.size() > 3) paths.resize(3);
            std::string joined;
            for (const auto& p : paths) joined += (joined.empty() ? "" : "、") + p;
            lines.push_back("没验收：暂存区里有 " + std::to_string(total) + " 处改动不是你收下的（" + joined +
                            "）。可能是 agent 或终端执行了 git add。");
        }
        std::string text = "提交前检查发现问题，没有提交：\n";
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        project.errorMessage = text + "\n\n确认没问题的话，再按一次提交（Ctrl+Enter）。";
        return;
    }
    const std::string message = commit.draftMessage;
    const bool amend = commit.amendLast;
    const std::string title = amend ? "修订提交" : "提交";
    std::optional<PullStart> pullStart;
    if (snapshot.operation == RepositoryOperation::merge && !amend) {
        // A merge commit that ends a recorded pull is undone as the whole pull, so its start is
        // looked up here. An amend is left out, as it gets an ordinary undo entry.
        if (auto it = flows.pullStartHeads.find(snapshot.root); it != flows.pullStartHeads.end()) pullStart = it->second;
    }
    project.busy = true;
    // A diff load started earlier carries the former id and no longer matches; its loading mark is
    // dropped along with it.
    changes.diffRequest = makeUuid();
    changes.diffLoading = false;
    commit.deliveryPlan = nullptr;
    auto repository = project.repository;
    QPointer<TovakModel> self(this);
    struct Made {
        std::optional<std::string> before, ref, id;
    };
    Operation operation = [self, repository, message, amend, snapshot, pullStart, title]() {
        Deferred<std::string> result;
        if (!self) {
            result.reject(std::make_exception_ptr(CancelledError()));
            return result;
        }
        self->runner_->run(self.data(), TaskHandle(), [repository, message, amend, snapshot](std::stop_token) {
                         Made made;
                         // Head and branch are read before the commit moves them, since the undo
                         // step needs the place to go back to. The work holds only copies and the
                         // shared repository, not the model.
                         made.before = repository->currentHead();
                         made.ref = repository->currentBranchRef();
                         made.id = repository->commit(message, amend, snapshot.fingerprint);
                         return made;
                     })
            .then([self, result, snapshot, pullStart, title, message](const Outcome<Made>& outcome) mutable {
                if (!outcome.ok()) return result.reject(outcome.error());
                const Made& made = outcome.get();
                const std::string id = made.id.value_or("");
                const std::string subject = firstLine(message);
                if (self) {
                    // For a pull the undo step leads to the head from before the pull. The record
                    // is erased so that a later merge in this repository does not reuse it.
                    if (pullStart) {
                        self->flows.pullStartHeads.erase(snapshot.root);
                        self->pushUndo(pullStart->title + "（合并 " + id.substr(0, 7) + "）",
                                       UndoStep::reset(pullStart->head, id, pullStart->branch), std::nullopt);
                    } else {
                        // The label has the action, seven characters of the id and up to 30
                        // graphemes of the subject; cutting by graphemes keeps a composed
                        // character whole.
                        self->pushUndo(title + " " + id.substr(0, 7) + " " + graphemePrefix(subject, 30),
                                       UndoStep::head(made.before, id, made.ref), std::nullopt);
                    }
                    self->commit.lastCommit = CommitToast{id, subject, self->clock_->wallNow()};
                }
                // Resolved even if the model is gone, because the commit itself was made.
                result.resolve(id);
            });
        return result;
    };
    runOperation(title, true, std::move(operation));
}

void TovakModel::pushUndo(const std::string& title, UndoStep step, std::optional<UndoStep> expected) {
    review.undoStacks.push(repositoryKey(), title, std::move(step), std::move(expected));
    updateUndoLabels();
}

// Gives an empty key while no project is open; the undo stacks are filed under this key, so each
// project has its own.
std::string TovakModel::repositoryKey() const {
    const OptionalText& url = project.repositoryURL;
    return url ? *url : std::string();
}

void TovakModel::updateUndoLabels() {
    const UndoLabels labels = review.undoStacks.labels(repositoryKey());
    review.undoLabel = labels.undo;
    review.redoLabel = labels.redo;
}

// Accepts the problems without a commit press, and only if the check belongs to the snapshot now
// shown.
void TovakModel::acceptCommitCheck() {
    const OptionalSnapshot& s = project.snapshot;
    const OptionalCommitCheck& check = commit.commitCheck;
    if (!s) return;
    if (check && check->fingerprint == s->fingerprint) commit.commitCheckOverride = s->fingerprint;
}

// Switching amend on with an empty draft fetches the last commit's message into it. A draft with
// text is kept, and switching off leaves the draft alone. Busy is held during the read, so
// canCommit refuses until the message is there.
void TovakModel::setAmendLast(bool on) {
    if (project.busy) return;
    commit.amendLast = on;
    const OptionalSnapshot& s = project.snapshot;
    if (!on || !commit.draftMessage->empty() || !project.repository || !s || !s->head) return;
    project.busy = true;
    auto repository = project.repository;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository](std::stop_token stop) { return repository->latestCommitMessage(stop); })
        .then([self](const Outcome<std::string>& message) {
            if (!self) return;
            if (message.ok()) {
                self->commit.draftMessage = message.get();
            } else {
                // Without the old message the switch goes back off, so that an amend is not left
                // on with an empty draft.
                self->reportFailure("读取完整提交消息失败", describe(message.error()));
                self->commit.amendLast = false;
            }
            self->project.busy = false;
        });
}

} // namespace tovak
