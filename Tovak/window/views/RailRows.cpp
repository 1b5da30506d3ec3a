/*
 * Paints the rail's rows and turns mouse positions back into row indexes. RailRowButton is a real
 * button with its own painting, while RailEntryList paints a whole vector of rows and reports
 * presses by index. setRows fills rows_ and tops_ together, and sizeHint, rowRect, rowAt and
 * paintEvent all rely on the two having equal length and order. A press remembers its row in
 * pressed_, and the release on the same row emits activated. Both widgets keep a reveal between 0
 * and 1 that fades the text in over an icon column whose place does not change.
 */
#include "Tovak/window/views/RailRows.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/RailAccessibility.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowSymbols.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace tovak {

namespace {

// The row's text column starts after the 2-point inset, the 28-point icon and 8 points of space.
constexpr double textLeft = 2 + 28 + 8;
// Space kept free at the right end of a row. At the row width of 152 the text column runs from 38
// to 146, so it is 108 wide.
constexpr double trailing = 6;

// Review and waiting share one colour, so the badge alone does not tell them apart; the attention
// text does. The return after the switch answers for a value outside the four kinds.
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
    // The title is stored as the button's own text even though a collapsed button paints none of
    // it, so Qt can still offer it as the accessible name.
    setText(title);
    setFixedSize(railRowWidth, 28);
    setPressable(this, PressKind::control);
}

void RailRowButton::setSymbol(QString symbol) {
    symbol_ = std::move(symbol);
    update();
}

// Sets the flag and the end value of the reveal together. setReveal alone leaves expanded_ as it
// was, so during a move the two can differ.
void RailRowButton::setExpanded(bool expanded) {
    expanded_ = expanded;
    setReveal(expanded ? 1 : 0);
}

void RailRowButton::setReveal(double reveal) {
    // An unchanged value costs no repaint, which matters because the setter may be called on each
    // step of a moving rail.
    if (reveal_ == reveal) return;
    reveal_ = reveal;
    update();
}

void RailRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeEnvironment& env = themeEnvironment(this);
    applyPressable(p, this, rect());
    if (!isEnabled()) p.setOpacity(0.45);
    const QColor color = env.color(ThemeToken::secondaryText);
    // The 13-point symbol is centred in the 28-point icon frame: (28 - 13) / 2 = 7.5, added to the
    // inset of 2. It is painted before the reveal is looked at, so it shows in both states.
    WindowSymbols::paint(p, symbol_, QRectF(2 + 7.5, (height() - 13) / 2.0, 13, 13), color);
    if (reveal_ <= 0) return;
    // Multiplies instead of replacing, so the title keeps the dimming of a disabled button: 0.45
    // at a reveal of 0.5 gives 0.225.
    p.setOpacity(p.opacity() * reveal_);
    const QFont font = ThemeFonts::font(env.style(), 12);
    ThemePainter::drawLabel(p, QRectF(textLeft, 0, width() - textLeft - trailing, height()), text(), font, color,
                            Qt::AlignLeft | Qt::AlignVCenter);
}

QString RailRow::noticeText() const { return qs(worktreeNoticeText(entry.count, entry.agent)); }

// The condition covers both tests: a notice or a worktree row gives 30, and the remaining kind of
// row gives 38. setRows, rowRect and sizeHint all take heights from here, so a change moves
// painting and hit testing together.
int RailRow::height() const { return notice() || worktree() ? 30 : 38; }

