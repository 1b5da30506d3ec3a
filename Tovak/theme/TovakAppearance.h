#pragma once
// The user's light/dark choice as stored in the preferences: follow the desktop, or force one.
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

enum class TovakAppearance { system, light, dark };

inline const char* rawValue(TovakAppearance a) {
    switch (a) {
    case TovakAppearance::light: return "light";
    case TovakAppearance::dark: return "dark";
    case TovakAppearance::system: break;
    }
    return "system";
}

inline std::optional<TovakAppearance> appearanceFromRawValue(std::string_view raw) {
    if (raw == "system") return TovakAppearance::system;
    if (raw == "light") return TovakAppearance::light;
    if (raw == "dark") return TovakAppearance::dark;
    return std::nullopt;
}

// Whether the dark colour set applies under `a` while the desktop prefers dark or not.
constexpr bool resolvesDark(TovakAppearance a, bool desktopPrefersDark) {
    return a == TovakAppearance::dark || (a == TovakAppearance::system && desktopPrefersDark);
}

} // namespace tovak
