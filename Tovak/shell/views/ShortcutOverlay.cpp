/*
 * Paints the shortcut groups as a card over the parent window and fades it in and out. Model
 * changes arrive in refresh, which rebuilds groups_ and, when the wanted visibility differs from
 * shown_, starts the animation; the animation drives setFade, and each step asks for a repaint.
 * The event filter keeps the widget as large as its parent. Measuring (panelRect, gridHeight,
 * cellHeight) and painting walk the same spacings separately, so a change to one has to be made in
 * the other or the text no longer fits the card.
 */
#include "Tovak/shell/views/ShortcutOverlay.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/views/IdeaHotKeyRecorder.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace tovak {

namespace {

// Free space kept at the left and right of the card, and the highest position its top may take.
constexpr double outerPadding = 40;
constexpr double panelPadding = 20;
constexpr double headerSpacing = 14;
// The gap between two rows of groups; the items inside a group are set apart by cellSpacing.
constexpr double rowSpacing = 16;
constexpr double columnSpacing = 16;
constexpr double cellSpacing = 5;
// A minimum only: a longer key text widens its own cell when it is painted.
constexpr double keysWidth = 96;
constexpr double keysGap = 8;

struct Fonts {
    QFont heading, hint, groupTitle, keys, item;
};

// The fonts are made anew from the current theme at each call, so a theme change leaves no stale
// ones behind. Measuring and painting both get theirs here, which keeps their line heights equal.
Fonts fontsFor(const ThemeEnvironment& env) {
    const ThemeStyle& style = env.style();
    Fonts f;
    f.heading = ThemeFonts::font(style, 15, QFont::DemiBold);
    f.hint = ThemeFonts::font(style, 11);
    f.groupTitle = ThemeFonts::font(style, 11, QFont::DemiBold);
    f.keys = ThemeFonts::themedFont(style, ThemeFonts::systemFont(11, QFont::Medium, ThemeStyle::Typeface::monospaced), 11);
    f.item = ThemeFonts::font(style, 13);
    return f;
}

// Rounded up so that a fraction is never cut off a line: a height of 15.2 counts as 16.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

ShortcutOverlay::ShortcutOverlay(TovakModel& model, QWidget* window) : QWidget(window), model_(model) {
    setObjectName("shortcut-overlay");
    setAccessibleName(QString::fromUtf8("快捷键一览"));
    // Presses go through to the window; the hold monitor has already put the sheet away for them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide keeps the sheet from appearing together with the window when that is first
    // shown.
    hide();
    if (window) {
        setGeometry(window->rect());
        // A child is not told when its parent changes size, so the window's events are watched
        // instead.
        window->installEventFilter(this);
    }
    animation_ = new QPropertyAnimation(this, "fade", this);
    animation_->setDuration(fadeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        // The signal also comes at the end of a fade-in, when the sheet has to stay.
        if (!shown_) hide();
    });
    observer_ = new ModelObserver(model_, {PropertyId::showShortcuts, PropertyId::content, PropertyId::ideaHotKey},
                                  [this] { refresh(); }, this);
    // Takes up the state the model already has. It uses animation_, so it must come after the
    // animation is made.
    refresh();
}

void ShortcutOverlay::setFade(qreal fade) {
    fade_ = fade;
    update();
}

QString ShortcutOverlay::hint() const {
    switch (model_.settings.showShortcuts.get()) {
    case ShortcutSheetState::held: return QString::fromUtf8("松开 Ctrl 收起");
    case ShortcutSheetState::pinned: return QString::fromUtf8("Ctrl+/ 或 Esc 收起");
    case ShortcutSheetState::hidden: break;
    }
    return {};
}

void ShortcutOverlay::refresh() {
    const bool reviewFirst = model_.changes.content.get() == TovakContent::allChanges;
    // The groups are rebuilt even while the sheet is hidden, so they are current when it appears.
    groups_ = ShortcutGroup::all(reviewFirst, hotKeyDisplayText(model_.settings.ideaHotKey.get()).toStdString());
    const bool wanted = model_.settings.showShortcuts.get() != ShortcutSheetState::hidden;
    // Going from held to pinned changes no visibility: no animation starts, and the repaint at the
    // end brings the new hint.
    if (wanted != shown_) {
        shown_ = wanted;
        animation_->stop();
        // Starting from the current fade avoids a jump when the direction turns midway: put away
        // at 0.6, the sheet runs from 0.6 to 0.
        animation_->setStartValue(fade_);
        animation_->setEndValue(wanted ? 1.0 : 0.0);
        if (wanted) {
            // Raised at each showing, since sibling widgets may have come to lie above it in the
            // meantime. Hiding has no counterpart here: it waits for the fade to end.
            raise();
            show();
        }
        animation_->start();
    }
    update();
}

bool ShortcutOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The event is only looked at; the window still receives it.
    return QWidget::eventFilter(watched, event);
}

int ShortcutOverlay::columnCount(double inner) const {
    // n columns need n widths and n - 1 gaps, so one gap is added before dividing. An inner width
    // of 780 gives 796 / 266, so 2 columns; 3 would need 782. At least 1 is returned even for a
    // negative width, as the loops over the groups step by this number and would otherwise never
    // advance.
    return std::max(1, int((inner + columnSpacing) / (minColumnWidth + columnSpacing)));
}

