#pragma once
#include "TovakCore/git/GitRepository.h"

#include "tests/git/GitTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tovak::test {

// The text of the TovakError::unsupported that `f` throws; a failure of the test otherwise.
inline std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const TovakError& e) {
        EXPECT_EQ(e.kind(), TovakError::Kind::unsupported) << e.what();
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// The kind of the TovakError that `f` throws.
inline std::optional<TovakError::Kind> errorKind(const std::function<void()>& f, std::string* text = nullptr) {
    try {
        f();
    } catch (const TovakError& e) {
        if (text) *text = e.what();
        return e.kind();
    }
    return std::nullopt;
}

inline std::string fingerprint(GitRepository& git) { return git.currentState().fingerprint; }

// A git wrapper that runs a shell snippet (with the arguments in "$@") before the real git.
class ScriptGit {
public:
    explicit ScriptGit(const std::string& body) : dir_("git-script-") {
        writeFile(dir_ / "git", "#!/bin/sh\n" + body + "\nexec /usr/bin/git \"$@\"\n");
        sh("chmod +x " + quote(dir_ / "git"));
    }
    std::string path() const { return dir_ / "git"; }
    std::string file(std::string_view name) const { return dir_ / name; }

private:
    TempDir dir_;
};

} // namespace tovak::test
