/*
 * Asks git for the tracked and untracked, non-ignored files of an open repository and splits the
 * NUL-separated answer into paths.
 */
#include "TovakCore/code/CallGraph.h"

#include "TovakCore/git/GitRepository.h"

namespace tovak {

std::vector<std::string> callMapFiles(GitRepository& repository) {
    // Lives to the end of the function, so the operation spans the runner lookup, the read and the
    // splitting.
    GitRepository::Operation operation(repository);
    const GitProcess runner = repository.runner();
    GitOutput output = repository.performRead(
        [](const GitProcess& git) {
            GitRunOptions options;
            options.allowFailure = false;
            options.literalPathspecs = true;
            options.stdoutLimit = 64LL * 1024 * 1024;
            options.timeout = 30;
            return git.run({"ls-files", "-co", "--exclude-standard", "-z"}, options);
        },
        runner);
    return CallGraph::splitListing(output.text());
}

} // namespace tovak
