#include "Tovak/shell/views/TrayAttention.h"

#include "Tovak/shell/AppLog.h"
#include "Tovak/theme/views/ThemeIcons.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tovak {

TrayAttention::TrayAttention(QSystemTrayIcon& tray, ShellProjectBoard& board, QIcon base, QObject* parent)
    : QObject(parent), tray_(tray), board_(board), base_(std::move(base)) {
    board_.attentionChanged = [this] { update(); };
    update();
}

TrayAttention::~TrayAttention() { board_.attentionChanged = nullptr; }

void TrayAttention::update() {
    label_ = TrayLabel::forAttention(board_.attentionCount());
    tray_.setToolTip(QString::fromStdString(label_.accessibleText));
    tray_.setIcon(label_.count ? badged(base_, QString::fromStdString(*label_.count)) : base_);
}

QIcon TrayAttention::baseIcon(const std::optional<std::string>& programDirectory) {
    QIcon icon;
    for (const std::string& file : menuBarIconFiles(programDirectory)) {
        QImage image(QString::fromStdString(file));
        // A file that does not decode is skipped, as a missing one is.
        if (image.isNull()) continue;
        // A template bitmap: only its alpha counts, tinted for the panel.
        image = image.convertToFormat(QImage::Format_ARGB32);
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), Qt::white);
        tint.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull()) icon = ThemeIcons::icon(QStringLiteral("checkmark.circle"), QColor(Qt::white), 22);
    return icon;
}

QIcon TrayAttention::badged(const QIcon& base, const QString& count, int size) {
    // Drawn at twice the size so that the digits stay sharp on a scaled panel.
    const int side = size * 2;
    // The base may come smaller than asked (a symbol drawn at its own size): scale it to fill.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(0, 0, side, side), base.pixmap(side, side));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(side * 9 / 20);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(count);
    const int height = side * 11 / 20;
    const int width = std::min(side, std::max(height, textWidth + side / 6));
    const QRectF badge(side - width, side - height, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x48, 0x4D));
    painter.drawRoundedRect(badge, height / 2.0, height / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count);
    painter.end();
    return QIcon(pixmap);
}

} // namespace tovak
