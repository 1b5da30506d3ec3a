/*
 * Computes luminance and contrast from packed colour values by undoing the sRGB curve per channel
 * and weighting the results.
 */
#include "Tovak/theme/ThemeRGB.h"

#include <algorithm>
#include <cmath>

namespace tovak {

namespace {
double linearChannel(std::uint32_t byte) {
    const double c = double(byte) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

double relativeLuminance(std::uint32_t hex) {
    return 0.2126 * linearChannel((hex >> 16) & 0xFF) + 0.7152 * linearChannel((hex >> 8) & 0xFF) +
           0.0722 * linearChannel(hex & 0xFF);
}

double contrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Taking max and min makes argument order irrelevant: white with black gives 1.05 / 0.05 = 21
    // either way.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace tovak
