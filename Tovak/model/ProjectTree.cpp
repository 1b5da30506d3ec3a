// The file list of the open project, scanned off the main thread with the repository's ignore
// rules; each full scan supersedes the previous one through its request id.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Uuid.h"

#include <QPointer>

namespace tovak {

Deferred<Done> TovakModel::reloadProjectTree() {
    const OptionalText& url = project.repositoryURL;
    if (!url) return Deferred<Done>::resolved({});
    const std::string root = *url;
    const std::string request = makeUuid();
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
                       throw;
                   } catch (...) {
                       // Unreadable ignore rules: the scan goes on without them.
                   }
               }
               return peers->scanProjectTree(root, ignored, stop);
           }).then([self, request, root, done](const Outcome<std::vector<std::string>>& scanned) mutable {
        done.resolve({});
        if (!self) return;
        SettingsGroup& s = self->settings;
        if (s.treeRequest != request) return;
        if (scanned.ok()) {
            if (self->project.repositoryURL.get() == root) {
                s.treeError = std::nullopt;
                s.browserPaths = scanned.get();
                self->peers_->refreshMarkdownIndex(*self);
            }
        } else {
            s.browserPaths = TextList{};
            s.treeError = describe(scanned.error());
        }
        s.treeLoading = false;
    });
    return done;
}

} // namespace tovak
