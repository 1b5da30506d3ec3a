#pragma once
// The app's failure log and resource lookup, shared by every area.
//
// A failure goes to standard error as one line ("<what>: <error's description>") through the
// core's log, which masks credentials in URLs: errors of remote operations quote remote addresses,
// and those can carry a token.
//
// Resources (brand images, the reader's scripts and styles, the pixel font) are looked up in the
// resource folder beside the program: "../share/Tovak" for an installed program, then
// "Tovak_Tovak.bundle" in the program's own folder for a build tree, then in the resources
// compiled into the program (":/Tovak/…"). Nothing is cached; any thread.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

void logFailure(std::string_view what, const std::exception& error);

// The path of the item `name` (relative, may contain "/"; a folder counts), or nothing.
// `programDirectory` defaults to the running program's folder.
std::optional<std::string> resourceURL(std::string_view name,
                                       const std::optional<std::string>& programDirectory = std::nullopt);

// The menu-bar icon's bitmaps that exist, 1x before 2x (the view builds the tray icon from them;
// none means the caller's fallback), and the small mascot of the start-up screen.
std::vector<std::string> menuBarIconFiles(const std::optional<std::string>& programDirectory = std::nullopt);
std::optional<std::string> mascotImageFile(const std::optional<std::string>& programDirectory = std::nullopt);

} // namespace tovak
