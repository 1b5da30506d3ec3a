/*
 * Loads a preview image by one of two routes: an SVG keeps a renderer and no bitmap, while other
 * formats are decoded to a bitmap within the given limit. Each route returns nullopt when the file
 * gives no usable size or content.
 */
#include "Tovak/diff/views/PreviewImage.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace tovak {

std::optional<LoadedImage> loadPreviewImage(const std::string& path, int maxPixels) {
    const QString file = QString::fromStdString(path);
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        auto renderer = std::make_shared<QSvgRenderer>(file);
        if (!renderer->isValid()) return std::nullopt;
        QSizeF size = renderer->defaultSize();
        // An SVG without a usable default size falls back to its view box.
        if (size.isEmpty()) size = renderer->viewBoxF().size();
        if (size.isEmpty()) return std::nullopt;
        LoadedImage out;
        out.pixelSize = size;
        out.isVector = true;
        out.vector = std::move(renderer);
        return out;
    }
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return std::nullopt;
    const int longer = std::max(stored.width(), stored.height());
    // Smaller images are not enlarged. With maxPixels 512, a 4000x3000 file is read at 512x384.
    if (longer > maxPixels) reader.setScaledSize(stored.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // The stored size is before the orientation turn; report it the way it is drawn.
    const bool thumbLandscape = image.width() >= image.height();
    const bool storedPortrait = stored.height() > stored.width();
    // A 4000x3000 file turned by a quarter gives an upright bitmap: both flags are false, so keep
    // is false and pixelSize becomes 3000x4000.
    const bool keep = thumbLandscape != storedPortrait;
    LoadedImage out;
    out.image = std::move(image);
    out.pixelSize = keep ? QSizeF(stored) : QSizeF(stored.height(), stored.width());
    return out;
}

} // namespace tovak
