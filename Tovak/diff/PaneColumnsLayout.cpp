/*
 * Turns stored column fractions into widths and keeps a divider drag local until it ends. A drag
 * runs beginDrag, dragTo for each move, then endDrag, which hands the left column's fraction to
 * the resize operation and drops the local copy.
 */
#include "Tovak/diff/PaneColumnsLayout.h"

#include <algorithm>

namespace tovak {

PaneColumnsLayout::PaneColumnsLayout(size_t columns, std::vector<double> fractions, double minimum, double width)
    : columns_(columns), fractions_(std::move(fractions)), minimum_(minimum), width_(width) {}

void PaneColumnsLayout::update(size_t columns, std::vector<double> fractions, double width) {
    columns_ = columns;
    fractions_ = std::move(fractions);
    width_ = width;
}

std::vector<double> PaneColumnsLayout::displayed() const {
    // A column count changed in mid-drag makes the drag's list stale, so the stored fractions show
    // instead.
    if (live_ && live_->size() == columns_) return *live_;
    return fractions_;
}

double PaneColumnsLayout::available() const {
    const double dividers = columns_ > 0 ? dividerWidth * static_cast<double>(columns_ - 1) : 0;
    // The floor of 1 keeps dragTo and endDrag from dividing by zero.
    return std::max(width_ - dividers, 1.0);
}

double PaneColumnsLayout::fraction(size_t column) const {
    const std::vector<double> shown = displayed();
    if (column < shown.size()) return shown[column];
    return columns_ > 0 ? 1.0 / static_cast<double>(columns_) : 1.0;
}

PaneColumnsLayout::DividerRange PaneColumnsLayout::dividerRange(size_t divider) const {
    const double pair = fraction(divider) + fraction(divider + 1);
    const double a = available();
    // Half the pair caps the minimum: a 300-point pair with minimum 200 gives 150 to 150, with
    // minimum 100 it gives 100 to 200.
    const double m = std::min(minimum_, a * pair * 0.5);
    return {m, std::max(a * pair - m, m)};
}

void PaneColumnsLayout::beginDrag() { live_ = displayed(); }

void PaneColumnsLayout::dragTo(size_t divider, double leftWidth) {
    std::vector<double> working = live_ ? *live_ : displayed();
    if (divider + 1 >= working.size()) return;
    const double pair = fraction(divider) + fraction(divider + 1);
    working[divider] = leftWidth / available();
    // The pair's sum is kept, so the other columns stay put.
    working[divider + 1] = pair - leftWidth / available();
    live_ = std::move(working);
}

void PaneColumnsLayout::endDrag(size_t divider, const Operations& operations) {
    if (live_ && divider < live_->size() && operations.resize) operations.resize(divider, (*live_)[divider], minimum_ / available());
    live_.reset();
}

} // namespace tovak
