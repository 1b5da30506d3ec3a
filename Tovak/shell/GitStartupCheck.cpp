#include "Tovak/shell/GitStartupCheck.h"

#include "TovakCore/base/FileIO.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <thread>

namespace tovak {

GitStartupCheck::GitStartupCheck(GitStartupHost& host, bool demoRun, QObject* parent)
    : QObject(parent), host_(host), demoRun_(demoRun) {}

GitStartupCheck::~GitStartupCheck() = default;

void GitStartupCheck::checkAndResume(Check check, std::function<void()> done) {
    if (running_) {
        if (done) done();
        return;
    }
    running_ = true;
    host_.setGitStartupState({GitStartupState::Kind::checking, std::nullopt});
    host_.setGitInstallMessage(std::nullopt);
    std::unique_ptr<PendingSnapshotLoad> load;
    if (!resumed_ && !host_.hasSnapshot()) {
        if (auto selected = host_.selectedProjectPath()) load = host_.startSnapshotCacheLoad(normalizePath(*selected));
    }
    host_.mark("launch.gitCheckStart");
    // The check blocks (it runs git); its answer comes back to this thread by a queued call.
    QPointer<GitStartupCheck> self(this);
    auto pending = std::make_shared<std::unique_ptr<PendingSnapshotLoad>>(std::move(load));
    std::thread([self, check = std::move(check), pending, done = std::move(done)]() mutable {
        GitEnvironment result = check ? check() : GitEnvironment::unavailable("没有检测命令");
        // Posted to the application object: `self` may go while git runs, and is only looked at
        // on its own thread.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [self, result, pending, done = std::move(done)]() mutable {
                if (!self) return;
                self->resume(result, std::move(*pending));
                if (done) done();
                emit self->finished();
            },
            Qt::QueuedConnection);
    }).detach();
}

void GitStartupCheck::resume(const GitEnvironment& result, std::unique_ptr<PendingSnapshotLoad> load) {
    host_.mark("launch.gitCheckReady");
    host_.setGitStartupState(GitStartupState::checked(result));
    running_ = false;
    if (!result.isReady()) return; // the start-up screen explains; the cache read is dropped
    if (auto link = host_.takePendingLink()) {
        resumed_ = true;
        host_.openLink(*link);
        return;
    }
    if (resumed_) return;
    resumed_ = true;
    if (demoRun_ && !host_.hasProjects() && !host_.hasSnapshot() && !host_.busy()) {
        host_.createDemoProject();
        return;
    }
    host_.restoreSelectedProject(std::move(load));
}

} // namespace tovak
