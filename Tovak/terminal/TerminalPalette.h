#pragma once
// The colours a terminal paints with, handed in by whoever owns the theme: plain RGB values so that
// the emulator (no Qt) and the view share them. The 16 ANSI colours are what programs name with
// SGR 30–37/90–97; indices 16–255 and true colours need no palette.
#include <array>
#include <cstdint>

namespace tovak {

struct TerminalRGB {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const TerminalRGB&, const TerminalRGB&) = default;
};

struct TerminalPalette {
    TerminalRGB foreground{0xD4, 0xD4, 0xD4};
    TerminalRGB background{0x1E, 0x1E, 0x1E};
    TerminalRGB cursor{0xD4, 0xD4, 0xD4};
    TerminalRGB selection{0x26, 0x4F, 0x78};
    std::array<TerminalRGB, 16> ansi{{
        {0x00, 0x00, 0x00}, {0xCD, 0x31, 0x31}, {0x0D, 0xBC, 0x79}, {0xE5, 0xE5, 0x10},
        {0x24, 0x72, 0xC8}, {0xBC, 0x3F, 0xBC}, {0x11, 0xA8, 0xCD}, {0xE5, 0xE5, 0xE5},
        {0x66, 0x66, 0x66}, {0xF1, 0x4C, 0x4C}, {0x23, 0xD1, 0x8B}, {0xF5, 0xF5, 0x43},
        {0x3B, 0x8E, 0xEA}, {0xD6, 0x70, 0xD6}, {0x29, 0xB8, 0xDB}, {0xFF, 0xFF, 0xFF},
    }};
    friend bool operator==(const TerminalPalette&, const TerminalPalette&) = default;
};

} // namespace tovak
