#pragma once
// What a themed button looks like in one state, as plain values: the four button looks of the
// themes (the standard prominent key, the terrazzo tile, the glass pill and the pixel key) are
// each a rule from theme, appearance and state to a ButtonFace, and one painter draws any face.
// Keeping the rules apart from painting lets tests check every state of every look, and lets
// hover and press animate by blending the faces of the resting and the final state.
#include "Tovak/theme/ThemeDefinition.h"
#include "Tovak/theme/TovakTheme.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace tovak {

enum class ButtonLook { prominent, terrazzo, terrazzoProminent, glassPill, pixelKey, system };

// The look an ordinary button takes under a theme: pixel keys for square themes, the terrazzo
// tile, the glass pill for glass-control themes, else the platform's own button.
ButtonLook defaultButtonLook(const TovakTheme& theme);
// The look of a primary action: the terrazzo tile (prominent) under terrazzo, else the standard key.
ButtonLook prominentButtonLook(const TovakTheme& theme);

struct ButtonState {
    bool enabled = true;
    double hovered = 0; // 0…1, fractional while the hover animates
    double pressed = 0; // 0…1
    bool compact = false;
    bool destructive = false;
    bool reduceMotion = false;
};

struct ButtonFace {
    bool capsule = false;
    double radius = 0;
    QColor fill;
    QColor tint = Qt::transparent; // laid over the fill (terrazzo's press and hover tint)
    QColor text;
    QFont font;
    QMarginsF padding;  // around the label
    double minHeight = 0;
    QMarginsF room;     // layout room outside the face (the pixel key's shadow room)
    double bottomPadding = 0; // the clay base's depth below the face

    QColor shadow = Qt::transparent; // blurred drop shadow of the face
    double shadowBlur = 0;
    QPointF shadowOffset;

    enum class Rim { none, border, squareBorder, gradient };
    Rim rim = Rim::none;
    QColor rimColor = Qt::transparent; // border colour, or the top of the gradient
    QColor rimBottom = Qt::transparent;
    double rimWidth = 1;

    QColor base = Qt::transparent;        // a solid copy behind the face: clay base or hard shadow
    QColor baseOverlay = Qt::transparent; // darkening over the clay base
    QPointF baseOffset;
    bool baseSquare = false;

    QPointF offset; // of the whole button
    double scale = 1;
};

// The face of `look` (not `system`) for theme `def` under the appearance and state.
ButtonFace buttonFace(ButtonLook look, const ThemeDefinition& def, bool dark, const ButtonState& state);
// Values of `a` and `b` blended by t (colours and numbers; switches come from the nearer one).
ButtonFace blend(const ButtonFace& a, const ButtonFace& b, double t);
// The face for fractional hover and press: the four corner states blended.
ButtonFace animatedFace(ButtonLook look, const ThemeDefinition& def, bool dark, const ButtonState& state);

// The size a label of `text` needs with `face` (face plus room and base depth).
QSizeF buttonSize(const ButtonFace& face, const QString& text);
// Paints `face` with `text` into `bounds` (the whole button, room included).
void paintButton(QPainter& p, const QRectF& bounds, const ButtonFace& face, const QString& text);

} // namespace tovak
