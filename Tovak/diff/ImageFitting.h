#pragma once
// How the image previews scale and compare: one fitting rule for single images and for both
// layers of a comparison (a bitmap never grows beyond its pixel size, a vector image fills the
// space), the choice of the image that sets the comparison box, and the swipe divider's position.
namespace tovak::imagefit {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The size in points at which an image of `pixels` is drawn in `available` less `inset`.
Size fittedSize(Size pixels, Size available, double inset, bool isVector);
// True when the old image sets the comparison box: the larger pixel area, the old one on a tie.
bool oldIsBase(Size oldPixels, Size newPixels);
// The divider's fraction for a touch at x in a box `width` wide, clamped to 0…1.
double splitAt(double x, double width);

} // namespace tovak::imagefit
