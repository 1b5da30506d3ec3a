#pragma once
// The per-user desktop entry that makes the desktop hand tovak: links and "open in Tovak" for
// folders to this program: ${XDG_DATA_HOME:-~/.local/share}/applications/tovak.desktop, written
// when missing or when its text differs from what this copy of the app would write (the program
// moved, an older version), then the user's desktop database is refreshed and the tovak scheme's
// default handler set, with the desktop's own tools when they are installed. Folders are only
// offered ("Open With"), never made Tovak's by default, and nothing outside the user's home
// folder is touched.
#include <string>
#include <vector>

namespace tovak {

class DesktopEntry {
public:
    DesktopEntry() = delete;

    // The entry's text for the program at `executable` (an absolute path). Throws ShellError for a
    // path the entry's syntax cannot carry (control characters).
    static std::string text(const std::string& executable);
    // ${XDG_DATA_HOME:-$HOME/.local/share}/applications/tovak.desktop
    static std::string defaultPath();

    struct Result {
        bool written = false;
        std::vector<std::string> toolsRun; // the helper programs run, by absolute path
    };
    // Writes the entry at `path` when missing or stale; then runs update-desktop-database and
    // xdg-mime when they are found on `searchPath` (a PATH-style list; relative entries skipped).
    // A helper's failure is logged, never thrown. Throws ShellError when the file cannot be written.
    static Result install(const std::string& executable, const std::string& path, const std::string& searchPath);
};

} // namespace tovak
