#pragma once
// The drawing primitives every bar, card and panel of a window stands on.
// - Surfaces (`paintSurface`, `SurfaceFrame`) by role: rail, navigation, header, status, popover.
// - Cards (`paintCard`, `CardFrame`): the theme's card shape, border, shadow, sheen and focus mark
//   (a ring in the signal colour, or an accent line along the top that can sweep in).
// - The window backdrop (`WindowBackdrop`) under all content, with the floor texture.
// - Window chrome (`windowChrome`): whether the window is opaque and with which background.
// Glass here: there is no system material to blur the desktop. With glass in use a surface or
// backdrop is the theme's colour at its translucent opacity over whatever the window
// shows beneath (the desktop, when the window is translucent); with glass off, under terrazzo,
// reduce transparency or increased contrast, everything is opaque (the non-glass form).
#include "Tovak/theme/ThemeEnvironment.h"

#include <QColor>
#include <QFrame>
#include <QRectF>

class QPainter;

namespace tovak {

class MotionAnimation;

enum class TovakSurfaceRole { rail, navigation, header, status, popover };

// The corner radius a surface takes for a requested one (square themes square, lifted +4).
double surfaceCornerRadius(const ThemeEnvironment& env, double requested);
// Fill behind content and edge in front of it, in that order.
void paintSurfaceFill(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, TovakSurfaceRole role, double radius);
void paintSurfaceEdge(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, TovakSurfaceRole role, double radius);

// A container drawn as a surface of one role.
class SurfaceFrame : public QFrame {
    Q_OBJECT
public:
    SurfaceFrame(TovakSurfaceRole role, double cornerRadius = 0, QWidget* parent = nullptr);
    TovakSurfaceRole role() const { return role_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TovakSurfaceRole role_;
    double radius_;
};

// The card's shadow, fill, border, sheen and focus mark. `ring` (0…1) is the focus ring's state
// `line` (0…1) the focus line's drawn width share and `lineOpacity` its fade; they animate in
// CardFrame (the line fades out after the focus has gone).
void paintCardBack(QPainter& p, const QRectF& rect, const ThemeEnvironment& env);
void paintCardFront(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, bool focused, double ring, double line,
                    double lineOpacity = 1.0);

// A card around its content. Margins leave room for the ring and shadow outside the card.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    explicit CardFrame(QWidget* parent = nullptr);
    void setFocused(bool focused);
    bool focused() const { return focused_; }
    // The card's rectangle inside the frame (the frame's margins hold ring and shadow).
    QRectF cardRect() const;
    double ringProgress() const { return ring_; }
    double lineProgress() const { return line_; }
    double lineOpacity() const { return lineOpacity_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    bool focused_ = false;
    double ring_ = 0;
    double line_ = 0;
    double lineOpacity_ = 0;
    MotionAnimation* ringAnim_;
    MotionAnimation* lineAnim_;
    MotionAnimation* fadeAnim_;
};

// What a window must be: opaque with the canvas colour, or translucent with a clear background.
struct WindowChromeSettings {
    bool opaque = true;
    QColor background;
};
WindowChromeSettings windowChrome(const ThemeEnvironment& env, bool glass, const QColor& color);
// Applies the settings to a top-level window (translucency takes effect before it is first shown).
void applyWindowChrome(QWidget* window, const WindowChromeSettings& settings);

// Fills the whole window under all content: the canvas (translucent with glass) and the texture.
class WindowBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit WindowBackdrop(QWidget* parent = nullptr);
    static void paint(QPainter& p, const QRectF& rect, const ThemeEnvironment& env);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace tovak
