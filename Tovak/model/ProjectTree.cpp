// The file tree of the open project, scanned off the main thread with the repository's ignore
// rules; each full scan supersedes the previous one through its request id, and folders the user
// opened are loaded again into the new tree.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Uuid.h"

#include <QPointer>

#include <algorithm>

namespace tovak {

// The returned Deferred resolves at once without a repository, otherwise when the scan ends,
// whether it succeeded or failed. Errors reach the user through treeError, not through the
// Deferred.
Deferred<Done> TovakModel::reloadProjectTree() {
    const OptionalText& url = project.repositoryURL;
    if (!url) return Deferred<Done>::resolved({});
    const std::string root = *url;
    const std::string request = makeUuid();
    // Taking over treeRequest makes every earlier scan and folder load stale: their callbacks
    // compare their own id with it and drop their results.
    settings.treeRequest = request;
    settings.treeLoading = true;
    auto repository = project.repository;
    ModelPeers* peers = peers_;
    Deferred<Done> done;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository, peers, root](std::stop_token stop) {
               IgnoredPaths ignored;
               if (repository) {
                   try {
                       ignored = repository->ignoredPaths(root, stop);
                   } catch (const CancelledError&) {
                       // Cancellation has to leave the job here; the catch-all below would swallow
                       // it and start a scan nobody wants.
                       throw;
                   } catch (...) {
                       // Unreadable ignore rules: the scan goes on without them.
                   }
               }
               auto tree = std::make_shared<const ProjectTreeSnapshot>(peers->scanProjectTree(root, ignored, stop));
               return std::make_pair(tree, tree->filePaths());
           }).then([self, request, root, done](const Outcome<std::pair<ProjectTreePointer, TextList>>& scanned) mutable {
        // Resolved before the check on self, so waiters are released even when the model is
        // already gone.
        done.resolve({});
        if (!self) return;
        SettingsGroup& s = self->settings;
        if (scanned.ok()) {
            if (s.treeRequest == request && self->project.repositoryURL.get() == root) {
                s.projectTree = scanned.get().first;
                // The set is copied and then emptied because loadTreeFolders skips folders already
                // in it; without the clear, opened folders would stay deferred in the new tree.
                std::vector<std::string> reopened(s.treeFolderLoads.begin(), s.treeFolderLoads.end());
                s.treeFolderLoads.clear();
                self->loadTreeFolders(reopened);
                s.treeError = std::nullopt;
                s.browserPaths = scanned.get().second;
                self->peers_->refreshMarkdownIndex(*self);
            }
        } else if (s.treeRequest == request) {
            // A failed scan drops the old tree and its paths but leaves treeFolderLoads alone, so
            // a later successful scan can still load those folders again.
            s.projectTree = nullptr;
            s.browserPaths = TextList{};
            s.treeError = describe(scanned.error());
        }
        self->finishTreeLoad(request);
    });
    return done;
}

// A superseded scan leaves the loading flag set, since the newer request is still running and will
// clear it.
void TovakModel::finishTreeLoad(const std::string& request) {
    if (settings.treeRequest == request) settings.treeLoading = false;
}

// Loads each folder at most once per tree: with "src" already in the set, a call for "src" and
// "docs" loads only "docs".
void TovakModel::loadTreeFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> fresh;
    for (const auto& f : folders)
        if (settings.treeFolderLoads.insert(f).second) fresh.push_back(f);
    if (!project.repositoryURL->has_value() || fresh.empty()) return;
    loadNextTreeFolder(std::move(fresh), 0, *project.repositoryURL.get(), settings.treeRequest);
}

// Loads folders[index] and calls itself with index + 1 from the callback, so folders load one
// after another and each replacement builds on the tree left by the previous one.
void TovakModel::loadNextTreeFolder(std::vector<std::string> folders, size_t index, std::string root,
                                    std::string request) {
    if (index == folders.size()) return;
    const std::string path = folders[index];
    ModelPeers* peers = peers_;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [peers, root, path](std::stop_token) { return peers->scanTreeFolder(root, path); })
        .then([self, folders, index, root, request, path](const Outcome<ProjectTreeSnapshot>& scanned) {
            if (!self) return;
            SettingsGroup& s = self->settings;
            // A new scan, another project or a dropped tree ends the whole chain here, not just
            // this folder.
            if (s.treeRequest != request || self->project.repositoryURL.get() != root || !s.projectTree.get()) return;
            ProjectTreeSnapshot folder;
            if (scanned.ok()) folder = scanned.get();
            else folder.notice = "无法读取此目录：" + describe(scanned.error());
            // The shared snapshot is const, so a changed copy is stored in its place and holders
            // of the old pointer keep a consistent tree.
            s.projectTree = std::make_shared<const ProjectTreeSnapshot>(s.projectTree.get()->replacingFolder(path, folder));
            self->loadNextTreeFolder(folders, index + 1, root, request);
        });
}

} // namespace tovak
