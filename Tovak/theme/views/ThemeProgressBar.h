#pragma once
// The thin bar that shows how much of a review is done: the share as a fraction, a fixed width
// from the caller, and the theme's shape (square themes: 6 pt high, outlined), colours (the colour
// set's progress list, else the accent) and fill (equal solid steps for stepped themes, else a
// gradient), revealed from the leading edge up to the fraction. Changes of the fraction animate
// with the progress spring, not at all under reduce motion.
#include <QWidget>


namespace tovak {

class MotionAnimation;

class ThemeProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ThemeProgressBar(double barWidth, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // The fraction drawn: non-finite values are 0, then limited to 0…1.
    static double shownFraction(double fraction);
    // What the bar announces, e.g. "42%".
    QString accessibleValue() const;
    double barHeight() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    double width_;
    double fraction_ = 0;
    double drawn_ = 0;
    MotionAnimation* anim_;
};

} // namespace tovak
