/*
 * Carries out the recovery alert's choices for a project folder that could not be opened. The
 * state lives in the model: reportNotRepository sets one of two path marks, recoveryChoices
 * derives the buttons from them, and choose passes the pressed one to its operation. Enabling Git
 * and relocating both end in openChecked, which starts the opening. Relocation finishes later: it
 * holds `busy` from its first save until it succeeds or fails, and its callbacks reach the model
 * through a QPointer, since the model can be gone by then.
 */
#include "Tovak/shell/ProjectRecovery.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/ProjectRemoval.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/TovakError.h"

#include <QPointer>

namespace tovak::ProjectRecovery {

namespace {

const ProjectPreferences* listedProject(const TovakModel& model, const std::string& root) {
    for (const auto& p : model.project.projects.get())
        if (p.rootPath == root) return &p;
    return nullptr;
}

// Everything after the folder is known to hold a repository: opens it as `startOpening` does.
void openChecked(TovakModel& model, const std::string& path, const std::map<std::string, std::string>& environment,
                 bool isDemo) {
    if (model.project.busy || !model.project.gitStartupState->usable()) return;
    model.startOpening(path, environment, isDemo);
}

} // namespace

std::vector<Choice> recoveryChoices(const TovakModel& model) {
    // The missing mark is tested first, so with both marks set the alert offers relocation and
    // removal, not Git.
    if (model.project.missingProjectPath->has_value()) return {Choice::relocate, Choice::remove, Choice::dismiss};
    if (model.project.notRepositoryPath->has_value()) return {Choice::enableGit, Choice::chooseOther, Choice::dismiss};
    return {Choice::dismiss};
}

std::string choiceTitle(Choice choice) {
    switch (choice) {
    case Choice::relocate: return "重新定位…";
    case Choice::remove: return "从项目列表移除";
    case Choice::enableGit: return "启用 Git 并打开";
    case Choice::chooseOther: return "选择其他文件夹…";
    case Choice::dismiss: break;
    }
    return "知道了";
}

void dismiss(TovakModel& model) {
    model.project.errorMessage = std::nullopt;
    model.project.missingProjectPath = std::nullopt;
    model.project.notRepositoryPath = std::nullopt;
}

void chooseOtherFolder(TovakModel& model, const std::function<void()>& showOpenFolderPanel) {
    model.project.notRepositoryPath = std::nullopt;
    model.project.errorMessage = std::nullopt;
    if (showOpenFolderPanel) showOpenFolderPanel();
}

void reportNotRepository(TovakModel& model, const std::string& path) {
    // listedProject compares root paths as plain strings, so the path is normalized before the
    // lookup and before it is stored as a mark.
    const std::string standardized = normalizePath(path);
    // A listed project that lost its repository is offered relocation and removal instead.
    if (listedProject(model, standardized)) model.project.missingProjectPath = standardized;
    else model.project.notRepositoryPath = standardized;
    const std::string message = "「" + lastPathComponent(standardized) +
                                "」还没有用 Git 管理。\n启用后，Tovak 会在这个文件夹里建一个 .git "
                                "文件夹来记录你收下了哪些改动；不会改动、提交或上传你的文件。不想用了，删掉 .git "
                                "文件夹即可。\n也可以选择已经用 Git 管理的项目文件夹。";
    model.project.errorMessage = message;
    model.appendActivity("打开项目失败", message + "\n" + standardized, true);
}

void enableGitAndOpen(TovakModel& model) {
    if (model.project.busy) return;
    // Copied out before the mark is cleared below, because both the initialization and the opening
    // still need the path.
    const OptionalText marked = model.project.notRepositoryPath.get();
    if (!marked) return;
    const std::string path = *marked;
    model.project.notRepositoryPath = std::nullopt;
    model.project.errorMessage = std::nullopt;
    try {
        GitRepository::initialize(path, {});
    } catch (...) {
        model.reportFailure("启用 Git 失败", describe(std::current_exception()));
        return;
    }
    model.appendActivity("已启用 Git", path, false);
    openChecked(model, path, {}, false);
}

std::string missingProjectName(const TovakModel& model) {
    const OptionalText& missing = model.project.missingProjectPath;
    if (missing)
        if (const ProjectPreferences* p = listedProject(model, *missing)) return p->name;
    return "项目";
}

void relocateMissingProject(TovakModel& model, const FolderChooser& choose, RemovalTerminals* terminals) {
    if (model.project.busy || !model.project.missingProjectPath->has_value()) return;
    QPointer<TovakModel> self(&model);
    choose("重新定位" + missingProjectName(model), "使用此文件夹", [self, terminals](std::optional<std::string> folder) {
        if (!self) return;
        // A cancelled panel gives up the recovery: the mark goes, and with it the offer to
        // relocate or remove.
        if (!folder) {
            self->project.missingProjectPath = std::nullopt;
            return;
        }
        relocateProject(*self, *folder, terminals).then([self](const Outcome<std::optional<std::string>>& moved) {
            // Nothing is reopened when the relocation settled without a root; relocateProject has
            // already reported what needed reporting.
            if (!self || !moved.ok() || !moved.get()) return;
            const std::string root = *moved.get();
            const ProjectPreferences* project = listedProject(*self, root);
            if (!project) return;
            // Both values are copied out of the list entry, so the opening does not depend on a
            // pointer into a list that may be replaced meanwhile.
            const auto environment = project->environment;
            const bool demo = project->isDemo;
            openChecked(*self, root, environment, demo);
        });
    });
}

// Runs in two stages. The checks and a first save happen during the call; the rest waits until the
// repository at the new place has loaded. From then on the order is icon, records in memory,
// second save, working state, so that each failure has only the earlier steps to undo.
Deferred<std::optional<std::string>> relocateProject(TovakModel& model, const std::string& folder,
                                                     RemovalTerminals* terminals) {
    using Result = std::optional<std::string>;
    const OptionalText missing = model.project.missingProjectPath.get();
    if (model.project.busy || !missing) return Deferred<Result>::resolved(std::nullopt);
    const std::string oldPath = *missing;
    const std::optional<ProjectPreferences> before = model.projectPreferences(oldPath);
    if (!before) return Deferred<Result>::resolved(std::nullopt);
    // dropWorkingState erases the project's editor at the end of a relocation, so unsaved text
    // would be lost; the move is refused while there is some.
    if (auto it = model.settings.editors.find(oldPath);
        it != model.settings.editors.end() && it->second && it->second->hasUnsavedChanges()) {
        model.project.errorMessage = std::string("此项目仍有未保存的编辑，请先恢复原目录并保存，再重新定位。");
        return Deferred<Result>::resolved(std::nullopt);
    }

    QPointer<TovakModel> self(&model);
    // Reports the error and releases `busy`. A failing exit after `busy` is set has to go through
    // here, or the model would stay busy and refuse further openings and removals.
    auto fail = [self](const std::exception_ptr& error) {
        if (!self) return;
        self->reportFailure("重新定位项目失败", describe(error));
        self->project.busy = false;
    };
    model.project.busy = true;
    try {
        // A configuration that cannot be written ends the relocation here, before the repository
        // is loaded or the icon moved.
        model.saveNow();
    } catch (...) {
        fail(std::current_exception());
        return Deferred<Result>::resolved(std::nullopt);
    }

    auto repository = std::make_shared<GitRepository>(folder, before->environment, before->largeRepository);
    Deferred<Result> done;
    // The task shares ownership of the repository object, which therefore lives as long as the
    // load needs it.
    model.runner()
        .run(&model, TaskHandle(), [repository](std::stop_token stop) { return repository->load(std::nullopt, true, stop); })
        .then([self, done, fail, oldPath, before, terminals](const Outcome<RepositorySnapshot>& loaded) mutable {
            if (!self) return done.resolve(std::nullopt);
            if (!loaded.ok()) {
                fail(loaded.error());
                return done.resolve(std::nullopt);
            }
            TovakModel& m = *self;
            // The root comes from the loaded repository, not from the chosen folder: picking
            // /b/app/src inside the repository /b/app makes /b/app the new root.
            const std::string newRoot = loaded.get().root;
            const bool moved = newRoot != oldPath;
            // With an unchanged root the project would find itself in the list, so the duplicate
            // test applies only to a real move.
            if (moved && listedProject(m, newRoot)) {
                fail(std::make_exception_ptr(TovakError::unsupported(
                    "所选目录已在项目列表中，请直接切换到该项目，或选择原项目的新位置。")));
                return done.resolve(std::nullopt);
            }

            // The icon moves first: when it cannot, nothing else has changed yet.
            const std::optional<ProjectIcon> iconBefore = m.projectPreferences(oldPath).value_or(*before).customIcon;
            std::optional<ProjectIcon> icon;
            try {
                icon = m.peers().relocateCustomIcon(iconBefore, oldPath, newRoot);
            } catch (...) {
                fail(std::current_exception());
                return done.resolve(std::nullopt);
            }

            // These copies are what a failed second save returns to, so they must be taken before
            // the first change to the lists below.
            const ProjectList projectsBefore = m.project.projects.get();
            const WorkspacePreferences preferencesBefore = m.preferences;
            const ReviewCommentList commentsBefore = m.review.reviewComments.get();

            auto list = m.project.projects.get();
            auto entry = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == oldPath; });
            if (entry != list.end()) {
                // The record is read again, because preferences can have changed while the
                // repository loaded; the copy from before the load is only the fallback.
                ProjectPreferences record = m.projectPreferences(oldPath).value_or(*before);
                record.rootPath = newRoot;
                // The stored terminal sessions belong to the old folder and are kept only when the
                // root is the same.
                if (moved) record.terminalSessionIDs.clear();
                record.customIcon = icon;
                for (ReviewComment& c : record.reviewComments) c.projectPath = newRoot;
                *entry = record;
                // The project keeps its position in the visible list, but in the preferences its
                // record is taken out and appended at the end.
                std::erase_if(m.preferences.projects, [&](const ProjectPreferences& p) { return p.rootPath == oldPath; });
                m.preferences.projects.push_back(record);
                m.project.projects = list;
            }
            ReviewCommentList comments = commentsBefore;
            // Comments exist both in the record and in the review model, so the path is rewritten
            // in both. Removal finds a project's comments by this path and would miss those left
            // under the old one.
            for (ReviewComment& c : comments)
                if (c.projectPath == oldPath) c.projectPath = newRoot;
            m.review.reviewComments = comments;
            if (m.preferences.selectedProjectPath == oldPath) m.preferences.selectedProjectPath = newRoot;

            try {
                m.saveNow();
            } catch (...) {
                m.project.projects = projectsBefore;
                m.preferences = preferencesBefore;
                m.review.reviewComments = commentsBefore;
                // The file already holds the put-back state (the first save wrote it); the timed
                // save the put-back scheduled would only fail again with a second report.
                m.cancelScheduledSave();
                // The put-back record names the icon under the old path, so its file goes back
                // there; deleting the moved file would leave the project without its icon.
                if (moved) {
                    // A failure to return the icon only gets an activity entry, so that it does
                    // not hide the save error reported below.
                    try {
                        m.peers().relocateCustomIcon(icon, newRoot, oldPath);
                    } catch (const std::exception& e) {
                        m.appendActivity("项目图标没能放回原处", e.what(), true);
                    }
                }
                // The inner handler has ended by now, so current_exception is the save's error
                // again, not the icon's.
                fail(std::current_exception());
                return done.resolve(std::nullopt);
            }
            // Even when the folder is the same (the disk is back), what this run held for it is
            // dropped; the stored terminal sessions stay, since the path did not change.
            ProjectRemoval::dropWorkingState(m, oldPath, ProjectRemoval::CardEnd::detach);
            if (terminals && m.settings.restoredBackgroundTerminals && !before->isDemo)
                terminals->refreshBackgroundTerminalList();
            m.project.missingProjectPath = std::nullopt;
            m.project.errorMessage = std::nullopt;
            m.appendActivity("项目已重新定位", oldPath + "\n→ " + newRoot, false);
            // Released before the result is handed over, because relocateMissingProject reopens
            // the project through openChecked, which does nothing while `busy` is set.
            m.project.busy = false;
            done.resolve(newRoot);
        });
    return done;
}

void choose(TovakModel& model, Choice choice, const RecoveryHooks& hooks) {
    switch (choice) {
    case Choice::relocate:
        // Only the message is cleared; the missing mark has to stay, since relocateMissingProject
        // and relocateProject both read the old path from it.
        model.project.errorMessage = std::nullopt;
        if (hooks.chooseFolder) relocateMissingProject(model, hooks.chooseFolder, hooks.terminals);
        return;
    case Choice::remove: {
        // Static because removeProject keeps a pointer to it for the confirmation's answer. The
        // base class has no service and agrees at once, so without a terminal service the removal
        // goes ahead unasked.
        static RemovalTerminals none;
        ProjectRemoval::removeMissingProject(model, hooks.terminals ? *hooks.terminals : none);
        return;
    }
    case Choice::enableGit: return enableGitAndOpen(model);
    case Choice::chooseOther: return chooseOtherFolder(model, hooks.showOpenFolderPanel);
    case Choice::dismiss: return dismiss(model);
    }
}

} // namespace tovak::ProjectRecovery
