#pragma once
// The app's command line, read once: the options the process itself uses (`--workspace-file`,
// `--demo`, `--present`, `--perf-log`, `--perf-run`, `--open-folder`) and the items to open (links
// and paths, which a second launch forwards to the running instance). Options are matched exactly;
// a value option at the end of the list is ignored, so nothing here fails.
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct LaunchOptions {
    std::optional<std::string> workspaceFile; // as given, relative paths not yet resolved
    bool demo = false;
    std::optional<std::string> present;
    std::optional<std::string> perfLog;
    bool perfRun = false;
    // The desktop entry's "open a folder" action: show the open-folder panel.
    bool openFolder = false;
    // Everything else, in order: tovak: and file: links, other links, paths.
    std::vector<std::string> items;

    // `arguments` without the program path.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    // The personal configuration file of this run: `--workspace-file` (taken against
    // `workingDirectory` when relative), else under `--demo` a fresh "Tovak-Settings-<UUID>"
    // folder in the user's temporary folder, else "workspace.json" in the settings folder.
    // Nothing is created.
    std::string workspaceFilePath(const std::string& workingDirectory) const;
};

} // namespace tovak
