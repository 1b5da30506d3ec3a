#pragma once
// The window-level prompts, worked out from the model property that drives each: the merge and
// branch-switch confirmations, the discard confirmation and the "操作未完成" alert with its
// recovery choices. A prompt exists exactly while its property holds a value. Every button first
// clears that property (so an error the called operation reports shows as a new prompt) and then
// calls its operation; Escape is the cancel button. Prompts never close by a click beside them.
#include "Tovak/window/WindowPeers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct WindowPrompt {
    enum class Role { normal, cancel, destructive };
    struct Button {
        std::string title;
        Role role = Role::normal;
        std::function<void()> action;  // clears the prompt's property, then acts
    };
    std::string id;  // the object name of the prompt's overlay
    std::string title;
    std::string message;
    std::vector<Button> buttons;

    // The cancel button's action (Escape); none when the prompt has no cancel button.
    std::function<void()> cancelAction() const;
};

// In the order the window stacks them; each is none while its property is empty.
std::optional<WindowPrompt> mergePrompt(WindowPeers& peers);
std::optional<WindowPrompt> branchSwitchPrompt(WindowPeers& peers);
std::optional<WindowPrompt> discardPrompt(WindowPeers& peers);
std::optional<WindowPrompt> errorAlert(WindowPeers& peers);

} // namespace tovak
