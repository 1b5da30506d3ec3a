#pragma once
// The stored colour set of one appearance (light or dark) of a theme: 24 roles plus six extras
// that only some themes set. No role is derived from another, so every value here is exactly the
// catalogue's; `rgb(ThemeToken)` is the one lookup with a rule (the modified mark).
#include "Tovak/theme/ThemeRGB.h"

#include <optional>
#include <vector>

namespace tovak {

// The material of a prominent button face (terrazzo): top is the face, text its label colour.
struct ThemeMaterial {
    ThemeRGB top;
    ThemeRGB bottom;
    ThemeRGB text;
    std::vector<ThemeRGB> speckles;
    friend bool operator==(const ThemeMaterial&, const ThemeMaterial&) = default;
};

// Semantic colour names views use instead of raw roles.
enum class ThemeToken {
    canvas, card, header, border, foreground, secondaryText, tertiaryText, hover, selectedFill,
    accent, onAccent, added, removed, modified, link,
};

struct ThemeColors {
    ThemeRGB canvas;
    ThemeRGB card;
    ThemeRGB header;
    ThemeRGB editorBackground;
    ThemeRGB gutter;
    ThemeRGB border;
    ThemeRGB foreground;
    ThemeRGB secondaryText;
    ThemeRGB tertiaryText;
    ThemeRGB hover;
    ThemeRGB selectedFill;
    ThemeRGB accent;
    ThemeRGB onAccent;
    ThemeRGB added;
    ThemeRGB removed;
    ThemeRGB modified;
    ThemeRGB comment;
    ThemeRGB keyword;
    ThemeRGB string;
    ThemeRGB number;
    ThemeRGB type;
    ThemeRGB variable;
    ThemeRGB selection;
    ThemeRGB link;
    std::optional<ThemeMaterial> primaryMaterial;
    std::optional<ThemeRGB> backdropGlow;
    std::optional<ThemeRGB> modifiedMark;
    std::optional<std::vector<ThemeRGB>> progress;
    std::optional<ThemeRGB> shadow;
    std::optional<ThemeRGB> signal;

    // The role a token names; `modified` gives the set's modifiedMark when it has one (file rows
    // and status marks read this; plain themed paint reads the role itself through `role`).
    ThemeRGB rgb(ThemeToken token) const;
    // The role of the same name without the modified-mark rule.
    ThemeRGB role(ThemeToken token) const;

    friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

} // namespace tovak
