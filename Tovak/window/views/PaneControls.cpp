/*
 * Draws small symbol buttons and lays out a plain title row. Both kinds of button paint in the
 * same order: the press effect gets the painter first, then comes a background, then the symbol on
 * top. The hover strength comes from the motion object each button's constructor attaches, and
 * colours are looked up at every paint. The title row instead reads its heading font from the
 * theme once, while it is being built.
 */
#include "Tovak/window/views/PaneControls.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tovak {

namespace {

void paintHover(QPainter& p, const QWidget* w, const QRectF& rect) {
    const ThemeEnvironment& env = themeEnvironment(w);
    const ControlMotion* motion = ControlMotion::of(w);
    const double hover = motion ? motion->hover() : 0;
    if (hover <= 0) return;
    if (env.style().glassControls) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The alpha grows with the hover fraction: in the dark theme at half hover int(255 * 0.1 *
        // 0.5) gives 12, in the light one at full hover int(255 * 0.75) gives 191.
        p.setBrush(QColor(255, 255, 255, int(255 * (env.dark() ? 0.1 : 0.75) * hover)));
        p.drawEllipse(rect);
    } else {
        ThemePainter::paintThemedBackground(p, rect, env, env.color(ThemeToken::hover, hover), ThemeCorner::control);
    }
}

} // namespace

PaneIconButton::PaneIconButton(QString symbol, QString help, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setPressable(this, PressKind::control);
    ControlMotion::attach(this);
    setFixedSize(24, 24);
    setHelp(std::move(help));
}

void PaneIconButton::setSymbol(QString symbol) {
    symbol_ = std::move(symbol);
    update();
}

// The button shows a symbol and no text, so the help string also serves as its accessible name.
void PaneIconButton::setHelp(QString help) {
    setToolTip(help);
    setAccessibleName(help);
}

void PaneIconButton::paintEvent(QPaintEvent*) {
    PerfLog::shared().countBody("PaneIconButton");
    QPainter p(this);
    const QRectF r = rect();
    applyPressable(p, this, r);
    paintHover(p, this, r);
    const ThemeEnvironment& env = themeEnvironment(this);
    // Centres the symbol's 13-point box: in the 24-point button the centre is 12, so the box runs
    // from 5.5 to 18.5.
    WindowSymbols::paint(p, symbol_, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13),
                         env.color(ThemeToken::secondaryText));
}

PaneIconToggle::PaneIconToggle(QString symbol, QString help, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), help_(std::move(help)) {
    setCheckable(true);
    setPressable(this, PressKind::control);
    ControlMotion::attach(this);
    setFixedSize(24, 24);
    setAccessibleName(help_);
    // Runs for a click and for `setChecked` alike, so the tooltip and the picture follow the state
    // whichever way it changes.
    connect(this, &QAbstractButton::toggled, this, [this] {
        updateTip();
        update();
    });
    // `toggled` does not fire for the initial state, so the first tooltip is set here.
    updateTip();
}

void PaneIconToggle::updateTip() { setToolTip(help_ + (isChecked() ? "（已开）" : "（已关）")); }

void PaneIconToggle::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void PaneIconToggle::paintEvent(QPaintEvent*) {
    PerfLog::shared().countBody("PaneIconToggle");
    QPainter p(this);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF r = rect();
    applyPressable(p, this, r);
    const ThemeEnvironment& env = themeEnvironment(this);
    // The selected fill takes the place of the hover background; a checked toggle paints no hover.
    if (isChecked()) ThemePainter::paintThemedBackground(p, r, env, env.color(ThemeToken::selectedFill), ThemeCorner::control);
    else paintHover(p, this, r);
    WindowSymbols::paint(p, symbol_, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13),
                         env.color(isChecked() ? ThemeToken::accent : ThemeToken::secondaryText));
}

PaneTitle::PaneTitle(QString title, QString detail, QWidget* parent) : QWidget(parent) {
    PerfLog::shared().countBody("PaneTitle");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(6);
    const ThemeStyle& style = themeEnvironment(this).style();
    auto* heading = new QLabel(title);
    heading->setObjectName("pane-title");
    heading->setFont(ThemeFonts::font(style, 13, QFont::DemiBold));
    row->addWidget(heading);
    // With an empty detail no second label is made, so a lookup by its object name finds nothing.
    if (!detail.isEmpty()) {
        auto* more = new TokenLabel(detail, ThemeToken::secondaryText, 12);
        more->setObjectName("pane-title-detail");
        row->addWidget(more);
    }
    row->addStretch(1);
}

} // namespace tovak
