#pragma once
// Puts the terminal command `tovak` (the small launcher built beside the app, which opens
// "tovak ." or "tovak 文件:行" in the running app) on the user's path: a symbolic link
// ~/.local/bin/tovak to this copy's launcher, made after the user agreed, never replacing anything
// that is already there (an old link elsewhere is reported, not overwritten). No shell profile is
// edited; the result tells the user how to add the folder to PATH.
//
// The dialogs are values the view shows: `confirmation()` first, then the result's texts.
#include <functional>
#include <optional>
#include <string>

namespace tovak {

class TerminalCommandInstaller {
public:
    TerminalCommandInstaller() = delete;

    // The launcher beside the program in `programDirectory`, when it is an executable file; the
    // menu item is offered only then.
    static std::optional<std::string> terminalCommandPath(const std::string& programDirectory);

    struct Alert {
        std::string message;
        std::string informativeText;
        std::string confirmTitle; // the first button
        std::string cancelTitle;  // empty: the single default button
        friend bool operator==(const Alert&, const Alert&) = default;
    };
    static Alert confirmation();

    // Asks with `confirm` (true: "安装"); then links `command` as .local/bin/tovak in `home`.
    // Nothing when the user cancelled, else the result to show.
    static std::optional<Alert> install(const std::string& command, const std::string& home,
                                        const std::function<bool(const Alert&)>& confirm);

    // Makes `link` point at `command`; a link that already points there is success. Throws
    // ShellError when the folder cannot be made or anything else is in the way.
    static void linkTerminalCommand(const std::string& command, const std::string& link);
};

} // namespace tovak
