#include "Tovak/window/views/RailRows.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowSymbols.h"

#include <QPainter>

namespace tovak {

namespace {

// The row's text column starts after the 2-point inset, the 28-point icon and 8 points of space.
constexpr double textLeft = 2 + 28 + 8;
constexpr double trailing = 6;

QColor attentionColor(const ThemeEnvironment& env, AgentAttention::Kind kind) {
    switch (kind) {
    case AgentAttention::Kind::running: return env.color(ThemeToken::accent);
    case AgentAttention::Kind::review: return env.color(ThemeToken::modified);
    case AgentAttention::Kind::failed: return env.color(ThemeToken::removed);
    case AgentAttention::Kind::waiting: return env.color(ThemeToken::modified);
    }
    return env.color(ThemeToken::accent);
}

} // namespace

RailRowButton::RailRowButton(QString symbol, QString title, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setText(title);
    setFixedSize(railRowWidth, 28);
    setPressable(this, PressKind::control);
}

void RailRowButton::setSymbol(QString symbol) {
    symbol_ = std::move(symbol);
    update();
}

void RailRowButton::setExpanded(bool expanded) {
    expanded_ = expanded;
    update();
}

void RailRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeEnvironment& env = themeEnvironment(this);
    applyPressable(p, this, rect());
    if (!isEnabled()) p.setOpacity(0.45);
    const QColor color = env.color(ThemeToken::secondaryText);
    WindowSymbols::paint(p, symbol_, QRectF(2 + 7.5, (height() - 13) / 2.0, 13, 13), color);
    if (!expanded_) return;
    const QFont font = ThemeFonts::font(env.style(), 12);
    ThemePainter::drawLabel(p, QRectF(textLeft, 0, width() - textLeft - trailing, height()), text(), font, color,
                            Qt::AlignLeft | Qt::AlignVCenter);
}

ProjectRailRow::ProjectRailRow(RailEntry entry, ProjectRowText text, std::optional<AgentAttention> attention,
                               bool terrazzo, QWidget* parent)
    : QAbstractButton(parent), entry_(std::move(entry)), text_(std::move(text)), attention_(std::move(attention)),
      terrazzo_(terrazzo) {
    setObjectName(text_.worktree ? "rail-worktree" : "rail-project");
    setToolTip(qs(text_.tooltip));
    setAccessibleName(qs(text_.spokenLabel));
    setPressable(this, PressKind::row);
    setFixedSize(sizeHint());
}

QSize ProjectRailRow::sizeHint() const {
    const int textHeight = attention_ ? 30 : text_.worktree ? 26 : 30;
    return {railRowWidth, textHeight + (text_.worktree ? 4 : 8)};
}

void ProjectRailRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    update();
}

double ProjectRailRow::highlightWidth() const {
    return expanded_ ? RailMetrics::rowWidth : RailMetrics::collapsedHighlight;
}

void ProjectRailRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    applyPressable(p, this, rect());
    if (!isEnabled()) p.setOpacity(0.55);
    // The highlight behind the row.
    double fillOpacity = 0;
    ThemeToken fill = ThemeToken::card;
    if (text_.current) {
        fill = ThemeToken::selectedFill;
        fillOpacity = 1;
    } else if (!(terrazzo_ && env.dark()) && !text_.worktree) {
        fillOpacity = 1;
    }
    if (fillOpacity > 0) {
        const double radius = env.style().controlRadius;
        p.setPen(Qt::NoPen);
        p.setBrush(env.color(fill, fillOpacity));
        p.drawPath(ThemePainter::roundedRect(QRectF(0, 0, highlightWidth(), height()), radius));
    }
    const QColor fore = env.color(text_.current ? ThemeToken::accent : ThemeToken::foreground);
    const double pad = text_.worktree ? 2 : 4;
    const QRectF icon(2, (height() - (text_.worktree ? 26 : 30)) / 2.0, 28, text_.worktree ? 26 : 30);
    if (text_.worktree) {
        WindowSymbols::paint(p, "arrow.triangle.branch", QRectF(icon.center() - QPointF(5.5, 5.5), QSizeF(11, 11)), fore);
    } else {
        // The project icon: its emoji, or its first letter on a tile.
        const ProjectPreferences& project = entry_.project;
        const QRectF tile = QRectF(icon.center() - QPointF(12, 12), QSizeF(24, 24));
        if (project.customIcon && project.customIcon->kind == ProjectIcon::Kind::emoji) {
            QFont font = p.font();
            font.setPointSizeF(ThemeFonts::qtPointSize(17));
            ThemePainter::drawLabel(p, tile, qs(project.customIcon->value), font, fore);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(env.color(ThemeToken::accent, text_.current ? 1.0 : 0.78));
            p.drawPath(ThemePainter::roundedRect(tile, 7));
            const QString letter = qs(project.name).left(1).toUpper();
            ThemePainter::drawLabel(p, tile, letter, ThemeFonts::font(env.style(), 13, QFont::DemiBold),
                                    env.color(ThemeToken::onAccent));
        }
    }
    if (attention_) {
        const QRectF badge(icon.right() - 9 + 1, icon.top() + 1, 9, 9);
        p.setPen(QPen(env.color(terrazzo_ ? ThemeToken::card : ThemeToken::canvas), 1.5));
        p.setBrush(attentionColor(env, attention_->kind));
        p.drawEllipse(badge);
    }
    if (!expanded_) return;
    double right = width() - trailing;
    if (entry_.project.isDemo) {
        WindowSymbols::paint(p, "play.fill", QRectF(right - 8, height() / 2.0 - 4, 8, 8),
                             env.color(ThemeToken::secondaryText));
        right -= 16;
    }
    const QFont titleFont = ThemeFonts::font(env.style(), text_.worktree ? 11.5 : 12,
                                             text_.current ? QFont::DemiBold : QFont::Normal);
    const QRectF column(textLeft, pad, right - textLeft, height() - 2 * pad);
    if (attention_) {
        ThemePainter::drawLabel(p, QRectF(column.left(), column.top(), column.width(), column.height() * 0.55),
                                qs(text_.title), titleFont, fore, Qt::AlignLeft | Qt::AlignBottom);
        ThemePainter::drawLabel(p, QRectF(column.left(), column.top() + column.height() * 0.55, column.width(),
                                          column.height() * 0.45),
                                qs(attention_->text), ThemeFonts::font(env.style(), 10),
                                env.color(ThemeToken::secondaryText), Qt::AlignLeft | Qt::AlignTop);
    } else {
        p.setPen(fore);
        p.setFont(titleFont);
        const QString elided = p.fontMetrics().elidedText(qs(text_.title), Qt::ElideMiddle, int(column.width()) * 2);
        p.drawText(column, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                   text_.worktree ? p.fontMetrics().elidedText(qs(text_.title), Qt::ElideMiddle, int(column.width()))
                                  : elided);
    }
}

WorktreeNoticeRow::WorktreeNoticeRow(std::int64_t count, std::optional<WorktreeAgent> agent, QWidget* parent)
    : QAbstractButton(parent), count_(count), text_(qs(worktreeNoticeText(count, agent))) {
    setObjectName("rail-worktree-notice");
    setAccessibleName(text_);
    setToolTip(worktreeNoticeHelp);
    setPressable(this, PressKind::row);
    setFixedSize(sizeHint());
}

void WorktreeNoticeRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    update();
}

void WorktreeNoticeRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    applyPressable(p, this, rect());
    if (!isEnabled()) p.setOpacity(0.55);
    const QColor color = env.color(ThemeToken::secondaryText);
    const QRectF icon(2, (height() - 26) / 2.0, 28, 26);
    WindowSymbols::paint(p, "folder", QRectF(icon.center() - QPointF(6, 6), QSizeF(12, 12)), color);
    const QString number = QString::number(count_);
    const QFont badgeFont = ThemeFonts::systemFont(8, QFont::Bold);
    const double w = std::max(10.0, ThemePainter::labelWidth(number, badgeFont) + 6);
    const QRectF badge(icon.center().x() + 7 - w / 2 + 3, icon.center().y() - 6 - 5, w, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(env.color(ThemeToken::modified));
    p.drawPath(ThemePainter::capsule(badge));
    ThemePainter::drawLabel(p, badge, number, badgeFont, Qt::white);
    if (!expanded_) return;
    ThemePainter::drawLabel(p, QRectF(textLeft, 0, width() - textLeft - trailing, height()), text_,
                            ThemeFonts::font(env.style(), 11.5), color, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace tovak