RailEntryList::RailEntryList(QWidget* parent) : QWidget(parent) {
    setObjectName("rail-entry-list");
    // Runs in the constructor so that the factory is in place before assistive technology can ask
    // about this list. Each new list calls it again.
    installRailAccessibility();
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

// Replaces all rows and works out where each one starts. A project, a worktree and a project (38,
// 30, 38) get the tops 0, 44 and 80, and the list is 118 high.
void RailEntryList::setRows(std::vector<RailRow> rows) {
    rows_ = std::move(rows);
    tops_.clear();
    int y = 0;
    for (const RailRow& row : rows_) {
        tops_.push_back(y);
        y += row.height() + spacing;
    }
    // pressed_ is an index into the old rows. Kept, it could dim or activate a different row after
    // the change.
    pressed_.reset();
    updateGeometry();
    // The minimum height follows the content, so a surrounding layout cannot squeeze the rows;
    // this needs tops_ to be complete already.
    setMinimumHeight(sizeHint().height());
    update();
    // The rows are the accessible children, so new rows mean a new child order. The event is built
    // only while assistive technology is listening.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&changed);
    }
}

void RailEntryList::setExpanded(bool expanded) {
    expanded_ = expanded;
    setReveal(expanded ? 1 : 0);
}

void RailEntryList::setReveal(double reveal) {
    if (reveal_ == reveal) return;
    reveal_ = reveal;
    update();
}

QSize RailEntryList::sizeHint() const {
    // Nothing is added after the last row, so the spacing lies only between rows. The empty case
    // is answered first because back() on an empty vector is undefined.
    return {railRowWidth, rows_.empty() ? 0 : tops_.back() + rows_.back().height()};
}

// Both lookups use at(), so an index past the end throws instead of reading stray memory.
QRect RailEntryList::rowRect(size_t index) const { return QRect(0, tops_.at(index), railRowWidth, rows_.at(index).height()); }

std::optional<size_t> RailEntryList::rowAt(QPoint point) const {
    // Finds the first top below the point and steps back one row. With tops 0 and 44, y = 50 gives
    // row 1, while y = 40 gives row 0, whose rectangle ends at 37, so the answer is no row. A
    // negative y, or an empty list, stops at begin().
    auto it = std::upper_bound(tops_.begin(), tops_.end(), point.y());
    if (it == tops_.begin()) return std::nullopt;
    const size_t index = size_t(it - tops_.begin()) - 1;
    if (!rowRect(index).contains(point)) return std::nullopt;  // the spacing between rows
    return index;
}

double RailEntryList::highlightWidth() const { return highlightWidth(reveal_); }

double RailEntryList::highlightWidth(double reveal) {
    // Grows linearly with the reveal: between 32 and 152, a reveal of 0.5 gives 92.
    return RailMetrics::collapsedHighlight + (RailMetrics::rowWidth - RailMetrics::collapsedHighlight) * reveal;
}

void RailEntryList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    const QRect exposed = event->rect();
    // Starts the search 40 points above the exposed area, more than the tallest row, so a row
    // reaching into it from above is not missed. Rows that turn out to lie wholly above are
    // skipped in the loop, and the first row below ends it.
    auto first = std::upper_bound(tops_.begin(), tops_.end(), exposed.top() - 40);
    for (size_t i = first == tops_.begin() ? 0 : size_t(first - tops_.begin()) - 1; i < rows_.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() > exposed.bottom()) break;
        if (!r.intersects(exposed)) continue;
        // The row painters move the origin and change the opacity, pen and brush, so each row
        // needs its own saved state or the next would inherit them.
        p.save();
        if (!isEnabled()) p.setOpacity(0.55);
        else if (pressed_ == i) p.setOpacity(0.86);
        if (rows_[i].notice()) paintNoticeRow(p, r, rows_[i], reveal_, env);
        else paintProjectRow(p, r, rows_[i], reveal_, env);
        p.restore();
    }
}

void RailEntryList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Holds no row when the press lands in the spacing, and then the release activates nothing.
    pressed_ = rowAt(event->position().toPoint());
    update();
}

void RailEntryList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const std::optional<size_t> released = rowAt(event->position().toPoint());
    // Takes the pressed row out before the signal is sent, so a receiver that calls setRows finds
    // no press in progress.
    const std::optional<size_t> pressed = std::exchange(pressed_, std::nullopt);
    update();
    // Two empty values compare equal, so the first test is needed: without it, a press and release
    // both in the spacing would read a missing index.
    if (pressed && pressed == released) emit activated(int(*pressed));
}

