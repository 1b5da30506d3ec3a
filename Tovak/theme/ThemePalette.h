#pragma once
// The 24 roles of one theme as colours that follow the appearance: each field keeps the light and
// the dark value and gives the one for the appearance being painted. Painting code without a
// widget environment (the diff canvas) reads the process-wide current palette and diff wash,
// which the model replaces together on every theme change (`ThemeState::apply`).
#include "Tovak/theme/ThemeDefinition.h"

#include <QColor>

#include <array>
#include <cstddef>

namespace tovak {

class TovakTheme;

// A colour with a light and a dark value.
struct ThemedColor {
    QColor light;
    QColor dark;
    const QColor& resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }
    static ThemedColor themed(ThemeRGB l, ThemeRGB d) { return {l.color(), d.color()}; }
    friend bool operator==(const ThemedColor&, const ThemedColor&) = default;
};

class ThemePalette {
public:
    enum class Role : std::size_t {
        canvas, card, header, border, accent, onAccent, foreground, secondaryText, tertiaryText, hover,
        selectedFill, added, removed, modified, editorBackground, gutter, comment, keyword, string,
        number, type, variable, selection, link, count_
    };
    static constexpr std::size_t roleCount = std::size_t(Role::count_);

    ThemePalette() : ThemePalette(ThemeDefinition::builtIn().front()) {}
    explicit ThemePalette(const ThemeDefinition& definition);

    const ThemedColor& operator[](Role r) const { return colors_[std::size_t(r)]; }
    QColor color(Role r, bool dark) const { return colors_[std::size_t(r)].resolved(dark); }

    const ThemedColor& canvas() const { return (*this)[Role::canvas]; }
    const ThemedColor& card() const { return (*this)[Role::card]; }
    const ThemedColor& header() const { return (*this)[Role::header]; }
    const ThemedColor& border() const { return (*this)[Role::border]; }
    const ThemedColor& accent() const { return (*this)[Role::accent]; }
    const ThemedColor& foreground() const { return (*this)[Role::foreground]; }
    const ThemedColor& modified() const { return (*this)[Role::modified]; }

    // One palette per catalogue entry, keyed by identifier; built once.
    static const ThemePalette* cached(const std::string& id);

    friend bool operator==(const ThemePalette&, const ThemePalette&) = default;

private:
    std::array<ThemedColor, roleCount> colors_;
};

// The process-wide theme state for painting code that has no widget environment. Main thread.
class ThemeState {
public:
    static const ThemePalette& currentPalette();
    static double currentDiffWash();
    // Replaces both from `theme`: its palette and its definition's diffWash.
    static void apply(const TovakTheme& theme);
};

} // namespace tovak
