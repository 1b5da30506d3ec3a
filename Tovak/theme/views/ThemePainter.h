#pragma once
// Small painting pieces every themed view shares: rounded shapes, the soft shadow (QPainter has no
// blur; a few widening translucent layers stand in for it), and the theme's recurring parts —
// segment thumb and track, tab background, selected row, capsule, editor frame, floor texture.
// Each takes the environment it paints for and reads colours only from it.
#include "Tovak/theme/ThemeEnvironment.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace tovak::ThemePainter {

QPainterPath roundedRect(const QRectF& r, double radius);
QPainterPath capsule(const QRectF& r);
// The shape grown or shrunk by `d` on every side, keeping its radius relation.
QRectF inset(const QRectF& r, double d);

// One line of text aligned in `rect` (centred, or leading and vertically centred), elided when it
// does not fit. Laid-out lines are cached, since controls paint the same few labels every frame.
void drawLabel(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align = Qt::AlignCenter);
// The width of `text` in `font`, from the same cache.
double labelWidth(const QString& text, const QFont& font);

// A drop shadow of `shape`'s rectangle with corner radius, blurred by about `blur` points.
void paintShadow(QPainter& p, const QRectF& rect, double radius, const QColor& color, double blur, QPointF offset);
// Strokes the outline of a rounded rectangle inside its bounds (a stroke border).
void strokeInside(QPainter& p, const QRectF& rect, double radius, const QColor& color, double width);
void strokeInside(QPainter& p, const QRectF& rect, double radius, const QBrush& brush, double width);

// `fill` behind content in a rounded rectangle of one of the theme's radii.
void paintThemedBackground(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, const QColor& fill,
                           ThemeCorner corner);
// The press feedback of custom controls and rows: dims to 0.86 and shrinks (0.98 for controls,
// 0.99 for rows) or, under square themes, shifts by a point; only dims under reduce motion.
// `amount` is how far the press has run (0…1, from the press animation).
enum class PressKind { control, row };
void applyPress(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, PressKind kind, double amount = 1);

// Behind the selected segment of a picker or the selected tab of a segmented row.
void paintSegmentThumb(QPainter& p, const QRectF& rect, const ThemeEnvironment& env);
// The track behind a row of segments; returns the inset the track adds on each edge (0 or 2).
double segmentTrackInset(const ThemeEnvironment& env);
void paintSegmentTrack(QPainter& p, const QRectF& rect, const ThemeEnvironment& env);
// The background of one pane tab.
void paintTabBackground(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, bool selected, bool hovering);
// The theme's selection behind a list row; `inset` rows are padded by 6 and 1 unless the theme's
// own selection look is the bar.
void paintSelectedRowBackground(QPainter& p, const QRectF& row, const ThemeEnvironment& env, bool selected,
                                bool focused, bool inset);
// A fill behind content in a capsule (a bordered rectangle under square themes).
void paintThemedCapsule(QPainter& p, const QRectF& rect, const ThemeEnvironment& env, const QColor& fill, bool stroke);
// The control-radius border drawn around editors.
void paintEditorFrame(QPainter& p, const QRectF& rect, const ThemeEnvironment& env);
// The backdrop's glow and dither for the theme's colour set (nothing for most themes).
void paintFloorTexture(QPainter& p, const QRectF& rect, const ThemeEnvironment& env);

} // namespace tovak::ThemePainter
