#pragma once
// The model's seams that the shell owns, filled with the shell's own pieces: the start-up snapshot
// cache, the repository watcher, the report of a project folder that is no repository any more,
// and the theme made current for all drawing. Seams of areas that are not built yet keep the
// model's do-nothing defaults.
#include "Tovak/model/ModelPeers.h"

namespace tovak {

class ShellPeers : public ModelPeers {
public:
    std::optional<RepositorySnapshot> loadCachedSnapshot(const std::string& path,
                                                         const std::string& settingsFolder) override;
    void saveSnapshotCache(const RepositorySnapshot& snapshot, const std::string& settingsFolder) override;
    void reportNotRepository(TovakModel& model, const std::string& path) override;
    std::unique_ptr<RepositoryWatcherHandle> watchRepository(const std::vector<std::string>& folders,
                                                             std::function<void(bool gitMetadata)> changed) override;
    void applyThemePalette(const std::string& themeID) override;
    bool themeCountsLines(const std::string& themeID) override;
    void redrawAllWindows() override;
};

} // namespace tovak
