#pragma once
// One stored colour of a theme: a 24-bit sRGB value and a separate opacity. Themes are written as
// plain 0xRRGGBB literals (alpha 1), so the catalogue reads like the colour tables it was made
// from; QColor appears only where something is painted.
#include <QColor>

#include <cstdint>

namespace tovak {

struct ThemeRGB {
    std::uint32_t hex = 0;
    double alpha = 1.0;

    constexpr ThemeRGB() = default;
    // Implicit on purpose: a literal 0x222429 is an opaque colour.
    constexpr ThemeRGB(std::uint32_t value) : hex(value & 0xFFFFFFu), alpha(1.0) {}
    constexpr ThemeRGB(std::uint32_t value, double a) : hex(value & 0xFFFFFFu), alpha(a) {}

    constexpr int red() const { return int((hex >> 16) & 0xFF); }
    constexpr int green() const { return int((hex >> 8) & 0xFF); }
    constexpr int blue() const { return int(hex & 0xFF); }

    // The sRGB colour with this alpha multiplied by `opacity`.
    QColor color(double opacity = 1.0) const {
        QColor c(red(), green(), blue());
        c.setAlphaF(float(alpha * opacity));
        return c;
    }

    friend constexpr bool operator==(const ThemeRGB&, const ThemeRGB&) = default;
};

// WCAG relative luminance of a 0xRRGGBB value (alpha plays no part), 0…1.
double relativeLuminance(std::uint32_t hex);
// WCAG contrast ratio of two colours, (lighter + 0.05) / (darker + 0.05), 1…21.
double contrastRatio(std::uint32_t a, std::uint32_t b);

} // namespace tovak
