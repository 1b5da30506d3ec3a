#pragma once
// A real repository opened in the model with the git flows installed (FlowFixture), plus the
// undo and redo of the newest entry the way the model's undo does it, so each change-list action
// is proven to come back and to be done again.
#include "Tovak/changes/ChangeFileActions.h"
#include "tests/Tovak/gitflows/FlowFixture.h"

#include <gtest/gtest.h>

namespace tovak::test {

struct ChangesFixture : FlowFixture {
    ChangesFixture() : FlowFixture(false), ops(*model) {}
    ModelChangeOperations ops;

    // Moves the newest entry of one stack to the other through the repository.
    void move(bool undo) {
        const UndoDirection direction = undo ? UndoDirection::undo : UndoDirection::redo;
        const std::string key = model->repositoryKey();
        const std::optional<UndoEntry> entry = model->review.undoStacks.newest(key, direction);
        ASSERT_TRUE(entry) << (undo ? "nothing to undo" : "nothing to redo");
        GitRepository& repository = *model->project.repository;
        UndoStep reversing = repository.undo(entry->step, entry->expected);
        std::optional<UndoStep> expected = repository.recapture(reversing);
        model->review.undoStacks.completeMove(key, direction, *entry, std::move(reversing), std::move(expected));
        reload();
    }
    void undo() { move(true); }
    void redo() { move(false); }
    const FileChange* file(const std::string& path) const {
        for (const auto& f : snap().files)
            if (f.path == path) return &f;
        return nullptr;
    }
    std::vector<FileChange> files(std::initializer_list<std::string> paths) const {
        std::vector<FileChange> out;
        for (const auto& p : paths)
            if (const FileChange* f = file(p)) out.push_back(*f);
        return out;
    }
    std::string status(const std::string& path) const {
        const FileChange* f = file(path);
        return f ? f->indexCode + f->worktreeCode : "--";
    }
};

} // namespace tovak::test
