#pragma once
// Helpers shared by the diff, staging, commit and history suites.
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include "tests/git/GitTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace tovak::test {

// The status entry of one path as the repository sees it now.
inline FileChange changeOf(GitRepository& repository, const std::string& path) {
    for (const FileChange& f : repository.currentState().files) {
        if (f.path == path) return f;
    }
    ADD_FAILURE() << "no status entry for " << path;
    return FileChange(path, std::nullopt, ".", ".", false);
}

struct Failure {
    std::optional<TovakError::Kind> kind;
    std::string message;
    bool threw = false;
};

// What a call threw: the TovakError kind and text, or another exception's text.
inline Failure failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TovakError& e) {
        return {e.kind(), e.description(), true};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what(), true};
    }
    return {};
}

inline std::optional<TovakError::Kind> errorKind(const std::function<void()>& call) { return failureOf(call).kind; }

// `git ls-files -s` of the repository: the whole index, to prove a refusal changed nothing.
inline std::string indexListing(const TestRepo& repo) { return repo.git({"ls-files", "-s"}); }

// Lines of text "l1\n" … "lN\n".
inline std::string numberedLines(int count, const std::string& prefix = "l") {
    std::string s;
    for (int i = 1; i <= count; ++i) s += prefix + std::to_string(i) + "\n";
    return s;
}

} // namespace tovak::test
