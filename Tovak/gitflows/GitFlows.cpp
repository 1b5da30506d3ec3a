// Installing the flows on a model, the runner every undoable git action goes through, the texts
// shared by several flows, and the launch option.
#include "Tovak/gitflows/GitFlows.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Uuid.h"

namespace tovak {

std::string conflictStopText(bool merge, const std::vector<std::string>& files) {
    const std::string word = merge ? "合并" : "变基";
    std::vector<std::string> shown(files.begin(), files.begin() + std::min<size_t>(files.size(), 6));
    std::string text = word + "时这些文件有冲突：\n" + join(shown, "\n");
    if (files.size() > 6) text += "\n…";
    text += "\n\n";
    text += merge ? "在编辑器里解决冲突、暂存这些文件，然后照常提交，就完成了合并。"
                  : "在编辑器里解决冲突、暂存这些文件，然后点改动列表上方的「继续变基」。";
    return text + "\n不想继续的话，点「放弃" + word + "」，分支和文件会回到开始前。";
}

std::string stashNote(const std::string& typed, const std::vector<std::string>& paths) {
    std::string note(trimWhitespaceAndNewlines(typed));
    if (!note.empty()) return note;
    std::vector<std::string> names;
    for (size_t i = 0; i < paths.size() && i < 3; ++i) names.push_back(lastPathComponent(paths[i]));
    note = std::to_string(paths.size()) + " 个文件：" + join(names, "、");
    if (paths.size() >= 4) note += " 等";
    return note;
}

GitFlows::GitFlows(TovakModel& model) : QObject(&model), model_(model) {
    setObjectName("git-flows");
    setHooks({});
}

GitFlows& GitFlows::install(TovakModel& model) {
    if (GitFlows* existing = of(model)) return *existing;
    return *new GitFlows(model);
}

GitFlows* GitFlows::of(TovakModel& model) { return model.findChild<GitFlows*>(QString(), Qt::FindDirectChildrenOnly); }

void GitFlows::setHooks(Hooks hooks) {
    if (!hooks.unsavedDocuments) hooks.unsavedDocuments = [] { return std::set<std::string>{}; };
    if (!hooks.closeDocuments) hooks.closeDocuments = [](const std::string&) {};
    if (!hooks.moveDocuments) hooks.moveDocuments = [](const std::string&, const std::string&) {};
    if (!hooks.refreshReviewWatches) hooks.refreshReviewWatches = [](const std::string&) { return Deferred<Done>::resolved({}); };
    if (!hooks.openDelivery) hooks.openDelivery = [] {};
    if (!hooks.preflightDelivery) hooks.preflightDelivery = [] {};
    hooks_ = std::move(hooks);
}

std::set<std::string> GitFlows::unsaved() const { return hooks_.unsavedDocuments(); }

std::optional<std::string> GitFlows::root() const { return model_.project.repositoryURL.get(); }

Deferred<bool> GitFlows::runGitAction(const std::string& title, GitWork work, std::function<void()> success,
                                      std::function<void(bool)> completion) {
    TovakModel& m = model_;
    auto repository = m.project.repository;
    if (!repository || m.project.busy) return Deferred<bool>::resolved(false);
    m.project.busy = true;
    m.changes.diffRequest = makeUuid();
    if (m.changes.diffLoading) m.changes.diffLoading = false;
    m.commit.deliveryPlan = nullptr;
    auto succeeded = std::make_shared<bool>(false);
    QPointer<GitFlows> self(this);
    struct Performed {
        std::optional<UndoStep> step;
        std::optional<UndoStep> expected;
        std::string message;
    };
    TovakModel::Operation operation = [self, repository, work, title, succeeded]() {
        Deferred<std::string> result;
        if (!self) {
            result.reject(std::make_exception_ptr(CancelledError()));
            return result;
        }
        self->model_.runner()
            .run(&self->model_, TaskHandle(),
                 [repository, work](std::stop_token) {
                     auto [step, message] = work(*repository);
                     Performed performed{std::move(step), std::nullopt, std::move(message)};
                     // Without the state the action left, the next undo only skips its check.
                     if (performed.step) {
                         try {
                             performed.expected = repository->recapture(*performed.step);
                         } catch (const std::exception&) {
                         }
                     }
                     return performed;
                 })
            .then([self, result, title, succeeded](const Outcome<Performed>& outcome) mutable {
                if (!outcome.ok()) return result.reject(outcome.error());
                const Performed& done = outcome.get();
                *succeeded = true;
                if (self && done.step) self->model_.pushUndo(title, *done.step, done.expected);
                result.resolve(done.message);
            });
        return result;
    };
    Deferred<bool> finished;
    m.runOperation(title, false, std::move(operation), std::move(success),
                   [completion, succeeded] {
                       if (completion) completion(*succeeded);
                   })
        .then([finished, succeeded](const Outcome<Done>&) mutable { finished.resolve(*succeeded); });
    return finished;
}

void GitFlows::runPresentation(const std::string& value) {
    if (value == "pull") {
        openPull();
    } else if (value == "formulas") {
        model_.editPath("docs/formulas.md");
        const auto& editor = model_.settings.editorWorkspace.get();
        if (editor && model_.isEditingMarkdown() && !editor->isReading(editor->columns().activeID)) {
            model_.toggleMarkdownReading();
        }
    } else if (value == "stash") {
        stashChanges("", false);
    }
}

} // namespace tovak
