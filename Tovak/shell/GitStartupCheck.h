#pragma once
// The start-up git check and resume. Before the model touches any project, git must run; the
// check runs off the main thread (the window keeps drawing), then, when git is ready, start-up
// resumes once per model: an app link that arrived early is opened, or, in a demo run without
// projects, the demo project is created, or the last selected project is reopened with the
// start-up snapshot cache read that was started beside the check. A check that finds git missing
// leaves start-up unresumed, so "重新检测" resumes it later.
//
// The model's side is `GitStartupHost`: the state it shows and the operations the resume uses.
#include "Tovak/model/ModelValues.h"
#include "TovakCore/git/GitProcess.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovak {

// A read of the start-up snapshot cache that runs beside the check; the model's own type.
class PendingSnapshotLoad {
public:
    virtual ~PendingSnapshotLoad() = default;
    virtual const std::string& rootPath() const = 0;
};

class GitStartupHost {
public:
    virtual ~GitStartupHost() = default;
    virtual void setGitStartupState(const GitStartupState& state) = 0;
    virtual void setGitInstallMessage(const std::optional<std::string>& message) = 0;
    virtual bool hasSnapshot() const = 0;
    virtual bool busy() const = 0;
    virtual bool hasProjects() const = 0;
    virtual std::optional<std::string> selectedProjectPath() const = 0;
    // Starts reading the cached snapshot of a standardized root path from the settings folder.
    virtual std::unique_ptr<PendingSnapshotLoad> startSnapshotCacheLoad(const std::string& rootPath) = 0;
    virtual std::optional<std::string> takePendingLink() = 0;
    virtual void openLink(const std::string& url) = 0;
    virtual void createDemoProject() = 0;
    virtual void restoreSelectedProject(std::unique_ptr<PendingSnapshotLoad> load) = 0;
    // A launch timing mark ("launch.gitCheckStart", "launch.gitCheckReady").
    virtual void mark(const std::string& name) = 0;
};

class GitStartupCheck final : public QObject {
    Q_OBJECT
public:
    using Check = std::function<GitEnvironment()>;

    // `demoRun`: the command line holds "--demo".
    GitStartupCheck(GitStartupHost& host, bool demoRun, QObject* parent = nullptr);
    ~GitStartupCheck() override;

    // Runs `check` (GitEnvironment::check in the app) on a worker thread, then resumes. Returns at
    // once; a call while a check runs does nothing. `done` runs on this thread when it ended.
    void checkAndResume(Check check, std::function<void()> done = {});

    bool running() const { return running_; }
    bool startupResumed() const { return resumed_; }

signals:
    void finished();

private:
    void resume(const GitEnvironment& result, std::unique_ptr<PendingSnapshotLoad> load);

    GitStartupHost& host_;
    bool demoRun_;
    bool running_ = false;
    bool resumed_ = false;
};

} // namespace tovak
