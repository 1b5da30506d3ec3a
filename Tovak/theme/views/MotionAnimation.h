#pragma once
// A value of a view that animates when what it is keyed by changes, the one way views here
// animate: with the given motion token, or under the desktop's reduce-motion setting with the
// short ease-out (`fading`) or not at all (`noFade`). Changes that come without a change of the
// key, and any change while the view is not on screen, jump. `apply` receives every value the
// animation passes through and the final one; the view repaints from it. What the last change
// used (`lastSpec`) stays readable, so tests check an animation's parameters instead of its timing.
#include "Tovak/theme/Motion.h"

#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>

#include <functional>

class QWidget;

namespace tovak {

class MotionAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    using Apply = std::function<void(const QVariant&)>;

    static MotionAnimation* fading(QWidget* owner, MotionSpec spec, Apply apply);
    static MotionAnimation* noFade(QWidget* owner, MotionSpec spec, Apply apply);

    // Moves to `target`, animated when `key` differs from the key of the previous change.
    void update(const QVariant& key, const QVariant& target);
    // Moves to `target` with the animation (a change of the key that was not tracked).
    void animateTo(const QVariant& target);
    // Moves to `target` at once, stopping a running change.
    void jumpTo(const QVariant& target);

    QVariant value() const { return value_; }
    QVariant target() const { return target_; }
    bool fadesUnderReduceMotion() const { return fades_; }
    const MotionSpec& spec() const { return spec_; }
    // What the last change ran with: the token, its substitute, or duration 0 when it jumped.
    const MotionSpec& lastSpec() const { return last_; }
    // The spec a change would take now, by the owner's reduce-motion setting.
    MotionSpec resolved() const;

    // Every change jumps (renders of fixed states).
    static void setInstant(bool instant);

private:
    MotionAnimation(QWidget* owner, MotionSpec spec, bool fades, Apply apply);
    void set(const QVariant& v);

    QPointer<QWidget> owner_;
    MotionSpec spec_;
    bool fades_;
    Apply apply_;
    QVariant key_;
    QVariant value_;
    QVariant target_;
    MotionSpec last_;
};

} // namespace tovak
