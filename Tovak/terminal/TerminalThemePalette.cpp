#include "Tovak/terminal/TerminalThemePalette.h"

namespace tovak {

namespace {
TerminalRGB rgb(const ThemeRGB& c) { return {std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())}; }
TerminalRGB rgb(std::uint32_t hex) { return rgb(ThemeRGB(hex)); }

// `top` at its opacity over `base`.
TerminalRGB over(const ThemeRGB& top, const ThemeRGB& base) {
    auto mix = [&](int a, int b) { return std::uint8_t(a * top.alpha + b * (1 - top.alpha) + 0.5); };
    return {mix(top.red(), base.red()), mix(top.green(), base.green()), mix(top.blue(), base.blue())};
}
} // namespace

TerminalPalette themedTerminalPalette(const ThemeColors& colors) {
    TerminalPalette p;
    p.foreground = rgb(colors.foreground);
    p.background = rgb(colors.editorBackground);
    p.cursor = rgb(colors.accent);
    p.selection = over(colors.selection, colors.editorBackground);
    const bool lightBackground = relativeLuminance(colors.editorBackground.hex) > 0.4;
    // black, white, then the bright row: for a light background the "white" entries are greys
    // dark enough to read, for a dark one the "black" entries are greys light enough.
    static constexpr std::uint32_t light[] = {0x000000, 0x555555, 0x666666, 0xCD3131, 0x14CE14,
                                              0xB5BA00, 0x0451A5, 0xBC05BC, 0x0598BC, 0xA5A5A5};
    static constexpr std::uint32_t dark[] = {0x000000, 0xE5E5E5, 0x666666, 0xF14C4C, 0x23D18B,
                                             0xF5F543, 0x3B8EEA, 0xD670D6, 0x29B8DB, 0xFFFFFF};
    const std::uint32_t* t = lightBackground ? light : dark;
    p.ansi[0] = rgb(t[0]);
    p.ansi[1] = rgb(colors.removed);
    p.ansi[2] = rgb(colors.added);
    p.ansi[3] = rgb(colors.modified);
    p.ansi[4] = rgb(colors.link);
    p.ansi[5] = rgb(colors.keyword);
    p.ansi[6] = rgb(colors.type);
    p.ansi[7] = rgb(t[1]);
    p.ansi[8] = rgb(t[2]);
    for (int i = 0; i < 7; ++i) p.ansi[9 + i] = rgb(t[3 + i]);
    return p;
}

} // namespace tovak
