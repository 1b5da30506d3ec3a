#pragma once
// The user's light/dark choice (follow the desktop, or force one) is a stored preference, so its
// type and raw texts live with the preferences; the theme only decides what it resolves to.
#include "Tovak/workspace/PreferenceValues.h"

namespace tovak {

// Whether the dark colour set applies under `a` while the desktop prefers dark or not.
constexpr bool resolvesDark(TovakAppearance a, bool desktopPrefersDark) {
    return a == TovakAppearance::dark || (a == TovakAppearance::system && desktopPrefersDark);
}

} // namespace tovak
