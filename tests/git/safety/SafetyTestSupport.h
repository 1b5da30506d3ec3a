#pragma once
// Fixtures of the safety suite: a real repository with its repository object, error checks, and a
// git wrapper that runs a piece of shell before chosen git subcommands.
#include "TovakCore/git/GitRepository.h"

#include "tests/git/GitTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tovak::test {

// A repository with one commit of "base.txt" and its GitRepository.
struct RepoFixture {
    explicit RepoFixture(std::string_view options = "", bool commit = true) : repo(options), git(repo.path()) {
        if (commit) {
            repo.write("base.txt", "base\n");
            repo.commitAll("base");
        }
    }
    std::string fingerprint() { return git.currentState().fingerprint; }
    // The state's entry of a path (fails the test when it is not listed).
    FileChange change(const std::string& path) {
        for (const FileChange& f : git.currentState().files) {
            if (f.path == path) return f;
        }
        ADD_FAILURE() << path << " is not a change";
        return FileChange();
    }
    std::string status() { return repo.run("git status --porcelain=v1 -uall"); }
    std::string stashList() { return repo.run("git stash list --format=%H%x20%gs"); }

    TestRepo repo;
    GitRepository git;
};

// The description of what `f` throws, or "(no error)".
template <class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The kind of the TovakError that `f` throws; fails the test when it throws nothing or another error.
template <class F>
TovakError::Kind errorKind(F&& f) {
    try {
        f();
    } catch (const TovakError& e) {
        return e.kind();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a TovakError: " << e.what();
        return TovakError::Kind::processIO;
    }
    ADD_FAILURE() << "no error";
    return TovakError::Kind::processIO;
}

// Points git at a wrapper that runs `before` (shell code; "$*" holds the whole command line and
// $WRAP names a private folder for markers) and then the real git. Subcommands appear after the
// runner's fixed options, so `case "$*" in *"color.ui=false stash drop"*)` picks one out.
class GitWrapper {
public:
    explicit GitWrapper(const std::string& before) : dir_("git-wrap-") {
        writeFile(dir_ / "git", "#!/bin/sh\nWRAP=" + quote(dir_.path()) + "\n" + before + "\nexec /usr/bin/git \"$@\"\n");
        sh("chmod +x " + quote(dir_ / "git"));
        override_.emplace(dir_ / "git");
    }
    std::string marker(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::optional<GitOverride> override_;
};

// Another program swapping two items (a folder and a link to a folder elsewhere) over and over
// with one exchanging rename, so that at every moment each name is one of the two; until the end
// of the object.
class Swapper {
public:
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)), thread_([this] {
        while (!stop_.load()) ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
    }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace tovak::test
