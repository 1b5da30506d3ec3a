#pragma once
// The model's seams that the shell owns, filled with the shell's own pieces: the start-up snapshot
// cache, the repository watcher, the report of a project folder that is no repository any more,
// the theme made current for all drawing, the demo repository and the performance log. Seams of areas that are not built yet keep the
// model's do-nothing defaults.
#include "Tovak/model/ModelPeers.h"
#include "Tovak/shell/ProjectRemoval.h"

namespace tovak {

class ShellPeers : public ModelPeers {
public:
    std::optional<RepositorySnapshot> loadCachedSnapshot(const std::string& path,
                                                         const std::string& settingsFolder) override;
    void saveSnapshotCache(const RepositorySnapshot& snapshot, const std::string& settingsFolder) override;
    void reportNotRepository(TovakModel& model, const std::string& path) override;
    bool removePendingProjectAfterSwitch(TovakModel& model) override;
    void startRemoteChecks(TovakModel& model) override;
    std::unique_ptr<RepositoryWatcherHandle> watchRepository(const std::vector<std::string>& folders,
                                                             std::function<void(bool gitMetadata)> changed) override;
    void applyThemePalette(const std::string& themeID) override;
    bool themeCountsLines(const std::string& themeID) override;
    void redrawAllWindows() override;
    std::pair<std::string, std::map<std::string, std::string>> createDemoRepository() override;

    // The performance log of the process (lines only while it is open).
    bool perfRunRequested() override;
    void perfEvent(const std::string& name, const std::string& detail) override;
    void launchMark(const std::string& name) override;
    void perfRecord(const std::string& name, std::chrono::steady_clock::duration elapsed,
                    const std::string& detail) override;

    // The terminal service's side of removing a project; none until the terminal area sets one.
    RemovalTerminals& removalTerminals() { return terminals_ ? *terminals_ : noTerminals_; }
    void setRemovalTerminals(RemovalTerminals* terminals) { terminals_ = terminals; }

private:
    RemovalTerminals noTerminals_;
    RemovalTerminals* terminals_ = nullptr;
};

} // namespace tovak
