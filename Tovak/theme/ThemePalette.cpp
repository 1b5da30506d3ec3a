/*
 * Pairs the light and dark colours of a theme under one role index, and holds the palette and diff
 * wash that painting code reads process-wide. Palettes for the catalogue are built together on the
 * first lookup and then shared. The current state starts from the default theme, and apply
 * overwrites it in place.
 */
#include "Tovak/theme/ThemePalette.h"

#include "Tovak/theme/TovakTheme.h"

#include <map>

namespace tovak {

ThemePalette::ThemePalette(const ThemeDefinition& def) {
    const ThemeColors& l = def.light;
    const ThemeColors& d = def.dark;
    // One member pointer reads the same field from both tables, so a role cannot mix two fields. A
    // new Role needs its own call below, or its slot keeps default-constructed, invalid colours.
    auto set = [&](Role r, ThemeRGB ThemeColors::*m) { colors_[std::size_t(r)] = ThemedColor::themed(l.*m, d.*m); };
    set(Role::canvas, &ThemeColors::canvas);
    set(Role::card, &ThemeColors::card);
    set(Role::header, &ThemeColors::header);
    set(Role::border, &ThemeColors::border);
    set(Role::accent, &ThemeColors::accent);
    set(Role::onAccent, &ThemeColors::onAccent);
    set(Role::foreground, &ThemeColors::foreground);
    set(Role::secondaryText, &ThemeColors::secondaryText);
    set(Role::tertiaryText, &ThemeColors::tertiaryText);
    set(Role::hover, &ThemeColors::hover);
    set(Role::selectedFill, &ThemeColors::selectedFill);
    set(Role::added, &ThemeColors::added);
    set(Role::removed, &ThemeColors::removed);
    set(Role::modified, &ThemeColors::modified);
    set(Role::editorBackground, &ThemeColors::editorBackground);
    set(Role::gutter, &ThemeColors::gutter);
    set(Role::comment, &ThemeColors::comment);
    set(Role::keyword, &ThemeColors::keyword);
    set(Role::string, &ThemeColors::string);
    set(Role::number, &ThemeColors::number);
    set(Role::type, &ThemeColors::type);
    set(Role::variable, &ThemeColors::variable);
    set(Role::selection, &ThemeColors::selection);
    set(Role::link, &ThemeColors::link);
}

const ThemePalette* ThemePalette::cached(const std::string& id) {
    static const std::map<std::string, ThemePalette> cache = [] {
        std::map<std::string, ThemePalette> m;
        // When two entries share an id, emplace keeps the first, which matches the first-match
        // search in TovakTheme.
        for (const auto& d : ThemeDefinition::builtIn()) m.emplace(d.id, ThemePalette(d));
        return m;
    }();
    auto it = cache.find(id);
    // The map is constant after it is built, so the pointer stays good while the process runs.
    return it == cache.end() ? nullptr : &it->second;
}

namespace {
struct Current {
    ThemePalette palette = TovakTheme::defaultTheme().palette();
    double diffWash = TovakTheme::defaultTheme().resolvedDefinition().style.diffWash;
};
Current& current() {
    static Current value;
    return value;
}
} // namespace

const ThemePalette& ThemeState::currentPalette() { return current().palette; }
double ThemeState::currentDiffWash() { return current().diffWash; }

void ThemeState::apply(const TovakTheme& theme) {
    // References handed out earlier by currentPalette() show the new colours too, because the same
    // object is assigned.
    current().palette = theme.palette();
    current().diffWash = theme.resolvedDefinition().style.diffWash;
}

} // namespace tovak
