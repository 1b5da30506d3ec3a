#include "tests/Tovak/support/RecordingPeers.h"

#include <algorithm>

namespace tovak::test {

namespace {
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
    return std::make_unique<WatcherToken>();
}

std::shared_ptr<GitRepository> RecordingPeers::makeRepository(const std::string& path,
                                                              const std::map<std::string, std::string>& env, bool large) {
    auto repository = std::make_shared<ScriptedRepository>(path, env, large);
    if (failReadsOfNewRepositories > 0) repository->failNext(failReadsOfNewRepositories);
    repositories[path] = repository;
    lastRepository = repository;
    return repository;
}

std::shared_ptr<EditorWorkspace> RecordingPeers::makeEditorWorkspace(const std::string& root, bool) {
    if (!editors) return nullptr;
    auto editor = std::make_shared<FakeEditorWorkspace>(root);
    madeEditors[root] = editor;
    return editor;
}

std::vector<std::string> RecordingPeers::scanProjectTree(const std::string&, const IgnoredPaths&, std::stop_token) {
    record("scanProjectTree");
    std::lock_guard lock(mutex_);
    return treeFiles;
}

void RecordingPeers::perfEvent(const std::string& name, const std::string& detail) {
    std::lock_guard lock(mutex_);
    perfEvents.emplace_back(name, detail);
}

} // namespace tovak::test
