#pragma once
// The app's own small icon set, drawn for it as SVG (Tovak/theme/icons/) and keyed by the symbol
// names the views use ("checkmark", "hourglass", "chevron.right", …). Icons are rendered with
// QSvgRenderer and tinted in the colour the caller takes from the theme.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

class QPainter;
class QRectF;

namespace tovak::ThemeIcons {

QStringList names();
bool has(const QString& name);
// `name` at `size` logical pixels in `color`; a null pixmap for a name the set does not have.
QPixmap pixmap(const QString& name, const QColor& color, double size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, const QColor& color, double size = 16);
// Paints `name` into `rect` in `color`.
void paint(QPainter& p, const QString& name, const QRectF& rect, const QColor& color);

} // namespace tovak::ThemeIcons
