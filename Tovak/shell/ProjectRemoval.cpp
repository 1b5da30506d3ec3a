/*
 * Removes a project from the lists, the saved configuration and this run's working state. Requests
 * from the rail and from the missing-project alert are checked first and then meet in
 * removeProject, which asks about running terminals, edits the lists, saves, ends the sessions and
 * last drops the working state. Up to that last step a failure puts the copied lists back.
 * Removing the open project takes two calls: requestRemoveProject records the root and opens
 * another project, and removePendingProjectAfterSwitch finishes once that is open.
 */
#include "Tovak/shell/ProjectRemoval.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalSession.h"

#include <QPointer>

#include <algorithm>

namespace tovak::ProjectRemoval {

namespace {

// A root without an editor entry, or with a null one, counts as having no unsaved edits.
bool hasUnsavedEdits(const TovakModel& model, const std::string& root) {
    auto it = model.settings.editors.find(root);
    return it != model.settings.editors.end() && it->second && it->second->hasUnsavedChanges();
}

bool isOpen(const TovakModel& model, const std::string& root) { return model.project.repositoryURL.get() == root; }

// The lists as they were, for the way back.
struct Copies {
    ProjectList projects;
    WorkspacePreferences preferences;
    ReviewCommentList comments;

    void restore(TovakModel& model) const {
        model.project.projects = projects;
        model.preferences = preferences;
        model.review.reviewComments = comments;
    }
};

} // namespace

std::string railConfirmationTitle(const std::string& name) { return "从项目列表移除「" + name + "」？"; }

std::string railConfirmationText(bool isOpenProject) {
    const std::string text = "只从 Tovak 的列表移除，不会删除磁盘上的文件；这个项目的审阅评论会一起清掉。";
    return isOpenProject ? "会先切换到另一个项目。" + text : text;
}

void dropWorkingState(TovakModel& model, const std::string& root, CardEnd cards) {
    auto& s = model.settings;
    s.editors.erase(root);
    if (auto tabs = s.terminals.find(root); tabs != s.terminals.end()) {
        for (const auto& tab : tabs->second) {
            auto card = ProjectTerminal::of(tab);
            // A tab that is not a ProjectTerminal has no session to close here; it just goes with
            // the erased list.
            if (!card) continue;
            if (cards == CardEnd::detach) card->session().detach();
            else card->session().stop(false);
        }
        s.terminals.erase(tabs);
    }
    s.selectedTerminals.erase(root);
    // Tested first, so that a project without stored columns leaves the value unmodified.
    if (s.terminalColumns->count(root)) s.terminalColumns.modify([&](PaneColumnsMap& columns) { columns.erase(root); });
    s.terminalTabsCleared.erase(root);
    model.review.undoStacks.removeRepository(root);
    model.review.aiBatchStore.erase(root);
    model.review.aiEventOffsets.erase(root);
}

// `terminals` must outlive the confirmation, because the callback keeps a pointer to it and the
// answer may come after this call has returned. `done` may be empty.
void removeProject(TovakModel& model, const std::string& root, RemovalTerminals& terminals, std::function<void(bool)> done) {
    auto answer = [done](bool removed) {
        if (done) done(removed);
    };
    const Copies copies{model.project.projects.get(), model.preferences, model.review.reviewComments.get()};
    // `savedWithout` tells whether the file already lacks the project, in which case restoring
    // memory alone is not enough. The model is held by reference, so the confirmation's callback
    // has to test `self` before it can call this.
    auto fail = [&model, copies](const std::exception_ptr& error, bool savedWithout) {
        copies.restore(model);
        // Putting the comments back scheduled a save; the way back decides itself what is
        // written, and a failing file should not be reported a second time on the timer.
        model.cancelScheduledSave();
        if (savedWithout) {
            // The file was already written without the project; write it back in.
            try {
                model.saveNow();
            } catch (...) {
            }
        }
        model.reportFailure("移除项目失败", describe(error));
    };

    std::vector<PTYProtocol::Session> sessions;
    bool demo = false;
    for (const auto& p : copies.projects)
        if (p.rootPath == root) demo = p.isDemo;
    if (terminals.hasService() && !demo) {
        try {
            // The sessions are listed before anything changes, so a service that cannot answer
            // stops the removal with the project still in place.
            sessions = terminals.backgroundSessions(model, root);
        } catch (...) {
            fail(std::current_exception(), false);
            return answer(false);
        }
    }

    QPointer<TovakModel> self(&model);
    RemovalTerminals* service = &terminals;
    terminals.confirmRemovingProject(model, root, sessions, [=](bool agreed) {
        if (!self) return answer(false);
        if (!agreed) return answer(false);
        TovakModel& m = *self;
        // Merges the service's list with the sessions the open cards name; the set drops repeats.
        // Sessions a and b with cards on b and c give a, b and c.
        std::set<std::string> ids;
        for (const auto& session : sessions) ids.insert(session.id.text());
        if (auto cards = m.settings.terminals.find(root); cards != m.settings.terminals.end())
            for (const auto& card : cards->second)
                if (card && card->backgroundID) ids.insert(*card->backgroundID);

        m.project.projects.modify(
            [&](ProjectList& list) { std::erase_if(list, [&](const ProjectPreferences& p) { return p.rootPath == root; }); });
        std::erase_if(m.preferences.projects, [&](const ProjectPreferences& p) { return p.rootPath == root; });
        ReviewCommentList comments = m.review.reviewComments.get();
        std::erase_if(comments, [&](const ReviewComment& c) { return c.projectPath == root; });
        m.review.reviewComments = comments;
        if (m.preferences.selectedProjectPath == root) m.preferences.selectedProjectPath = std::nullopt;

        try {
            // Saving comes before ending the sessions, so a failed save leaves the project's
            // programs running.
            m.saveNow();
        } catch (...) {
            fail(std::current_exception(), false);
            return answer(false);
        }
        if (service->hasService() && !ids.empty()) {
            try {
                service->kill(ids);
            } catch (...) {
                // The save above has already written the file without the project, hence true: the
                // restored lists are saved once more.
                fail(std::current_exception(), true);
                return answer(false);
            }
        }
        // Left until both the save and the kill have succeeded, because the copies do not cover
        // editors, terminals or undo stacks and could not bring them back.
        dropWorkingState(m, root, CardEnd::stop);
        service->forgetBackgroundTerminals(m, ids);
        m.appendActivity("已从项目列表移除", root, false);
        answer(true);
    });
}

void removeMissingProject(TovakModel& model, RemovalTerminals& terminals, std::function<void(bool)> done) {
    auto answer = [done](bool removed) {
        if (done) done(removed);
    };
    const OptionalText missing = model.project.missingProjectPath.get();
    if (model.project.busy || !missing) return answer(false);
    if (isOpen(model, *missing) || hasUnsavedEdits(model, *missing)) {
        model.project.errorMessage =
            std::string("此项目仍在使用或有未保存编辑，请先恢复目录并保存、切换项目，再从列表中移除。");
        return answer(false);
    }
    QPointer<TovakModel> self(&model);
    removeProject(model, *missing, terminals, [self, answer](bool removed) {
        // After a refusal or failure the mark stays, so the alert can still offer relocation and
        // removal.
        if (removed && self) {
            self->project.missingProjectPath = std::nullopt;
            self->project.errorMessage = std::nullopt;
        }
        answer(removed);
    });
}

bool canRemoveProject(const TovakModel& model, const std::string& root) {
    if (!isOpen(model, root)) return true;
    const auto& list = model.project.projects.get();
    return std::any_of(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath != root; });
}

