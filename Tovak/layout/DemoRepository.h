#pragma once
// A throw-away git repository to try the app on: a short history with a merged feature branch and
// a tag, a staged and unstaged change in one file, untracked files, sample files for the editor
// and the reader, a local bare remote and one teammate commit waiting to be pulled.
//
// Each build makes its own base folder "Tovak-Demo-<UUID>" in the user's private temporary
// folder (never the shared /tmp), and every git command runs with an environment of its own that
// shuts out the system's and the user's git configuration, so a user's default branch, identity,
// signing, aliases or hooks cannot change what the demo looks like. The build blocks while git
// runs: the model runs it on its thread pool and resumes on the main thread with the result.
#include "TovakCore/git/ProcessExecutor.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tovak {

struct DemoRepository {
    std::string root;         // the demo work tree (<base>/repository)
    Environment environment;  // added over the process environment for every git run and terminal

    static constexpr const char* email = "demo@tovak.invalid";
    static constexpr const char* folderPrefix = "Tovak-Demo-";

    // Renders the demo picture as PNG bytes, or nothing. The picture needs a painter, which this
    // layer does not have; the app hands in its renderer, and a build without one (or with one
    // that fails) simply leaves the picture out.
    using PictureRenderer = std::function<std::optional<std::string>()>;

    // Builds a new demo in `parentFolder` (the user's private temporary folder when empty).
    // Throws the first failure unchanged (a FileError, or the git runner's TovakError) and leaves
    // whatever was made so far in place.
    static DemoRepository create(bool samples, bool teammate, const PictureRenderer& picture = {},
                                 const std::string& parentFolder = {});

    // The five sample files: relative path to content.
    static const std::map<std::string, std::string>& sampleFiles();
};

} // namespace tovak
