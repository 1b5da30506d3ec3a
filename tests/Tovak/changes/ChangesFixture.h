/*
 * Gives each test a real repository with five committed files, of which the first four then get a
 * changed second line and e.txt stays clean, and a model opened on it.
 */
#pragma once
// A model over a real repository with a few changed files, for the change-selection suites.
#include "tests/Tovak/review/ReviewFixture.h"
#include "tests/Tovak/support/ModelHarness.h"

#include <gtest/gtest.h>

namespace tovak::test {

class ChangesTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) r.repo().write(name, std::string(name) + "\none\ntwo\n");
        r.repo().commitAll("first");
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) r.repo().write(name, std::string(name) + "\nONE\ntwo\n");
        model = h.makeModel();
        h.open(*model, r.repo().path());
    }
    void reload() {
        model->reloadStatus();
        h.settle();
    }
    FileChange change(const std::string& path) {
        for (const FileChange& f : model->project.snapshot.get()->files)
            if (f.path == path) return f;
        ADD_FAILURE() << path;
        return {};
    }

    // Members are destroyed in reverse order, so the model goes first, while the repository and
    // the harness still exist.
    ModelHarness h;
    ReviewRepo r;
    std::unique_ptr<TovakModel> model;
};

} // namespace tovak::test
