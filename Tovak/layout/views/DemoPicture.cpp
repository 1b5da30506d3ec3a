#include "Tovak/layout/views/DemoPicture.h"

#include "Tovak/theme/ThemeFonts.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tovak {

std::optional<std::string> demoPictureData() {
    constexpr int width = 480;
    constexpr int height = 200;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // 20 degrees up from the leading edge, through the middle, across the whole rectangle.
        const double angle = 20.0 * M_PI / 180.0;
        const QPointF middle(width / 2.0, height / 2.0);
        const double reach = (width * std::cos(angle) + height * std::sin(angle)) / 2.0;
        const QPointF along(std::cos(angle) * reach, -std::sin(angle) * reach);
        QLinearGradient gradient(middle - along, middle + along);
        gradient.setColorAt(0, QColor(48, 176, 199));  // teal
        gradient.setColorAt(1, QColor(88, 86, 214));   // indigo
        p.fillRect(image.rect(), gradient);
        QFont font = ThemeFonts::systemFont(30, QFont::DemiBold);
        p.setFont(font);
        p.setPen(Qt::white);
        // The caption's baseline sits 18 points below the middle, counted from the bottom edge.
        p.drawText(QPointF(32, height / 2.0 + 18), QString::fromUtf8("Tovak · 图片预览"));
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return std::string(png.constData(), static_cast<size_t>(png.size()));
}

} // namespace tovak
