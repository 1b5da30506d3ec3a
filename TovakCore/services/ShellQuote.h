#pragma once
#include <string>
#include <string_view>

namespace tovak {

// One argument as a POSIX shell word: shown to the user as part of a command line, and typed into a
// shell when a launch command is started, so it must read back as exactly that one word.
class ShellQuote {
public:
    ShellQuote() = delete;

    // Letters, marks and digits of any script and "-_./:=@%+," stay as they are; anything else
    // (the empty word included) is wrapped in single quotes, each "'" written as '\''.
    static std::string quote(std::string_view argument);
};

} // namespace tovak
