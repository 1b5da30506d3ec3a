#pragma once
// The start-up snapshot cache: the last snapshot of every repository the app has shown, one JSON
// file per repository in the settings folder's "snapshot" folder (0700), so that a project shows
// at once after a restart or a switch, before git has been asked. A file is named by the first 12
// bytes of the SHA-256 of the repository root's real path (24 hexadecimal digits, ".json"), so a
// repository reached through a symbolic link shares its real path's entry.
//
// Writes run one after another on the serial queue "Tovak.snapshots" with a copy of the snapshot
// and are never awaited except at quit (`drain`); their failures are logged only. A read gives
// nothing for anything doubtful (missing, 8 MiB or more, undecodable, another repository behind
// the same name, a folder that is gone). Snapshots of more than 5000 changed files are not kept.
#include "TovakCore/git/RepositoryTypes.h"

#include <optional>
#include <string>

namespace tovak {

class SnapshotCache {
public:
    SnapshotCache() = delete;

    static constexpr std::size_t maximumFiles = 5000;
    static constexpr std::size_t maximumBytes = std::size_t(8) << 20;

    // The cache file of a root path inside a cache folder.
    static std::string fileURL(const std::string& rootPath, const std::string& cacheFolder);
    // Queues the write of `snapshot`; returns at once.
    static void save(const RepositorySnapshot& snapshot, const std::string& settingsDirectory);
    // Blocking; run off the main thread. Never throws.
    static std::optional<RepositorySnapshot> load(const std::string& rootPath, const std::string& settingsDirectory);
    // Returns once every write queued before it has finished.
    static void drain();
};

} // namespace tovak
