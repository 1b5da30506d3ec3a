/*
 * Sorts the argument words into options and items in a single pass, and later works out which
 * configuration file this run uses. Parsing resolves no path: a relative workspace file stays as
 * typed until workspaceFilePath gets a working directory to join it to.
 */
#include "Tovak/shell/LaunchOptions.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Uuid.h"

namespace tovak {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        bool hasNext = i + 1 < arguments.size();
        auto value = [&](std::optional<std::string>& slot) {
            // The first occurrence wins; a value option given last has no value and is ignored.
            if (hasNext) {
                if (!slot) slot = arguments[i + 1];
                // The value is skipped even when the slot is already filled: `--present a
                // --present b` keeps a, and b does not end up among the items. The next word is
                // taken whatever it looks like, so `--present --demo` stores "--demo" and leaves
                // demo false.
                ++i;
            }
        };
        if (word == "--workspace-file") {
            value(options.workspaceFile);
        } else if (word == "--present") {
            value(options.present);
        } else if (word == "--perf-log") {
            value(options.perfLog);
        } else if (word == "--demo") {
            options.demo = true;
        } else if (word == "--perf-run") {
            options.perfRun = true;
        } else if (word == "--open-folder") {
            options.openFolder = true;
        } else {
            options.items.push_back(word);
        }
    }
    return options;
}

std::string LaunchOptions::workspaceFilePath(const std::string& workingDirectory) const {
    if (workspaceFile) {
        if (!workspaceFile->empty() && workspaceFile->front() == '/') return normalizePath(*workspaceFile);
        return normalizePath(joinPath(workingDirectory, *workspaceFile));
    }
    if (demo) {
        std::string temporary;
        try {
            temporary = userRuntimeDirectory();
        } catch (const std::exception&) {
            temporary = "/tmp";
        }
        // Each call makes a new UUID, so two calls under `--demo` name different folders.
        return joinPath(joinPath(temporary, "Tovak-Settings-" + makeUuid()), "workspace.json");
    }
    return joinPath(userConfigDirectory(), "workspace.json");
}

} // namespace tovak
