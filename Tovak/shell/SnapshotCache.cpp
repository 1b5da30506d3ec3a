/*
 * Stores each repository's last snapshot as JSON and reads it back on the caller's thread. Saving
 * and loading meet only at the file path, which both derive from the repository root and the
 * settings folder. Writes go through one serial queue, so of two saves for one repository the
 * later one stays on disk.
 */
#include "Tovak/shell/SnapshotCache.h"

#include "Tovak/shell/AppLog.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"

namespace tovak {

namespace {

SerialExecutor& snapshotQueue() {
    static SerialExecutor queue; // "Tovak.snapshots"
    return queue;
}

std::string cacheFolder(const std::string& settingsDirectory) { return joinPath(settingsDirectory, "snapshot"); }

// An unresolvable path falls back to its normalized spelling, so a file name can still be formed.
std::string realPath(const std::string& path) { return resolvedPath(path).value_or(normalizePath(path)); }

} // namespace

std::string SnapshotCache::fileURL(const std::string& rootPath, const std::string& folder) {
    Sha256::Digest digest = Sha256::digest(realPath(rootPath));
    return joinPath(folder, hexEncode(digest.data(), 12) + ".json");
}

void SnapshotCache::save(const RepositorySnapshot& snapshot, const std::string& settingsDirectory) {
    if (snapshot.files.size() > maximumFiles) return;
    // The task owns copies of both arguments, because it may run after the caller's references
    // have ended.
    snapshotQueue().post([snapshot, settingsDirectory] {
        std::string data = snapshot.toJson().data();
        std::string folder = cacheFolder(settingsDirectory);
        try {
            createDirectories(folder, 0700);
            writeFileAtomically(fileURL(snapshot.root, folder), data, 0600);
        } catch (const std::exception& error) {
            logFailure("启动缓存写入失败", error);
        }
    });
}

std::optional<RepositorySnapshot> SnapshotCache::load(const std::string& rootPath, const std::string& settingsDirectory) {
    BoundedRead read = readFileBounded(fileURL(rootPath, cacheFolder(settingsDirectory)), maximumBytes - 1);
    if (!read.ok()) return std::nullopt;
    auto json = Json::parse(read.data);
    if (!json) return std::nullopt;
    auto snapshot = RepositorySnapshot::fromJson(*json);
    if (!snapshot) return std::nullopt;
    // The file name carries only part of a digest, so the root stored inside the file decides
    // whether the entry belongs to this repository.
    if (realPath(snapshot->root) != realPath(rootPath)) return std::nullopt;
    if (!pathExists(rootPath)) return std::nullopt;
    return snapshot;
}

// An empty task run through the same queue comes back only after the writes posted ahead of it.
void SnapshotCache::drain() { snapshotQueue().run([] {}); }

} // namespace tovak
