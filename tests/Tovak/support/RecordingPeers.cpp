/*
 * Gives the model prepared answers and notes its calls by name, and keeps the repositories,
 * editors and terminals it makes so that a test can reach them. The call list, the performance
 * events and the project scan are guarded by one mutex. The other fields used here are touched
 * without it, so set them before work that reads them on another thread begins.
 */
#include "tests/Tovak/support/RecordingPeers.h"

#include "TovakCore/base/Uuid.h"

#include <algorithm>

namespace tovak::test {

namespace {

class PlainTerminal final : public TerminalSessionBase {
public:
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};
class WatcherToken final : public RepositoryWatcherHandle {};
} // namespace

void RecordingPeers::record(const std::string& name) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
}

std::vector<std::string> RecordingPeers::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t RecordingPeers::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), name));
}

void RecordingPeers::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::optional<RepositorySnapshot> RecordingPeers::loadCachedSnapshot(const std::string&, const std::string&) {
    record("loadCachedSnapshot");
    return cachedSnapshot;
}

std::unique_ptr<RepositoryWatcherHandle> RecordingPeers::watchRepository(const std::vector<std::string>&,
                                                                         std::function<void(bool)> changed) {
    record("watchRepository");
    watcherCallback = std::move(changed);
    // The token has no tie to the callback: a test plays a change by calling watcherCallback,
    // which holds the newest one only.
    return std::make_unique<WatcherToken>();
}

std::shared_ptr<GitRepository> RecordingPeers::makeRepository(const std::string& path,
                                                              const std::map<std::string, std::string>& env, bool large) {
    auto repository = std::make_shared<ScriptedRepository>(path, env, large);
    // The number is not used up, so each new repository fails that many reads of its own.
    if (failReadsOfNewRepositories > 0) repository->failNext(failReadsOfNewRepositories);
    // Opening the same path again replaces the entry here; lastRepository is the newest whatever
    // its path.
    repositories[path] = repository;
    lastRepository = repository;
    return repository;
}

std::shared_ptr<EditorWorkspace> RecordingPeers::makeEditorWorkspace(const std::string& root, bool) {
    // With `editors` off the model gets no workspace, and nothing is kept in madeEditors.
    if (!editors) return nullptr;
    auto editor = std::make_shared<FakeEditorWorkspace>(root);
    madeEditors[root] = editor;
    return editor;
}

ProjectTreeSnapshot RecordingPeers::scanProjectTree(const std::string&, const IgnoredPaths&, std::stop_token) {
    // Must come before the lock below: record() takes the same mutex, which is not recursive, so
    // calling it under the lock would deadlock.
    record("scanProjectTree");
    std::lock_guard lock(mutex_);
    if (failTreeScan) throw LocalizedError("无法扫描项目。");
    ProjectTreeSnapshot tree;
    for (const auto& f : treeFiles) tree.roots.push_back({f, f, false, false, false, std::nullopt, {}});
    for (const auto& d : deferredFolders) tree.roots.push_back({d, d, true, false, true, std::nullopt, {}});
    // Only files count: one file and two deferred folders make three roots but a count of 1.
    tree.fileCount = static_cast<std::int64_t>(treeFiles.size());
    return tree;
}

ProjectTreeSnapshot RecordingPeers::scanTreeFolder(const std::string&, const std::string& path) {
    // Recorded with its path before the failure check, so a failed scan shows in the calls too.
    record("scanTreeFolder:" + path);
    if (failingFolders.count(path)) throw LocalizedError("读不了。");
    ProjectTreeSnapshot folder;
    // Any folder that does not fail holds this one file: "src" gives "src/inner.txt".
    folder.roots.push_back({"inner.txt", path + "/inner.txt", false, false, false, std::nullopt, {}});
    folder.fileCount = 1;
    return folder;
}

void RecordingPeers::perfEvent(const std::string& name, const std::string& detail) {
    std::lock_guard lock(mutex_);
    perfEvents.emplace_back(name, detail);
}

TerminalSessionPointer RecordingPeers::makeTerminalSession(TovakModel&, const std::string& root) {
    auto session = std::make_shared<PlainTerminal>();
    // Sessions share one name and may share a folder, so the id is what tells them apart.
    session->id = makeUuid();
    session->name = "终端";
    session->startDirectory = root;
    madeTerminals.push_back(session);
    return session;
}

} // namespace tovak::test
