#pragma once
// The arithmetic of a resizable column stack: the width of each column from its stored
// fraction, the range a divider may move in, the view-local fractions of a drag in progress, and
// whether one more column would fit. The model is written once, at the end of a drag, through
// the operations the stack is given; nothing here touches the model while the divider moves.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tovak {

class PaneColumnsLayout {
public:
    static constexpr double dividerWidth = 7;

    // What the stack calls on the model at the end of a drag and on a double click (the stored
    // pair beside the divider shares its width again through PaneColumns::moveDivider).
    struct Operations {
        std::function<void(size_t divider, double leftFraction, double minimumFraction)> resize;
        std::function<void()> equalize;
    };

    PaneColumnsLayout(size_t columns, std::vector<double> fractions, double minimum, double width);

    // The model's fractions or the drag's, whichever is shown.
    std::vector<double> displayed() const;
    double available() const;
    double fraction(size_t column) const;
    double width(size_t column) const { return available() * fraction(column); }

    struct DividerRange {
        double lower = 0;
        double upper = 0;
    };
    DividerRange dividerRange(size_t divider) const;

    void beginDrag();
    void dragTo(size_t divider, double leftWidth);
    void endDrag(size_t divider, const Operations& operations);
    void reset(const Operations& operations) const { operations.equalize(); }
    bool dragging() const { return live_.has_value(); }

    // Whether a column of `minimum` points fits once more into `width`.
    static bool hasRoom(double minimum, double width, size_t columns) {
        return minimum <= width / static_cast<double>(columns + 1);
    }

    // Model updates: a new stored list, column count or width.
    void update(size_t columns, std::vector<double> fractions, double width);
    void setWidth(double width) { width_ = width; }

private:
    size_t columns_;
    std::vector<double> fractions_;
    double minimum_;
    double width_;
    std::optional<std::vector<double>> live_;
};


} // namespace tovak
