/*
 * Pure geometry for image previews: scales a picture into a box, picks the larger of two and turns
 * a position into a fraction.
 */
#include "Tovak/diff/ImageFitting.h"

#include <algorithm>

namespace tovak::imagefit {

Size fittedSize(Size pixels, Size available, double inset, bool isVector) {
    const double aw = std::max(1.0, available.width - inset);
    const double ah = std::max(1.0, available.height - inset);
    double scale = std::min(aw / std::max(1.0, pixels.width), ah / std::max(1.0, pixels.height));
    // A 100×50 bitmap in 400×400 without inset stays 100×50, not 400×200.
    if (!isVector) scale = std::min(scale, 1.0);
    return {pixels.width * scale, pixels.height * scale};
}

bool oldIsBase(Size oldPixels, Size newPixels) {
    return oldPixels.width * oldPixels.height >= newPixels.width * newPixels.height;
}

double splitAt(double x, double width) { return std::clamp(width < 1 ? x : x / width, 0.0, 1.0); }

} // namespace tovak::imagefit
