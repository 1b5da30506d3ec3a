#pragma once
// A real repository for the review suites, with the two things every undo test compares: the
// whole work tree (paths, modes, bytes) and the index as `git ls-files -s` prints it.
#include "tests/support/TestSupport.h"

#include "TovakCore/git/GitRepository.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tovak::test {

class ReviewRepo {
public:
    ReviewRepo() : repository_(std::make_unique<GitRepository>(repo_.path())) {}
    TestRepo& repo() { return repo_; }
    GitRepository& git() { return *repository_; }
    std::string key() const { return repo_.path(); }
    std::string gitDir() const { return trimmed(repo_.git({"rev-parse", "--absolute-git-dir"})); }

    // Work tree and index in one text, byte for byte.
    std::string state() const {
        std::string out = repo_.git({"ls-files", "-s"});
        out += "--\n";
        out += repo_.run("find . -path ./.git -prune -o \\( -type f -o -type l \\) -print | LC_ALL=C sort | "
                         "while read -r f; do stat -c '%n %a' \"$f\"; sha256sum \"$f\"; done");
        return out;
    }

    RepositorySnapshot snapshot() { return repository_->load(); }
    FileChange change(const std::string& path) {
        for (const FileChange& c : snapshot().files) {
            if (c.path == path) return c;
        }
        ADD_FAILURE() << "no change for " << path;
        return {};
    }
    // The diff of a path in an area, bound to the snapshot it was read under.
    FileDiff diff(const std::string& path, ChangeArea area) {
        RepositorySnapshot s = snapshot();
        for (const FileChange& c : s.files) {
            if (c.path == path) return repository_->diff(c, area, s.fingerprint).bound(s.fingerprint);
        }
        ADD_FAILURE() << "no change for " << path;
        throw std::runtime_error("no change");
    }

private:
    static std::string trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    TestRepo repo_;
    std::unique_ptr<GitRepository> repository_;
};

} // namespace tovak::test
