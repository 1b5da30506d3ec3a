#pragma once
// Shows and hides one widget by fading it, the way the window's floating and layered parts come
// and go (the loading badge, the floating assist card, the agent pane over the terminal, a new
// page of the editor card). The fade runs with a motion token; under reduce motion it takes the
// short ease-out (`fading`) or none at all (`noFade`), and off screen it jumps. A leaving widget
// can run its own token (the agent pane leaves with the quick ease-out whatever brought it in).
// The widget carries an opacity effect only while it is partly shown, so at rest it paints as
// usual; it is hidden once it has faded out.
#include "Tovak/theme/views/MotionAnimation.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace tovak {

// Draws `w` at `opacity` through an opacity effect, which goes again once it is opaque.
void setWidgetOpacity(QWidget* w, double opacity);
double widgetOpacity(const QWidget* w);

class FadePresence final : public QObject {
    Q_OBJECT
public:
    ~FadePresence() override;
    static FadePresence* fading(QWidget* target, MotionSpec spec);
    static FadePresence* noFade(QWidget* target, MotionSpec spec);

    // Called with the opacity at each step while the widget is shown (to move it with the fade).
    void setFollow(std::function<void(double)> follow) { follow_ = std::move(follow); }
    // The token of the way out, when it differs from the way in.
    void setLeaving(MotionSpec spec) { leaving_ = std::move(spec); }
    // Animated unless `animate` is false (a change the user did not make shows at once).
    void setShown(bool shown, bool animate = true);
    bool shown() const { return shown_; }
    double opacity() const;
    MotionAnimation& animation() const { return *animation_; }

private:
    FadePresence(QWidget* target, MotionSpec spec, bool fades);
    MotionAnimation* makeAnimation(const MotionSpec& spec);
    void apply(double opacity);

    QPointer<QWidget> target_;
    MotionSpec entering_;
    std::optional<MotionSpec> leaving_;
    // Owned by the target's parent (whose visibility it checks); it goes with this object.
    QPointer<MotionAnimation> animation_;
    bool fades_;
    bool shown_ = false;
    std::function<void(double)> follow_;
};

} // namespace tovak
