/*
 * Turns SVG files from the compiled-in resources into tinted pixmaps and icons. A request goes
 * through two caches: renderer() keeps one parsed SVG per name, and pixmap() keeps the finished
 * image per name, colour, size and pixel ratio. icon() and paint() both build on pixmap(), so an
 * unknown name ends as a null pixmap in each. Neither cache has a lock.
 */
#include "Tovak/theme/views/ThemeIcons.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at file scope.
static void initThemeIcons() { Q_INIT_RESOURCE(icons); }

namespace tovak::ThemeIcons {

namespace {
constexpr const char* kPrefix = ":/tovak/icons/";

// The cache keeps ownership of the returned renderer. A missing or invalid file is stored as null
// too, so the resources are searched once per name.
QSvgRenderer* renderer(const QString& name) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
    static const bool loaded = (initThemeIcons(), true);
    (void)loaded;
    auto it = cache.find(name);
    if (it == cache.end()) {
        const QString path = QString::fromLatin1(kPrefix) + name + QStringLiteral(".svg");
        auto r = QFile::exists(path) ? std::make_unique<QSvgRenderer>(path) : nullptr;
        it = cache.emplace(name, r && r->isValid() ? std::move(r) : nullptr).first;
    }
    return it->second.get();
}
} // namespace

QStringList names() {
    // Needed here as well, because names() may run before any renderer has been asked for.
    initThemeIcons();
    QStringList out;
    for (const QString& f : QDir(QString::fromLatin1(kPrefix)).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        out << f.chopped(4);
    return out;
}

bool has(const QString& name) { return renderer(name) != nullptr; }

QPixmap pixmap(const QString& name, const QColor& color, double size, qreal dpr) {
    QSvgRenderer* r = renderer(name);
    if (!r) return {};
    // Views paint the same few icons in the same colours on every frame.
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    if (cache.size() > 512) cache.clear();
    // Rounded up so the icon is not cut short: 15 at a ratio of 1.5 is 22.5, which gives 23
    // pixels.
    const int px = int(std::ceil(size * dpr));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(0, 0, px, px));
        // SourceIn keeps the alpha just drawn and replaces the colour, so the SVG's own colours do
        // not matter.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), color);
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    cache.insert(key, pm);
    return pm;
}

QIcon icon(const QString& name, const QColor& color, double size) {
    QIcon i;
    for (qreal dpr : {1.0, 2.0}) i.addPixmap(pixmap(name, color, size, dpr));
    return i;
}

void paint(QPainter& p, const QString& name, const QRectF& rect, const QColor& color) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, color, std::min(rect.width(), rect.height()), dpr);
    if (pm.isNull()) return;
    // The icon stays square and centred: in a rectangle of 30 by 20 it is 20 wide and starts 5
    // from the left.
    const double s = std::min(rect.width(), rect.height());
    p.drawPixmap(QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s), pm, QRectF(pm.rect()));
}

} // namespace tovak::ThemeIcons
