/*
 * Carries out each route of an agent notice as calls on the model, which is held by reference and
 * so must outlive this object. Raising the window and showing a waiting agent run through
 * callbacks given to the constructor, and an empty callback turns its route into a no-op.
 */
#include "Tovak/agents/ModelNotifierRoutes.h"

#include "Tovak/model/TovakModel.h"

#include <algorithm>

namespace tovak {

ModelNotifierRoutes::ModelNotifierRoutes(TovakModel& model, std::function<void()> bringForward,
                                         std::function<void()> showAgentAwaitingPermission)
    : model_(model), bringForward_(std::move(bringForward)),
      showAgentAwaitingPermission_(std::move(showAgentAwaitingPermission)) {}

void ModelNotifierRoutes::bringForward() {
    if (bringForward_) bringForward_();
}

// The path must equal a project's rootPath exactly, so a folder inside a listed project does not
// count as listed.
bool ModelNotifierRoutes::isListedProject(const std::string& path) const {
    const auto& projects = model_.project.projects.get();
    return std::any_of(projects.begin(), projects.end(), [&](const ProjectPreferences& p) { return p.rootPath == path; });
}

void ModelNotifierRoutes::openProject(const std::string& path) { model_.openProject(path); }

// A click that arrives while the project is busy or git is not usable is dropped, not kept for
// later.
void ModelNotifierRoutes::openFolder(const std::string& path) {
    // As the open-folder command after its panel: the folder is checked first (it reports why not).
    if (model_.project.busy || !model_.project.gitStartupState->usable()) return;
    if (!model_.checkProjectFolder(path)) return;
    model_.openFolder(path);
}

std::optional<std::string> ModelNotifierRoutes::openRepositoryPath() const { return model_.project.repositoryURL.get(); }

void ModelNotifierRoutes::showAgentAwaitingPermission() {
    if (showAgentAwaitingPermission_) showAgentAwaitingPermission_();
}

void ModelNotifierRoutes::showReview() {
    model_.showContent(TovakContent::allChanges);
    model_.focusPane(TovakPane::editor);
}

} // namespace tovak
