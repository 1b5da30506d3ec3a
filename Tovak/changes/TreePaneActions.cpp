/*
 * Passes the file tree's requests to the model, its peers or the git flows, which do the work and
 * hold the state. The object stores two references and no data of its own, so the model and the
 * flows must outlive it. Only the content search changes state here, by setting the flags that
 * decide which panel shows.
 */
#include "Tovak/changes/TreePaneActions.h"

#include "Tovak/gitflows/GitFlows.h"

namespace tovak {

ModelTreeActions::ModelTreeActions(TovakModel& model) : model_(model), flows_(GitFlows::install(model)) {}

void ModelTreeActions::open(const std::string& path) { model_.editPath(path); }
void ModelTreeActions::showChanges(const std::string& path) { model_.showFileDiff(path); }
void ModelTreeActions::showHistory(const std::string& path) { model_.peers().showFileHistory(model_, path); }
void ModelTreeActions::terminalHere(const std::string&, bool) {}
void ModelTreeActions::sendPath(const std::string& path) { model_.peers().sendTextToTerminal(model_, path, {}); }
void ModelTreeActions::ignore(const std::string& path, bool stopTracking) { flows_.ignore(path, stopTracking); }
void ModelTreeActions::loadFolder(const std::string& path) { model_.loadTreeFolders({path}); }
void ModelTreeActions::createFile(const std::string& name, const std::string& folder) { flows_.createFile(name, folder); }
void ModelTreeActions::renameFile(const std::string& path, const std::string& name) { flows_.renameFile(path, name); }
void ModelTreeActions::trashFile(const std::string& path) { flows_.trashFile(path); }
std::optional<std::string> ModelTreeActions::fileActionBlocker(const std::string& path) { return flows_.fileActionBlocker(path); }

void ModelTreeActions::searchContent(const std::string& query) {
    model_.settings.projectSearchQuery = query;
    // The query is stored before this check, so a search asked for while the project is busy or
    // has no repository still keeps its text, though no panel opens.
    if (model_.project.busy || !model_.project.repositoryURL->has_value()) return;
    model_.commit.showDelivery = false;
    model_.project.showActivity = false;
    model_.settings.showQuickOpen = false;
    model_.settings.showProjectSearch = true;
}

} // namespace tovak
