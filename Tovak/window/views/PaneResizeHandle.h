#pragma once
// A divider the user drags to size the side card (a vertical bar, `horizontal` axis: pointer x
// counts) or the terminal (a horizontal bar, `vertical` axis: pointer y counts). A press takes the
// current value clamped into the limit for the window's size and calls `onBegin`; each move
// computes start value + pointer travel (to the right, or down; `inverted`: to the left, or up),
// clamps it and calls `onChange` only when that differs from the current value; release, or the
// divider leaving its window mid-drag, calls `onEnd` once. A double click calls `onReset` when
// one is set and starts no drag. The grip line appears 0.12 s after the pointer enters (at 0.7,
// fully while dragging) and fades with 0.12 s ease-out, at once under reduce motion.
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace tovak {

class PaneResizeHandle : public QWidget {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };
    using Range = std::pair<double, double>;

    PaneResizeHandle(Axis axis, double thickness, QWidget* parent = nullptr);

    Axis axis() const { return axis_; }
    bool inverted = false;
    std::function<double()> value = [] { return 0.0; };
    std::function<Range(QSize)> limit = [](QSize) { return Range{0, 1e300}; };
    std::function<void()> onBegin = [] {};
    std::function<void(double)> onChange = [](double) {};
    std::function<void()> onEnd = [] {};
    std::function<void()> onReset;

    void setThickness(double thickness);
    bool dragging() const { return start_.has_value(); }
    double gripOpacity() const { return grip_; }
    bool hovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent* event) override;

private:
    void begin(QPointF windowPoint);
    void finishDrag();
    void showGrip(bool show);
    Range currentLimit() const;
    static double clamp(double v, Range r);

    Axis axis_;
    struct Start {
        QPointF point;
        double value;
    };
    std::optional<Start> start_;
    bool hovering_ = false;
    double grip_ = 0;
    QTimer hoverDelay_;
    QVariantAnimation* fade_;
};

} // namespace tovak