void requestRemoveProject(TovakModel& model, const std::string& root, RemovalTerminals& terminals) {
    if (model.project.busy) return;
    const auto& list = model.project.projects.get();
    auto entry = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == root; });
    if (entry == list.end()) return;
    if (hasUnsavedEdits(model, root)) {
        const std::string name = entry->name.empty() ? root : entry->name;
        model.project.errorMessage = "「" + name + "」有未保存的编辑，请先保存或放弃，再从列表移除。";
        return;
    }
    // A project that is not open needs no switch and is removed directly.
    if (!isOpen(model, root)) return removeProject(model, root, terminals);
    auto other = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath != root; });
    if (other == list.end()) return;
    // Recorded before the opening starts, so that the root is there when the completed open looks
    // for it. With A, B and C listed and A open, removing A opens B, the first other entry.
    model.project.removeAfterSwitch = root;
    model.openProject(other->rootPath);
}

void removePendingProjectAfterSwitch(TovakModel& model, RemovalTerminals& terminals) {
    if (!model.project.removeAfterSwitch) return;
    // The record is cleared before the removal is tried, so a refused or failed removal is not
    // repeated after the next open.
    const std::string pending = *std::exchange(model.project.removeAfterSwitch, std::nullopt);
    // If the project is still the open one, the switch did not take place and the removal is
    // dropped.
    if (isOpen(model, pending)) return;
    removeProject(model, pending, terminals);
}

} // namespace tovak::ProjectRemoval
