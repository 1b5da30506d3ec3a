/*
 * Builds models on the harness's own clock, runner and peers, and drives them step by step. The
 * model gets plain pointers to these, so the harness must outlive it.
 */
#include "tests/Tovak/support/ModelHarness.h"

namespace tovak::test {

ModelHarness::ModelHarness() = default;

std::unique_ptr<TovakModel> ModelHarness::makeModel(bool autoRefresh, bool checkGit) {
    TovakModel::Options options;
    options.autoRefresh = autoRefresh;
    options.checkGit = checkGit;
    options.clock = &clock;
    options.runner = &runner;
    options.peers = &peers;
    options.locateGitHubCLI = locateGitHubCLI;
    return std::make_unique<TovakModel>(WorkspaceStore(workspaceFile()), options);
}

void ModelHarness::open(TovakModel& model, const std::string& path) {
    model.startOpening(path, {}, false);
    settle();
}

void ModelHarness::advance(std::chrono::milliseconds step) {
    clock.advance(step);
    // The clock goes first because due calls may start tasks. A call that those tasks schedule on
    // the clock waits for the next advance.
    settle();
}

PropertySpy::PropertySpy(TovakModel& model) {
    // The lambda holds `this`, so the destructor must disconnect in case the model outlives the
    // spy.
    connection_ = QObject::connect(&model, &TovakModel::propertyChanged, [this](PropertyId id) { ++counts_[id]; });
}

PropertySpy::~PropertySpy() { QObject::disconnect(connection_); }

size_t PropertySpy::count(PropertyId id) const {
    auto it = counts_.find(id);
    return it == counts_.end() ? 0 : it->second;
}

} // namespace tovak::test
