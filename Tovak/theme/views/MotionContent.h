#pragma once
// How a view's changed content replaces the old one: a cross-fade (opacity), numbers rolling up
// or down as they count (numeric text; only the characters that changed move when the lengths
// agree), or a symbol shrinking away while its successor grows in (symbol replace). Under reduce
// motion every transition is the cross-fade. The change runs with the content spring through a
// fading MotionAnimation, so under reduce motion the cross-fade takes the short ease-out. The
// view keeps one per piece of content, hands it each new value, and paints through it.
#include "Tovak/theme/views/MotionAnimation.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QVariant>

#include <functional>

class QPainter;
class QWidget;

namespace tovak {

struct ContentTransition {
    enum class Kind { opacity, numericText, symbolReplace };
    Kind kind = Kind::opacity;
    bool countsDown = false;  // numeric text: new digits come from above

    static ContentTransition opacity() { return {}; }
    static ContentTransition numericText(bool countsDown = false) { return {Kind::numericText, countsDown}; }
    static ContentTransition symbolReplace() { return {Kind::symbolReplace, false}; }
    friend bool operator==(const ContentTransition&, const ContentTransition&) = default;
};

class MotionContent : public QObject {
    Q_OBJECT
public:
    MotionContent(QWidget* owner, ContentTransition transition);

    // Takes the content now shown; a change starts the transition from the old content.
    void setContent(const QVariant& content);
    QVariant content() const { return content_; }
    QVariant previous() const { return previous_; }
    // 0 at the old content, 1 at the new one.
    double progress() const { return progress_; }
    bool transitioning() const { return progress_ < 1 && previous_.isValid(); }
    const ContentTransition& transition() const { return transition_; }
    // The transition a change plays now: the asked one, or the cross-fade under reduce motion.
    ContentTransition effective() const;
    MotionAnimation& animation() const { return *animation_; }

    // Paints the content (`draw` paints one value into a rectangle), old and new as the
    // transition places them.
    using Draw = std::function<void(QPainter&, const QRectF&, const QVariant&)>;
    void paint(QPainter& p, const QRectF& rect, const Draw& draw) const;
    // Paints text content; numeric text moves only the characters that changed.
    void paintText(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) const;

private:
    QWidget* owner_;
    ContentTransition transition_;
    ContentTransition playing_;
    QVariant content_;
    QVariant previous_;
    double progress_ = 1;
    MotionAnimation* animation_;
};

} // namespace tovak
