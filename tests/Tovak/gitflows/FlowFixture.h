#pragma once
// A project with a bare remote for the git-flow suites: "main" tracks origin/main, a second
// clone pushes what "someone else" committed, the model is opened over the harness, and the
// newest undo entry can be applied the way the model's undo applies it (against the state the
// action left, so a change since is refused).
#include "Tovak/gitflows/GitFlows.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <set>
#include <string>
#include <vector>

namespace tovak::test {

class FlowFixture {
public:
    explicit FlowFixture(bool withRemote = true);

    ModelHarness h;
    TempDir remoteFolder{"remote-"};
    TestRepo repo;
    std::unique_ptr<TovakModel> model;
    GitFlows* flows = nullptr;
    std::set<std::string> unsaved;               // the editor's unsaved documents
    std::vector<std::string> calls;              // hooks called: "watch:<root>", "openDelivery", …

    std::string bare() const { return remoteFolder / "origin.git"; }
    const RepositorySnapshot& snap() const { return *model->project.snapshot.get(); }
    std::string root() const { return *model->project.repositoryURL.get(); }
    // Commits `content` to `file` in another clone and pushes it; returns the new commit.
    std::string pushFromElsewhere(const std::string& file, const std::string& content, const std::string& message = "theirs");
    std::string git(const std::vector<std::string>& args) const { return repo.git(args); }
    std::string head() const { return repo.head(); }
    void settle();
    // Re-reads the repository into the model's snapshot.
    void reload();

    const std::vector<UndoEntry>& undoStack() const;
    std::string undoTitle() const;
    // Applies and pops the newest undo entry; throws git's refusal.
    void undoLatest();
    std::string errorMessage() const { return model->project.errorMessage.get().value_or(""); }
};

} // namespace tovak::test
