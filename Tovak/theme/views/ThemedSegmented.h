#pragma once
// The app's segmented picker: a short row of text segments, one selected, drawn on the theme's
// segment track with the theme's thumb behind the selected one; the thumb slides to a new
// selection with the progress spring (it jumps under reduce motion). Values are QVariants, so one
// control serves switches, enumerations and any other comparable value; two options should not
// carry equal values. Choosing a segment (click, or Left/Right/Home/End with focus) emits
// `chosen`, also for the segment already selected; the control keeps the selection it shows.
#include <QVariant>
#include <QWidget>

#include <string>
#include <vector>


namespace tovak {

class MotionAnimation;

class ThemedSegmented : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString title;
    };

    explicit ThemedSegmented(QWidget* parent = nullptr);
    ThemedSegmented(std::vector<Option> options, QVariant selection, QWidget* parent = nullptr);

    void setOptions(std::vector<Option> options);
    const std::vector<Option>& options() const { return options_; }
    // A value equal to no option selects nothing (no thumb).
    void setSelection(const QVariant& value);
    QVariant selection() const { return selection_; }
    int selectedIndex() const;
    // false: as wide as the segments need; true: the segments share the offered width.
    void setFillsWidth(bool fills);
    bool fillsWidth() const { return fillsWidth_; }

    // The rectangle of segment `i` in widget coordinates.
    QRectF segmentRect(int i) const;
    // Where the thumb is drawn now (mid-slide while the animation runs).
    QRectF thumbRect() const { return thumb_; }
    MotionAnimation& slide() const { return *slide_; }
    MotionAnimation& press() const { return *press_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void chosen(const QVariant& value);
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void choose(int index);
    std::vector<double> segmentWidths() const;
    double segmentHeight() const;
    double trackInset() const;
    void moveThumb(bool animated);
    int indexAt(QPointF pos) const;

    struct WidthsKey {
        int selected = -2;
        int width = -1;
        std::string theme;
        bool compact = false;
        bool fills = false;
        bool operator==(const WidthsKey&) const = default;
    };
    mutable WidthsKey widthsKey_;
    mutable std::vector<double> widths_;
    std::vector<Option> options_;
    QVariant selection_;
    bool fillsWidth_ = false;
    int pressed_ = -1;
    QRectF thumb_;
    MotionAnimation* slide_;
    MotionAnimation* press_;
    int pressShown_ = -1; // the segment the press look is on (also while it fades back)
    double pressAmount_ = 0;
};

} // namespace tovak
