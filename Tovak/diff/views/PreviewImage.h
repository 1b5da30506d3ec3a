#pragma once
// An image ready to draw in a change preview or the file preview: decoded as an
// orientation-corrected thumbnail of at most `maxPixels` on its longer side, with the full pixel
// size kept for layout and labels; SVG is drawn as a vector and may grow to fill its space.
#include <QImage>
#include <QSizeF>

#include <memory>
#include <optional>
#include <string>

class QSvgRenderer;

namespace tovak {

struct LoadedImage {
    QImage image;                          // the bitmap (for a vector image: rendered at pixelSize)
    QSizeF pixelSize;
    bool isVector = false;
    std::shared_ptr<QSvgRenderer> vector;  // set for vector images: drawn afresh at any size
};

// Any thread; nothing for a file that holds no decodable image.
std::optional<LoadedImage> loadPreviewImage(const std::string& path, int maxPixels);

} // namespace tovak
