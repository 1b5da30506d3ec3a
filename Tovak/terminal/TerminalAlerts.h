#pragma once
// The modal questions the terminal operations ask (end terminals? restart the service? close a
// running program?). The operations wait for the answer, as the user's choice decides what they
// do next; the window answers them with its overlay alert, tests with a scripted double.
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct TerminalAlert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons; // the first is the default
    // A "don't show again" checkbox: its title and state, which the answer may change.
    std::optional<std::string> suppressionTitle;
    bool suppressed = false;
};

class TerminalAlerts {
public:
    virtual ~TerminalAlerts() = default;
    // Shows the alert and returns the index of the button chosen (0 when dismissed).
    virtual size_t run(TerminalAlert& alert) = 0;
};

} // namespace tovak
