#include "tests/Tovak/gitflows/FlowFixture.h"

#include <gtest/gtest.h>

namespace tovak::test {

FlowFixture::FlowFixture(bool withRemote) {
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("b.txt", "b\n");
    repo.commitAll("first");
    if (withRemote) {
        shOk("git init --quiet --bare -b main " + quote(bare()));
        repo.git({"remote", "add", "origin", bare()});
        repo.git({"push", "--quiet", "-u", "origin", "main"});
    }
    model = h.makeModel();
    flows = &GitFlows::install(*model);
    GitFlows::Hooks hooks;
    hooks.unsavedDocuments = [this] { return unsaved; };
    hooks.closeDocuments = [this](const std::string& path) { calls.push_back("close:" + path); };
    hooks.moveDocuments = [this](const std::string& from, const std::string& to) { calls.push_back("move:" + from + ">" + to); };
    hooks.refreshReviewWatches = [this](const std::string& root) {
        calls.push_back("watch:" + root);
        return Deferred<Done>::resolved({});
    };
    hooks.openDelivery = [this] { calls.push_back("openDelivery"); };
    hooks.preflightDelivery = [this] { calls.push_back("preflightDelivery"); };
    flows->setHooks(std::move(hooks));
    h.open(*model, repo.path());
}

std::string FlowFixture::pushFromElsewhere(const std::string& file, const std::string& content, const std::string& message) {
    TempDir other("other-");
    const std::string clone = other / "clone";
    shOk("git clone --quiet " + quote(bare()) + " " + quote(clone));
    writeFile(clone + "/" + file, content);
    shOk("git add -A && git -c user.name=Other -c user.email=other@example.com commit --quiet -m " + quote(message) +
             " && git push --quiet origin HEAD",
         clone);
    return shOk("git rev-parse HEAD", clone).substr(0, 40);
}

void FlowFixture::settle() {
    h.settle();
    h.clock.runDue();
    h.settle();
}

void FlowFixture::reload() {
    model->reloadSnapshot();
    settle();
}

const std::vector<UndoEntry>& FlowFixture::undoStack() const {
    return model->review.undoStacks.entries(model->repositoryKey(), UndoDirection::undo);
}

std::string FlowFixture::undoTitle() const { return undoStack().empty() ? std::string() : undoStack().back().title; }

void FlowFixture::undoLatest() {
    const std::string key = model->repositoryKey();
    const std::optional<UndoEntry> entry = model->review.undoStacks.newest(key, UndoDirection::undo);
    if (!entry) throw std::runtime_error("nothing to undo");
    UndoStep reversing = model->project.repository->undo(entry->step, entry->expected);
    model->review.undoStacks.completeMove(key, UndoDirection::undo, *entry, std::move(reversing), std::nullopt);
    model->updateUndoLabels();
    reload();
}

} // namespace tovak::test
