#pragma once
// The fonts of themed text. Sizes are given in points that are device-independent pixels; here
// they become Qt point sizes at 0.75 × that size (96 dpi logical), so a size of 12.5 paints 12.5
// logical pixels. The pixel theme's bitmap-style font
// is GNU Unifont, found by family name through fontconfig; when it is not installed
// `pixelFontAvailable()` is false (one log line) and callers' system fonts stand.
#include "Tovak/theme/ThemeStyle.h"

#include <QFont>

namespace tovak {

namespace ThemeFonts {
// The family of the pixel font.
inline constexpr const char* pixelFamily = "Unifont";

// Computed once per process, on the first read.
bool pixelFontAvailable();

// A system font of `points` design points in the theme's typeface (standard and rounded use the
// app's sans-serif face with the Noto CJK fallback; monospaced a monospace face).
QFont systemFont(double points, QFont::Weight weight = QFont::Normal,
                 ThemeStyle::Typeface typeface = ThemeStyle::Typeface::standard);
// The themed font: under a pixel-font theme with the font present, Unifont at 24 points when
// `points` is 19 or more, else 12; otherwise `system` unchanged.
QFont themedFont(const ThemeStyle& style, const QFont& system, double points);
// Convenience: themedFont over systemFont in the theme's typeface.
QFont font(const ThemeStyle& style, double points, QFont::Weight weight = QFont::Normal);
// A design size as a Qt point size.
constexpr double qtPointSize(double designPoints) { return designPoints * 0.75; }
} // namespace ThemeFonts

} // namespace tovak
