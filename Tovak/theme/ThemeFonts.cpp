/*
 * Chooses the font for a theme at a given size. `font` gets the system font for the theme's
 * typeface and passes it to `themedFont`, which replaces it only when the style asks for the pixel
 * font and its family is installed. System fonts are cached by request, and the pixel fonts are
 * built once.
 */
#include "Tovak/theme/ThemeFonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <cstdio>

namespace tovak::ThemeFonts {

bool pixelFontAvailable() {
    // The lookup runs once, so the warning prints at most once and a font installed later is not
    // noticed until a restart.
    static const bool available = [] {
        const bool found = QFontDatabase::families().contains(QString::fromLatin1(pixelFamily));
        if (!found) std::fprintf(stderr, "像素字体：找不到 %s（fonts-unifont）\n", pixelFamily);
        return found;
    }();
    return available;
}

namespace {
QFont makeSystemFont(double points, QFont::Weight weight, ThemeStyle::Typeface typeface) {
    QFont f;
    if (typeface == ThemeStyle::Typeface::monospaced)
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                       QStringLiteral("monospace")});
    else
        f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    f.setPointSizeF(qtPointSize(points));
    f.setWeight(weight);
    return f;
}
} // namespace

QFont systemFont(double points, QFont::Weight weight, ThemeStyle::Typeface typeface) {
    // Controls ask for the same handful of fonts on every paint; building a QFont with a family
    // list each time makes Qt resolve its engines again, so keep the few there are.
    static QHash<quint64, QFont> cache;
    // Size in eighths of a point starts at bit 24, weight at bit 8, typeface at bit 0. Sizes 13
    // and 13.05 both round to 104 and share an entry.
    const quint64 key = (quint64(qRound(points * 8)) << 24) | (quint64(weight) << 8) | quint64(typeface);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, makeSystemFont(points, weight, typeface));
    return *it;
}

QFont themedFont(const ThemeStyle& style, const QFont& system, double points) {
    if (!style.pixelFont || !pixelFontAvailable()) return system;
    static const QFont small = [] {
        QFont f(QString::fromLatin1(pixelFamily));
        f.setPointSizeF(qtPointSize(12));
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }();
    static const QFont large = [] {
        QFont f = small;
        f.setPointSizeF(qtPointSize(24));
        return f;
    }();
    // There are just two sizes, 12 and 24, so 18.9 draws small and 19 large; the requested weight
    // is not applied.
    return points >= 19 ? large : small;
}

QFont font(const ThemeStyle& style, double points, QFont::Weight weight) {
    return themedFont(style, systemFont(points, weight, style.typeface), points);
}

} // namespace tovak::ThemeFonts