void RailEntryList::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<size_t> index = rowAt(event->pos());
    // The notice row has no context menu, so it is left out together with the spacing.
    if (!index || rows_[*index].notice()) return;
    emit contextRequested(int(*index), event->globalPos());
}

bool RailEntryList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<size_t> index = rowAt(help->pos());
        if (!index) {
            QToolTip::hideText();
            return true;
        }
        const RailRow& row = rows_[*index];
        // Passing the row's rectangle makes Qt hide the tip once the pointer leaves that row,
        // although the widget under the pointer stays the same.
        QToolTip::showText(help->globalPos(), row.notice() ? QString(worktreeNoticeHelp) : qs(row.text.tooltip), this,
                           rowRect(*index));
        return true;
    }
    return QWidget::event(event);
}

void RailEntryList::paintProjectRow(QPainter& p, const QRectF& rect, const RailRow& row, double reveal,
                                    const ThemeEnvironment& env) {
    // From here on coordinates are relative to the row. The origin is not put back, so the caller
    // has to save and restore the painter.
    p.translate(rect.topLeft());
    const double width = rect.width(), height = rect.height();
    const ProjectRowText& text = row.text;
    // The highlight behind the row.
    double fillOpacity = 0;
    ThemeToken fill = ThemeToken::card;
    // The current row is always filled. Another project row gets the card fill except on terrazzo
    // in a dark theme, and a worktree row that is not current gets none.
    if (text.current) {
        fill = ThemeToken::selectedFill;
        fillOpacity = 1;
    } else if (!(row.terrazzo && env.dark()) && !text.worktree) {
        fillOpacity = 1;
    }
    if (fillOpacity > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(env.color(fill, fillOpacity));
        p.drawPath(ThemePainter::roundedRect(QRectF(0, 0, highlightWidth(reveal), height),
                                             env.style().controlRadius));
    }
    const QColor fore = env.color(text.current ? ThemeToken::accent : ThemeToken::foreground);
    const double pad = text.worktree ? 2 : 4;
    // The icon frame is as high as the row less the padding: 30 in a row of 38 leaves 4 above and
    // below, and 26 in a row of 30 leaves 2.
    const QRectF icon(2, (height - (text.worktree ? 26 : 30)) / 2.0, 28, text.worktree ? 26 : 30);
    if (text.worktree) {
        WindowSymbols::paint(p, "arrow.triangle.branch", QRectF(icon.center() - QPointF(5.5, 5.5), QSizeF(11, 11)), fore);
    } else {
        // The project icon: its emoji, or its first letter on a tile.
        const ProjectPreferences& project = row.entry.project;
        const QRectF tile = QRectF(icon.center() - QPointF(12, 12), QSizeF(24, 24));
        // An icon of another kind than emoji is treated like a missing one and gets the letter
        // tile.
        if (project.customIcon && project.customIcon->kind == ProjectIcon::Kind::emoji) {
            QFont font = p.font();
            font.setPointSizeF(ThemeFonts::qtPointSize(17));
            ThemePainter::drawLabel(p, tile, qs(project.customIcon->value), font, fore);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(env.color(ThemeToken::accent, text.current ? 1.0 : 0.78));
            p.drawPath(ThemePainter::roundedRect(tile, 7));
            ThemePainter::drawLabel(p, tile, qs(project.name).left(1).toUpper(),
                                    ThemeFonts::font(env.style(), 13, QFont::DemiBold), env.color(ThemeToken::onAccent));
        }
    }
    if (row.attention) {
        // The frame's right edge is at 30, so the badge spans 22 to 31 and sticks out by one
        // point. The outline takes the colour of the ground behind to set it off from the icon.
        const QRectF badge(icon.right() - 9 + 1, icon.top() + 1, 9, 9);
        p.setPen(QPen(env.color(row.terrazzo ? ThemeToken::card : ThemeToken::canvas), 1.5));
        p.setBrush(attentionColor(env, row.attention->kind));
        p.drawEllipse(badge);
    }
    if (reveal <= 0) return;
    // The text column and the demo mark keep their place and fade with the rail's names.
    p.setOpacity(p.opacity() * reveal);
    double right = width - trailing;
    if (row.entry.project.isDemo) {
        // The mark takes 138 to 146 in a row of 152, and moving the right edge by 16 leaves the
        // title 92 points instead of 108.
        WindowSymbols::paint(p, "play.fill", QRectF(right - 8, height / 2.0 - 4, 8, 8), env.color(ThemeToken::secondaryText));
        right -= 16;
    }
    const QFont titleFont =
        ThemeFonts::font(env.style(), text.worktree ? 11.5 : 12, text.current ? QFont::DemiBold : QFont::Normal);
    const QRectF column(textLeft, pad, right - textLeft, height - 2 * pad);
    // With attention the column is shared by two lines. In a project row its 30 points split into
    // 16.5 for the title, set at the bottom, and 13.5 for the agent's text, set at the top, so the
    // lines meet.
    if (row.attention) {
        ThemePainter::drawLabel(p, QRectF(column.left(), column.top(), column.width(), column.height() * 0.55),
                                qs(text.title), titleFont, fore, Qt::AlignLeft | Qt::AlignBottom);
        ThemePainter::drawLabel(p, QRectF(column.left(), column.top() + column.height() * 0.55, column.width(),
                                          column.height() * 0.45),
                                qs(row.attention->text), ThemeFonts::font(env.style(), 10),
                                env.color(ThemeToken::secondaryText), Qt::AlignLeft | Qt::AlignTop);
    } else {
        // One line, cut in the middle when it does not fit (a project's name may take two).
        p.setPen(fore);
        // The font must be set before the text is cut, since p.fontMetrics() measures with the
        // painter's current font. The cut allows the column's width times the number of lines: 216
        // points for a project with a 108-point column.
        p.setFont(titleFont);
        const int lines = text.worktree ? 1 : 2;
        p.drawText(column, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                   p.fontMetrics().elidedText(qs(text.title), Qt::ElideMiddle, int(column.width()) * lines));
    }
}

