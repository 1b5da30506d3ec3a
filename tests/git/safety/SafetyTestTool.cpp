// A small program that runs one safety operation in a process of its own, so that a test can
// kill it (and the git commands it runs) at any moment:
//   safety-test-tool discard ROOT   discards every work-tree change of the repository at ROOT, as
//                                   the app does with the state it has just shown
// It clears the leftovers of ended processes first, as the app does at its start. Exit status 0 when the operation finished, 1 with the error on standard error otherwise.
#include "TovakCore/git/GitRepository.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 3 || std::string(argv[1]) != "discard") {
        std::fprintf(stderr, "usage: safety-test-tool discard ROOT\n");
        return 2;
    }
    // As the app does when it starts: what ended processes left goes before anything is read.
    tovak::removeLeftoversOfEndedProcesses();
    try {
        tovak::GitRepository git(argv[2]);
        tovak::GitRepository::State state = git.currentState();
        std::vector<tovak::FileChange> files;
        for (const tovak::FileChange& f : state.files) {
            if (f.indexCode == "?" || (f.worktreeCode != "." && f.worktreeCode != " ")) files.push_back(f);
        }
        git.discardFiles(files, state.fingerprint);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
