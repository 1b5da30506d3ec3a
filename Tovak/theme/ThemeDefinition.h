#pragma once
// One theme: its identifier, title and description, shape parameters, project badge colours and
// the two colour sets. The five built-in definitions live in one ordered catalogue whose first
// entry is the fallback for any identifier that names no theme, so its order is behaviour.
#include "Tovak/theme/ThemeColors.h"
#include "Tovak/theme/ThemeStyle.h"

#include <string>
#include <vector>

namespace tovak {

struct ThemeDefinition {
    std::string id;
    std::string title;
    std::string detail;
    ThemeStyle style;
    std::vector<ThemeRGB> projectBadges;
    ThemeColors light;
    ThemeColors dark;

    const ThemeColors& colors(bool darkAppearance) const { return darkAppearance ? dark : light; }

    // The five built-in themes in catalogue order: indigo, zinc, pixel, terrazzo, lime. Built once
    // (thread-safe first use), never changed.
    static const std::vector<ThemeDefinition>& builtIn();
    // The terrazzo entry as a constant of its own (mascot particles read their colours from it).
    static const ThemeDefinition& terrazzo();

    friend bool operator==(const ThemeDefinition&, const ThemeDefinition&) = default;
};

} // namespace tovak
