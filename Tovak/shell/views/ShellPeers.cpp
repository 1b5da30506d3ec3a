#include "Tovak/shell/views/ShellPeers.h"

#include "Tovak/gitflows/GitFlows.h"

#include "Tovak/layout/DemoRepository.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/layout/views/DemoPicture.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/ProjectRecovery.h"
#include "Tovak/shell/RepositoryWatcher.h"
#include "Tovak/shell/SnapshotCache.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/TovakTheme.h"

#include <QApplication>
#include <QWidget>

namespace tovak {

namespace {

// The stream latency of the watcher: a burst of writes is gathered this long.
constexpr Clock::Duration watcherLatency = std::chrono::milliseconds(300);

class WatcherHandle final : public RepositoryWatcherHandle {
public:
    explicit WatcherHandle(std::unique_ptr<RepositoryWatcher> watcher) : watcher_(std::move(watcher)) {}

private:
    std::unique_ptr<RepositoryWatcher> watcher_;
};

} // namespace

std::optional<RepositorySnapshot> ShellPeers::loadCachedSnapshot(const std::string& path,
                                                                 const std::string& settingsFolder) {
    return SnapshotCache::load(path, settingsFolder);
}

void ShellPeers::saveSnapshotCache(const RepositorySnapshot& snapshot, const std::string& settingsFolder) {
    SnapshotCache::save(snapshot, settingsFolder);
}

void ShellPeers::reportNotRepository(TovakModel& model, const std::string& path) {
    ProjectRecovery::reportNotRepository(model, path);
}

bool ShellPeers::removePendingProjectAfterSwitch(TovakModel& model) {
    ProjectRemoval::removePendingProjectAfterSwitch(model, removalTerminals());
    return true;
}

std::unique_ptr<RepositoryWatcherHandle> ShellPeers::watchRepository(const std::vector<std::string>& folders,
                                                                     std::function<void(bool gitMetadata)> changed) {
    auto watcher = RepositoryWatcher::create(folders, watcherLatency, SystemClock::shared(), std::move(changed));
    if (!watcher) return nullptr;
    return std::make_unique<WatcherHandle>(std::move(watcher));
}

void ShellPeers::applyThemePalette(const std::string& themeID) {
    ThemeEnvironment::shared().setTheme(TovakTheme::fromRawValue(themeID).value_or(TovakTheme::defaultTheme()));
}

bool ShellPeers::themeCountsLines(const std::string& themeID) {
    return TovakTheme::fromRawValue(themeID).value_or(TovakTheme::defaultTheme()).showsLineCounts();
}

void ShellPeers::redrawAllWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

std::pair<std::string, std::map<std::string, std::string>> ShellPeers::createDemoRepository() {
    DemoRepository demo = DemoRepository::create(true, true, [] { return demoPictureData(); });
    return {demo.root, std::map<std::string, std::string>(demo.environment.begin(), demo.environment.end())};
}

bool ShellPeers::perfRunRequested() { return PerfLog::shared().runRequested(); }

void ShellPeers::perfEvent(const std::string& name, const std::string& detail) {
    PerfLog::shared().record(name, 0.0, detail);
}

void ShellPeers::launchMark(const std::string& name) { PerfLog::shared().launchMark(name); }

void ShellPeers::perfRecord(const std::string& name, std::chrono::steady_clock::duration elapsed,
                            const std::string& detail) {
    PerfLog& log = PerfLog::shared();
    if (!log.isOpen()) return;
    log.record(name, std::chrono::duration<double, std::milli>(elapsed).count(), detail);
}

void ShellPeers::startRemoteChecks(TovakModel& model) { GitFlows::install(model).startRemoteChecks(); }

} // namespace tovak
