#pragma once
// Diffs built from patch text for the diff-view suites, through the git layer's own parser.
#include "tests/support/TestSupport.h"

#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/GitRepository.h"

#include <memory>
#include <optional>
#include <string>

namespace tovak::testing_diff {

struct DiffSpec {
    std::string path = "a.txt";
    std::string patch;
    ChangeArea area = ChangeArea::working;
    std::string indexCode = ".";
    std::string worktreeCode = "M";
    bool partial = true;
    std::optional<std::string> notice;
    std::string fingerprint = "f1";
};

inline std::shared_ptr<const FileDiff> makeDiff(const DiffSpec& s) {
    FileChange change(s.path, std::nullopt, s.indexCode, s.worktreeCode, false);
    return std::make_shared<const FileDiff>(change, s.area, s.patch, parseHunks(s.patch), s.fingerprint, s.partial, s.notice);
}

inline std::shared_ptr<const FileDiff> patchDiff(const std::string& patch, std::string fingerprint = "f1") {
    DiffSpec s;
    s.patch = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n" + patch;
    s.fingerprint = std::move(fingerprint);
    return makeDiff(s);
}

// A hunk header and `count` lines each made by `line(i)`.
template <class F>
std::string lines(int count, F&& line) {
    std::string out;
    for (int i = 0; i < count; ++i) out += line(i) + "\n";
    return out;
}

// A real repository whose a.txt of 40 lines has its first line changed and a 41st added in the
// work tree, so the working diff has a gap of hidden context between its two hunks; returns
// that diff, read through the git layer.
inline std::shared_ptr<const FileDiff> gapDiff(const test::TestRepo& repo) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "l" + std::to_string(i) + "\n";
    repo.write("a.txt", text);
    repo.commitAll();
    std::string changed = text;
    changed.replace(0, 3, "L1\n");
    changed += "l41\n";
    repo.write("a.txt", changed);
    GitRepository git(repo.path());
    const auto state = git.currentState();
    return std::make_shared<const FileDiff>(git.diff(state.files[0], ChangeArea::working));
}

} // namespace tovak::testing_diff
