// Installing the flows on a model, the runner every undoable git action goes through, the texts
// shared by several flows, and the launch option.
#include "Tovak/gitflows/GitFlows.h"

#include "Tovak/review/ReviewRunners.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/FileIO.h"

namespace tovak {

// Attaches one GitFlows object to a model and supplies the pieces its flows share: message texts,
// hook defaults and the way into the undoable-action runner. The object is a direct child of the
// model, so looking it up among those children is all install and of need to keep it single.
// Construction fills every hook before a caller can reach the object, and the flows then call
// hooks without testing them.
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
    // Only names are limited to three; the count below covers all paths. Four paths a, b, c, d
    // give "4 个文件：a、b、c 等", while three give no "等".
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
    // The constructor passes the model as QObject parent, which deletes this object, so the bare
    // new has an owner.
    return *new GitFlows(model);
}

GitFlows* GitFlows::of(TovakModel& model) { return model.findChild<GitFlows*>(QString(), Qt::FindDirectChildrenOnly); }

// Replaces the whole set: a hook left empty in the argument gets its default back, not the
// function installed earlier.
void GitFlows::setHooks(Hooks hooks) {
    if (!hooks.unsavedDocuments) hooks.unsavedDocuments = [] { return std::set<std::string>{}; };
    if (!hooks.closeDocuments) hooks.closeDocuments = [](const std::string&) {};
    if (!hooks.moveDocuments) hooks.moveDocuments = [](const std::string&, const std::string&) {};
    if (!hooks.refreshReviewWatches) hooks.refreshReviewWatches = [](const std::string&) { return Deferred<Done>::resolved({}); };
    if (!hooks.openDelivery) {
        hooks.openDelivery = [this] {
            if (!model_.project.busy && model_.project.snapshot->has_value()) model_.commit.showDelivery = true;
        };
    }
    if (!hooks.preflightDelivery) hooks.preflightDelivery = [] {};
    hooks_ = std::move(hooks);
}

std::set<std::string> GitFlows::unsaved() const { return hooks_.unsavedDocuments(); }

std::optional<std::string> GitFlows::root() const { return model_.project.repositoryURL.get(); }

Deferred<bool> GitFlows::runGitAction(const std::string& title, GitWork work, std::function<void()> success,
                                      std::function<void(bool)> completion) {
    return review::runGitAction(model_, title, std::move(success), std::move(work), std::move(completion));
}

void GitFlows::runPresentation(const std::string& value) {
    if (value == "pull") {
        openPull();
    } else if (value == "formulas") {
        model_.editPath("docs/formulas.md");
        const auto& editor = model_.settings.editorWorkspace.get();
        // The call below toggles, so it must run only when the active column isn't in reading mode
        // already.
        if (editor && model_.isEditingMarkdown() && !editor->isReading(editor->columns().activeID)) {
            model_.toggleMarkdownReading();
        }
    } else if (value == "stash") {
        stashChanges("", false);
    }
}

} // namespace tovak
