#pragma once
// The image side of a change preview: FittedImage draws one side scaled by the fitting rule over
// a checkerboard; ImageCompareView puts the old and the new image into one box and compares them
// by a divider dragged across it (swipe) or by fading the new image over the old (overlay).
#include "Tovak/diff/views/PreviewImage.h"

#include <QWidget>

class QLabel;
class QSlider;

namespace tovak {

enum class ImageCompareMode { sideBySide, swipe, overlay };
const char* label(ImageCompareMode mode);  // "并排", "滑动", "叠加"

// Draws white with light grey 8-point squares (the top-left one grey) into `rect`.
void paintCheckerboard(class QPainter& p, const QRectF& rect);
// Draws the image at its fitted size for `inset`, centred in `space`; returns where it went.
QRectF paintFitted(QPainter& p, const LoadedImage& image, const QRectF& space, double inset, double opacity = 1);

class FittedImage final : public QWidget {
public:
    explicit FittedImage(LoadedImage image, QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
private:
    LoadedImage image_;
};

class ImageCompareView final : public QWidget {
    Q_OBJECT
public:
    ImageCompareView(LoadedImage oldImage, LoadedImage newImage, ImageCompareMode mode, QWidget* parent = nullptr);
    void setMode(ImageCompareMode mode);
    ImageCompareMode mode() const { return mode_; }
    double split() const { return split_; }
    double opacity() const { return opacity_; }
    void setOpacity(double value);
    // The comparison box in this widget's coordinates.
    QRectF box() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void drag(QPointF at);
    LoadedImage old_, new_;
    ImageCompareMode mode_;
    double split_ = 0.5;
    double opacity_ = 0.5;
    QLabel* hint_;
    QWidget* fade_;
    QSlider* slider_;
};

} // namespace tovak