void RailEntryList::paintNoticeRow(QPainter& p, const QRectF& rect, const RailRow& row, double reveal,
                                   const ThemeEnvironment& env) {
    p.translate(rect.topLeft());
    const QColor color = env.color(ThemeToken::secondaryText);
    const QRectF icon(2, (rect.height() - 26) / 2.0, 28, 26);
    WindowSymbols::paint(p, "folder", QRectF(icon.center() - QPointF(6, 6), QSizeF(12, 12)), color);
    const QString number = QString::number(row.entry.count);
    const QFont badgeFont = ThemeFonts::systemFont(8, QFont::Bold);
    // The badge widens with its number but is never narrower than its height of 10, so a short
    // number does not squash the capsule.
    const double w = std::max(10.0, ThemePainter::labelWidth(number, badgeFont) + 6);
    // Half the width is taken off, so the badge stays centred on x = 26, ten points right of the
    // icon's centre, however many digits it holds.
    const QRectF badge(icon.center().x() + 7 - w / 2 + 3, icon.center().y() - 6 - 5, w, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(env.color(ThemeToken::modified));
    p.drawPath(ThemePainter::capsule(badge));
    ThemePainter::drawLabel(p, badge, number, badgeFont, Qt::white);
    if (reveal <= 0) return;
    p.setOpacity(p.opacity() * reveal);
    ThemePainter::drawLabel(p, QRectF(textLeft, 0, rect.width() - textLeft - trailing, rect.height()), row.noticeText(),
                            ThemeFonts::font(env.style(), 11.5), color, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace tovak
