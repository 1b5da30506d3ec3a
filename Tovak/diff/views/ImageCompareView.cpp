/*
 * Draws images scaled and centred over a checkerboard, either one alone or an old and a new one in
 * a shared rectangle. For a comparison, box() derives that rectangle from the current widget size
 * for painting and for mouse handling alike, so nothing is cached between resizes. The old image
 * is painted first and the new one over it, cut off at split_ or faded by opacity_. The mouse
 * changes split_ and the slider changes opacity_; both then request a repaint.
 */
#include "Tovak/diff/views/ImageCompareView.h"

#include "Tovak/diff/ImageFitting.h"
#include "Tovak/theme/ThemeEnvironment.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QSvgRenderer>

#include <cmath>

namespace tovak {

namespace {
// Used for the header widget's height and for the top of the canvas in box(), which must agree or
// the images would run under the header.
constexpr double headerHeight = 28;

// The label is created without a parent; the layout it is added to gives it one, and with it an
// owner.
QLabel* secondary(const QString& text) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(10);
    l->setFont(f);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

imagefit::Size sizeOf(const QSizeF& s) { return {s.width(), s.height()}; }
} // namespace

const char* label(ImageCompareMode mode) {
    switch (mode) {
    case ImageCompareMode::swipe: return "滑动";
    case ImageCompareMode::overlay: return "叠加";
    // Leaves the switch for the final return, so the function yields a text for every value
    // without a default case.
    case ImageCompareMode::sideBySide: break;
    }
    return "并排";
}

void paintCheckerboard(QPainter& p, const QRectF& rect) {
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, Qt::white);
    const QColor grey = QColor::fromRgbF(0.86f, 0.86f, 0.86f);
    // Rounding up covers a partial last square: a width of 20 gives 3 columns reaching 24, and the
    // clip cuts them at 20.
    const int rows = int(std::ceil(rect.height() / 8)), cols = int(std::ceil(rect.width() / 8));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if ((r + c) % 2 == 0) p.fillRect(QRectF(rect.left() + c * 8, rect.top() + r * 8, 8, 8), grey);
    p.restore();
}

QRectF paintFitted(QPainter& p, const LoadedImage& image, const QRectF& space, double inset, double opacity) {
    const auto fitted = imagefit::fittedSize(sizeOf(image.pixelSize), {space.width(), space.height()}, inset, image.isVector);
    QRectF target(0, 0, fitted.width, fitted.height);
    target.moveCenter(space.center());
    p.save();
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A vector image is rendered straight at the target size and so stays sharp; a bitmap is
    // scaled, which is what the smooth transform hint is for.
    if (image.vector) image.vector->render(&p, target);
    else p.drawImage(target, image.image);
    p.restore();
    return target;
}

FittedImage::FittedImage(LoadedImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setMinimumSize(40, 40);
}

void FittedImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Repeats the fit that paintFitted makes, with the same inset of 24, so the checkerboard lies
    // exactly beneath the image. Change both insets together.
    const auto fitted = imagefit::fittedSize(sizeOf(image_.pixelSize), {double(width()), double(height())}, 24, image_.isVector);
    QRectF target(0, 0, fitted.width, fitted.height);
    target.moveCenter(QRectF(rect()).center());
    paintCheckerboard(p, target);
    paintFitted(p, image_, rect(), 24);
}

ImageCompareView::ImageCompareView(LoadedImage oldImage, LoadedImage newImage, ImageCompareMode mode, QWidget* parent)
    : QWidget(parent), old_(std::move(oldImage)), new_(std::move(newImage)), mode_(mode) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QWidget(this);
    outer->addWidget(header);
    outer->addStretch(1);
    header->setFixedHeight(int(headerHeight));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    hint_ = secondary(QString::fromUtf8("左边是改后，右边是改前；拖动分界线"));
    row->addWidget(hint_);
    fade_ = new QWidget(header);
    auto* fadeRow = new QHBoxLayout(fade_);
    fadeRow->setContentsMargins(0, 0, 0, 0);
    fadeRow->setSpacing(8);
    fadeRow->addWidget(secondary(QString::fromUtf8("改前")));
    slider_ = new QSlider(Qt::Horizontal);
    // The slider holds thousandths, so its start value of 500 matches the initial opacity_ of 0.5;
    // it is set before the signal is connected.
    slider_->setRange(0, 1000);
    slider_->setValue(500);
    slider_->setMaximumWidth(220);
    fadeRow->addWidget(slider_);
    fadeRow->addWidget(secondary(QString::fromUtf8("改后")));
    row->addWidget(fade_);
    row->addStretch(1);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        opacity_ = v / 1000.0;
        update();
    });
    setMinimumHeight(120);
    // Comes last because it uses hint_ and fade_, which must exist by then.
    setMode(mode);
}

void ImageCompareView::setMode(ImageCompareMode mode) {
    mode_ = mode;
    hint_->setVisible(mode == ImageCompareMode::swipe);
    fade_->setVisible(mode != ImageCompareMode::swipe);
    update();
}

// Goes through the slider so that its handle and opacity_ cannot disagree. The value is clamped
// and rounded to thousandths: 0.3337 becomes 334 and comes back as 0.334, while 1.7 becomes 1.
void ImageCompareView::setOpacity(double value) { slider_->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 1000))); }

QRectF ImageCompareView::box() const {
    const QRectF canvas(0, headerHeight, width(), std::max(0.0, height() - headerHeight));
    // One image sets the box for both, so old and new are compared in the same place whatever
    // their own sizes.
    const LoadedImage& base = imagefit::oldIsBase(sizeOf(old_.pixelSize), sizeOf(new_.pixelSize)) ? old_ : new_;
    const auto fitted = imagefit::fittedSize(sizeOf(base.pixelSize), {canvas.width(), canvas.height()}, 24, base.isVector);
    QRectF b(0, 0, fitted.width, fitted.height);
    b.moveCenter(canvas.center());
    return b;
}

void ImageCompareView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF b = box();
    paintCheckerboard(p, b);
    // The inset is 0 because box() has already applied the 24-point one.
    paintFitted(p, old_, b, 0);
    if (mode_ == ImageCompareMode::swipe) {
        p.save();
        // With a box 400 wide starting at x 50 and split_ at 0.25, the new image shows from 50 to
        // 150 and the divider line covers 149 to 151.
        p.setClipRect(QRectF(b.left(), b.top(), b.width() * split_, b.height()));
        paintFitted(p, new_, b, 0);
        p.restore();
        p.fillRect(QRectF(b.left() + b.width() * split_ - 1, b.top(), 2, b.height()),
                   ThemeEnvironment::shared().color(ThemeToken::accent));
    } else {
        // The old image stays fully opaque below, so even at opacity_ 1 it shows through where the
        // new one is transparent or does not reach.
        paintFitted(p, new_, b, 0, opacity_);
    }
}

void ImageCompareView::drag(QPointF at) {
    if (mode_ != ImageCompareMode::swipe) return;
    const QRectF b = box();
    split_ = imagefit::splitAt(at.x() - b.left(), b.width());
    update();
}

void ImageCompareView::mousePressEvent(QMouseEvent* e) {
    if (box().contains(e->position())) drag(e->position());
}

void ImageCompareView::mouseMoveEvent(QMouseEvent* e) {
    // Unlike a press, a move is not tested against the box, so the divider keeps following a
    // pointer that runs past the edge.
    if (e->buttons() & Qt::LeftButton) drag(e->position());
}

} // namespace tovak
