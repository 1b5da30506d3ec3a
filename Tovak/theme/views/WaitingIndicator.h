#pragma once
// The app's one waiting mark and the two views built on it. WaitingIndicator is a spinner, or a
// still hourglass under reduce motion (10, 13 or 16 pt by control size; "正在处理" to assistive
// tools when it has no title), with an optional title beside it. WaitingLabel is a title that
// gains a 12 × 12 mark before it while `waiting`, fading in and out with a 0.2 s spring; a new
// title cross-fades from the old one.
// Neither draws theme colours of its own: they paint in the widget's foreground (WindowText).
#include <QWidget>

class QVariantAnimation;

namespace tovak {

class MotionAnimation;
class MotionContent;

// Paints the mark into `rect`: spinner spokes at `phase` (0…1), or the hourglass when `still`.
void paintWaitingMark(QPainter& p, const QRectF& rect, const QColor& color, double phase, bool still);
// The hourglass's point size for the control size of `w`: 10 mini, 13 small, 16 otherwise.
double hourglassSize(const QWidget* w);

class WaitingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit WaitingIndicator(QString title = {}, QWidget* parent = nullptr);
    void setTitle(QString title);
    QString title() const { return title_; }
    // Whether the still hourglass is shown (reduce motion).
    bool still() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    double markSize() const;
    void syncSpin();
    QString title_;
    QVariantAnimation* spin_;
    double phase_ = 0;
};

class WaitingLabel : public QWidget {
    Q_OBJECT
public:
    explicit WaitingLabel(QString title = {}, QWidget* parent = nullptr);
    void setTitle(QString title);
    QString title() const { return title_; }
    void setWaiting(bool waiting);
    bool waiting() const { return waiting_; }
    // The mark's current opacity (0…1; animates with the spring).
    double markOpacity() const { return mark_; }
    MotionAnimation& markAnimation() const { return *fade_; }
    const MotionContent& titleContent() const { return *titleContent_; }
    QSize sizeHint() const override;

    // Paints mark and title centred in `rect`, as a button label does.
    static void paintLabel(QPainter& p, const QRectF& rect, const QString& title, const QFont& font, const QColor& color,
                           double markOpacity, double phase, bool still);
    static double labelWidth(const QString& title, const QFont& font, double markOpacity);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    bool waiting_ = false;
    double mark_ = 0;
    double phase_ = 0;
    MotionAnimation* fade_;
    QVariantAnimation* spin_;
    MotionContent* titleContent_; // the title's cross-fade
};

} // namespace tovak