double ShortcutOverlay::cellHeight(const ShortcutGroup& group) const {
    const Fonts f = fontsFor(themeEnvironment(this));
    const double row = std::max(lineHeight(f.keys), lineHeight(f.item));
    // The gap stands before each item, the first included. With a title of 14 and three rows of 17
    // the cell is 14 + 3 * (5 + 17) = 80 high.
    return lineHeight(f.groupTitle) + double(group.items.size()) * (cellSpacing + row);
}

double ShortcutOverlay::gridHeight(double inner) const {
    const int columns = columnCount(inner);
    double total = 0;
    for (size_t start = 0; start < groups_.size(); start += size_t(columns)) {
        double tallest = 0;
        // The last row may be short: 7 groups in 2 columns leave one group in it.
        for (size_t i = start; i < std::min(groups_.size(), start + size_t(columns)); ++i)
            tallest = std::max(tallest, cellHeight(groups_[i]));
        // The gap goes before each row but the first, so rows of 80 and 100 give 80 + 100 + 16 =
        // 196.
        total += tallest + (start > 0 ? rowSpacing : 0);
    }
    return total;
}

QRectF ShortcutOverlay::panelRect() const {
    const Fonts f = fontsFor(themeEnvironment(this));
    // A window 600 wide gives a card of 520, one of 1000 gives the full 820, and below 80 the
    // width stays at 0.
    const double width = std::min<double>(maxPanelWidth, std::max(0.0, this->width() - 2 * outerPadding));
    const double inner = width - 2 * panelPadding;
    const double header = std::max(lineHeight(f.heading), lineHeight(f.hint));
    const double height = 2 * panelPadding + header + headerSpacing + gridHeight(inner);
    // Centred while there is room. A card of 600 in a window 500 high would start at -50; it
    // starts at 40 instead, which keeps the header in view and lets the bottom run out.
    return QRectF((this->width() - width) / 2, std::max(outerPadding, (this->height() - height) / 2), width, height);
}

void ShortcutOverlay::paintEvent(QPaintEvent*) {
    PerfLog::shared().countBody("ShortcutOverlay");
    const ThemeEnvironment& env = themeEnvironment(this);
    const Fonts f = fontsFor(env);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so shadow, card and text all follow the one fade value.
    p.setOpacity(fade_);
    const QRectF panel = panelRect();
    const double radius = env.style().cardRadius + 4;
    // Painted before the card, which then covers the part of the shadow beneath it.
    ThemePainter::paintShadow(p, panel, radius, QColor(0, 0, 0, 46), 24, QPointF(0, 8));
    p.fillPath(ThemePainter::roundedRect(panel, radius), env.color(ThemeToken::card));
    ThemePainter::strokeInside(p, panel, radius, env.color(ThemeToken::border), 1);

    const QColor foreground = env.color(ThemeToken::foreground);
    const QColor secondary = env.color(ThemeToken::secondaryText);
    const QRectF inner = panel.adjusted(panelPadding, panelPadding, -panelPadding, -panelPadding);
    const double header = std::max(lineHeight(f.heading), lineHeight(f.hint));
    ThemePainter::drawLabel(p, QRectF(inner.left(), inner.top(), inner.width() / 2, header), QString::fromUtf8("快捷键"),
                            f.heading, foreground, Qt::AlignLeft | Qt::AlignVCenter);
    ThemePainter::drawLabel(p, QRectF(inner.center().x(), inner.top(), inner.width() / 2, header), hint(), f.hint,
                            secondary, Qt::AlignRight | Qt::AlignVCenter);

    const int columns = columnCount(inner.width());
    // The columns share what the gaps leave: 780 in two columns makes (780 - 16) / 2 = 382 each.
    const double columnWidth = (inner.width() - (columns - 1) * columnSpacing) / columns;
    const double row = std::max(lineHeight(f.keys), lineHeight(f.item));
    double top = inner.top() + header + headerSpacing;
    for (size_t start = 0; start < groups_.size(); start += size_t(columns)) {
        double tallest = 0;
        for (size_t i = start; i < std::min(groups_.size(), start + size_t(columns)); ++i) {
            const ShortcutGroup& group = groups_[i];
            const double left = inner.left() + double(i - start) * (columnWidth + columnSpacing);
            double y = top;
            const double titleHeight = lineHeight(f.groupTitle);
            ThemePainter::drawLabel(p, QRectF(left, y, columnWidth, titleHeight), QString::fromStdString(group.title),
                                    f.groupTitle, secondary, Qt::AlignLeft | Qt::AlignVCenter);
            y += titleHeight;
            for (const ShortcutGroup::Item& item : group.items) {
                y += cellSpacing;
                const QString keys = QString::fromStdString(item.keys);
                // Keys wider than 96 push their own title to the right, so the two do not overlap;
                // the title then has less room up to the column's edge.
                const double keyWidth = std::max(keysWidth, ThemePainter::labelWidth(keys, f.keys));
                ThemePainter::drawLabel(p, QRectF(left, y, keyWidth, row), keys, f.keys, foreground,
                                        Qt::AlignLeft | Qt::AlignVCenter);
                const double titleLeft = left + keyWidth + keysGap;
                ThemePainter::drawLabel(p, QRectF(titleLeft, y, left + columnWidth - titleLeft, row),
                                        QString::fromStdString(item.title), f.item, foreground,
                                        Qt::AlignLeft | Qt::AlignVCenter);
                y += row;
            }
            tallest = std::max(tallest, y - top);
        }
        // The next row starts below the tallest group of this one, as gridHeight counts it. The
        // gap added after the last row has no effect.
        top += tallest + rowSpacing;
    }
}

} // namespace tovak
