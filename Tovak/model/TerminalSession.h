#pragma once
// One terminal tab of a project as the model sees it: who it is (its id, the background
// session it is attached to), what it is called and where it works. The terminal area owns the
// real session (the pseudo-terminal, the screen) and derives from this; the model holds sessions
// by shared pointer, so two sessions are the same exactly when they are the same object.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class TerminalSession {
public:
    virtual ~TerminalSession() = default;

    std::string id;                          // upper-case UUID; the tab id in terminal columns
    std::string name;                        // the tab's title
    std::optional<std::string> backgroundID; // UUID of the background service's session
    std::optional<std::string> lastDirectory;
    std::string startDirectory;

    // The shell's working directory as the terminal last learned it; nothing when unknown.
    virtual std::optional<std::string> currentDirectory() const = 0;
};

using TerminalSessionPointer = std::shared_ptr<TerminalSession>;
using TerminalSessionList = std::vector<TerminalSessionPointer>;

} // namespace tovak
