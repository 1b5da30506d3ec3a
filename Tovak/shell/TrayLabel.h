#pragma once
// What the tray icon says about the project board: the number of projects that need the user
// beside the icon (none while nothing does) and the sentence a screen reader or tooltip gives.
#include <cstdint>
#include <optional>
#include <string>

namespace tovak {

struct TrayLabel {
    std::optional<std::string> count;
    std::string accessibleText;

    static TrayLabel forAttention(std::int64_t attentionCount);
    friend bool operator==(const TrayLabel&, const TrayLabel&) = default;
};

} // namespace tovak
