#pragma once
// The symbols the window's chrome draws by name: the theme's own icon set where it has the name,
// and for the few it lacks (the pane symbols, the appearance moon and sun, the branch, the play
// mark, the maximize arrows) a small drawing of our own, tinted like the set's icons.
#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace tovak::WindowSymbols {

void paint(QPainter& p, const QString& name, const QRectF& rect, const QColor& color);

} // namespace tovak::WindowSymbols
