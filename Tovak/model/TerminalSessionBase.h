#pragma once
// The terminal area's session (TerminalSession, with the pseudo-terminal and the screen) derives
// from this: one terminal tab of a project as the model sees it, who it is (its id, the
// background session it is attached to), what it is called and where it works. The model holds
// sessions by shared pointer, so two sessions are the same exactly when they are the same object.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class TerminalSessionBase {
public:
    virtual ~TerminalSessionBase() = default;

    std::string id;                          // upper-case UUID; the tab id in terminal columns
    std::string name;                        // the tab's title
    std::optional<std::string> backgroundID; // UUID of the background service's session
    std::optional<std::string> lastDirectory;
    std::string startDirectory;

    // The shell's working directory as the terminal last learned it; nothing when unknown.
    virtual std::optional<std::string> currentDirectory() const = 0;
};

using TerminalSessionPointer = std::shared_ptr<TerminalSessionBase>;
using TerminalSessionList = std::vector<TerminalSessionPointer>;

} // namespace tovak
