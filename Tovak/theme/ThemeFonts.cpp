#include "Tovak/theme/ThemeFonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <cstdio>

namespace tovak::ThemeFonts {

bool pixelFontAvailable() {
    static const bool available = [] {
        const bool found = QFontDatabase::families().contains(QString::fromLatin1(pixelFamily));
        if (!found) std::fprintf(stderr, "像素字体：找不到 %s（fonts-unifont）\n", pixelFamily);
        return found;
    }();
    return available;
}

QFont systemFont(double points, QFont::Weight weight, ThemeStyle::Typeface typeface) {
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

QFont themedFont(const ThemeStyle& style, const QFont& system, double points) {
    if (!style.pixelFont || !pixelFontAvailable()) return system;
    QFont f(QString::fromLatin1(pixelFamily));
    f.setPointSizeF(qtPointSize(points >= 19 ? 24 : 12));
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

QFont font(const ThemeStyle& style, double points, QFont::Weight weight) {
    return themedFont(style, systemFont(points, weight, style.typeface), points);
}

} // namespace tovak::ThemeFonts
