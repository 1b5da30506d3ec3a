#pragma once
// Owns the personal configuration file `workspace.json`. Four rules shape every operation:
// a file this version cannot read is never overwritten (every save first loads the existing
// file); the file is only replaced whole (temporary file in the same folder, fsync, rename);
// it never sits behind a link of its own, in a folder others can read, or inside git metadata,
// git configuration or another tool's configuration folders; and nothing that could be a
// credential is persisted (real projects carry no environment, demo projects only a few
// variables the demo repository needs). The store has no mutable state: any thread may call it.
#include "Tovak/workspace/WorkspacePreferences.h"
#include "Tovak/workspace/WorkspaceStoreFailure.h"

#include <cstddef>
#include <string>

namespace tovak {

class WorkspaceStore {
public:
    static constexpr std::size_t defaultMaximumBytes = 4 * 1024 * 1024;

    // ${XDG_CONFIG_HOME:-~/.config}/Tovak/workspace.json; computing it creates nothing.
    static std::string defaultPath();
    // The configuration of a demo run: workspace.json in a fresh private folder
    // ("Tovak-Settings-…", mkdtemp, 0700) under the user's temporary folder, kept for the run.
    static std::string demoPath();

    explicit WorkspaceStore(std::string path, std::size_t maximumBytes = defaultMaximumBytes);

    const std::string& path() const { return path_; }
    std::size_t maximumBytes() const { return maximumBytes_; }
    // The settings folder: the file's parent, where the app's side files live.
    std::string folder() const;

    // The configuration on disk, or the defaults when there is no file. Never writes anything.
    WorkspacePreferences load() const;
    // Replaces the file atomically with `preferences`; refuses while the existing file does not load.
    void save(const WorkspacePreferences& preferences) const;

    // The store's own realpath that also works for paths that do not exist yet: links of the
    // existing part resolved, missing components appended back. Throws WorkspaceStoreFailure.
    static std::string resolve(const std::string& path, int depth = 0);

private:
    std::string validatedPath() const;
    static bool regularFileExists(const std::string& path);
    static void prepareDirectory(const std::string& folder);
    static void validate(const WorkspacePreferences& preferences);
    static void validateDemoEnvironment(const ProjectPreferences& project);
    WorkspacePreferences loadValidated(const std::string& path) const;

    std::string path_;
    std::size_t maximumBytes_;
};

} // namespace tovak
