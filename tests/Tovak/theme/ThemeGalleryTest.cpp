// The screenshot scenario: one gallery page per theme and appearance, written as PNG under the
// build folder for people (and later views) to look at; the test checks each page paints the
// theme's canvas and more than one colour.
#include "Tovak/theme/views/ThemeGallery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

namespace tovak {
namespace {

TEST(ThemeGallery, RendersEveryThemeAndAppearanceToPng) {
    QDir().mkpath(QStringLiteral(TOVAK_SCREENSHOT_DIR));
    for (const TovakTheme& theme : TovakTheme::allCases())
        for (bool dark : {false, true}) {
            ThemeGalleryPage page(theme, dark);
            const QImage img = page.render();
            const QString name = QStringLiteral(TOVAK_SCREENSHOT_DIR "/theme-%1-%2.png")
                                     .arg(QString::fromStdString(theme.rawValue()), dark ? "dark" : "light");
            ASSERT_TRUE(img.save(name)) << name.toStdString();
            const QColor canvas = theme.resolvedDefinition().colors(dark).canvas.color();
            EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3).rgb(), canvas.rgb()) << name.toStdString();
            QSet<QRgb> colours;
            for (int y = 0; y < img.height(); y += 7)
                for (int x = 0; x < img.width(); x += 7) colours.insert(img.pixel(x, y));
            EXPECT_GT(colours.size(), 20) << name.toStdString();
        }
}

} // namespace
} // namespace tovak
