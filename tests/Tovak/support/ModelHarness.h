#pragma once
// Everything a model test needs: a private settings folder, the manual clock, the test runner and
// the recording neighbours, a way to build the model over them and to open a real repository
// with every task driven to its end. PropertySpy counts the model's change signals per id.
#include "Tovak/model/TovakModel.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/Tovak/support/RecordingPeers.h"
#include "tests/Tovak/support/TestTaskRunner.h"

#include "tests/support/TestSupport.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace tovak::test {

class ModelHarness {
public:
    ModelHarness();

    TempDir settings{"settings-"};
    ManualClock clock;
    TestTaskRunner runner;
    RecordingPeers peers;

    std::string workspaceFile() const { return settings / "Tovak/workspace.json"; }
    // A model over this harness; construction never waits on the runner.
    std::unique_ptr<TovakModel> makeModel(bool autoRefresh = true, bool checkGit = false);
    // The `gh` locator handed to models made from now on (none: the peers' lookup).
    std::function<std::optional<std::string>()> locateGitHubCLI;
    // Opens a folder as a project and drives the open to its end.
    void open(TovakModel& model, const std::string& path);
    void settle() { runner.runUntilIdle(); }
    // Moves time on and runs what falls due, then everything that follows from it.
    void advance(std::chrono::milliseconds step);
};

class PropertySpy {
public:
    explicit PropertySpy(TovakModel& model);
    ~PropertySpy();
    size_t count(PropertyId id) const;
    void clear() { counts_.clear(); }

private:
    QMetaObject::Connection connection_;
    std::map<PropertyId, size_t> counts_;
};

} // namespace tovak::test
