/*
 * Shows one BranchMenuPlan as a toolbar button. A model change leads to refresh, which computes a
 * new plan and passes it to the button's properties and menu; sizeHint and paintEvent then read
 * only the stored plan, so size, picture and menu items agree until the next refresh.
 */
#include "Tovak/window/views/BranchMenuButton.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace tovak {

namespace {
constexpr int kIcon = 14;
constexpr int kSpacing = 6;
constexpr int kPadding = 8;
} // namespace

BranchMenuButton::BranchMenuButton(WindowPeers& peers, QWidget* parent) : QToolButton(parent), peers_(peers) {
    setObjectName("branch-menu");
    ensureWindowIcons();
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    // Has to be set before the first refresh, which fills the menu through menu(). The same QMenu
    // is then refilled each time.
    setMenu(new QMenu(this));
    observer_ = new ModelObserver(peers.model(),
                                  {PropertyId::snapshot, PropertyId::inReviewCount, PropertyId::busy, PropertyId::theme,
                                   PropertyId::worktrees, PropertyId::editorWorkspace, PropertyId::repositoryURL},
                                  [this] { refresh(); }, this);
    refresh();
}

void BranchMenuButton::refresh() {
    PerfLog::shared().countBody("BranchMenu");
    plan_ = BranchMenuPlan::make(peers_);
    setVisible(plan_.shown);
    setEnabled(plan_.enabled);
    setToolTip(QString::fromStdString(plan_.help));
    setAccessibleName(QString::fromStdString(plan_.label()));
    // The style never draws this text: paintEvent clears it from the option and draws coloured
    // runs instead.
    setText(QString::fromStdString(plan_.label()));
    fillMenu(menu(), plan_.entries);
    // The label's width may have changed, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

QSize BranchMenuButton::sizeHint() const {
    const QFontMetrics m(font());
    const int text = m.horizontalAdvance(QString::fromStdString(plan_.label()));
    // The last 14 hold a gap of 6 and the chevron of 8. With text 100 wide the button is 150: the
    // text runs from 28 to 128, and the chevron starts at 150 - 8 - 8 = 134.
    return {kPadding * 2 + kIcon + kSpacing + text + 14, std::max(26, m.height() + 10)};
}

void BranchMenuButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Text, icon and menu mark are taken out so that the style draws just the button's background
    // and state; otherwise they would appear twice, under the ones painted below.
    option.text.clear();
    option.icon = QIcon();
    option.features &= ~QStyleOptionToolButton::HasMenu;
    p.drawComplexControl(QStyle::CC_ToolButton, option);

    const ThemeEnvironment& env = themeEnvironment(this);
    const QColor fg = env.color(isEnabled() ? ThemeToken::foreground : ThemeToken::tertiaryText);
    const QRect r = rect();
    double x = kPadding;
    ThemeIcons::paint(p, "arrow.triangle.branch", QRectF(x, (r.height() - kIcon) / 2.0, kIcon, kIcon), fg);
    x += kIcon + kSpacing;
    const QFontMetrics m(font());
    // Centres the line's ascent plus descent: at height 26, ascent 12 and descent 4 the baseline
    // is 17, and the text spans 5 to 21.
    const int baseline = (r.height() + m.ascent() - m.descent()) / 2;
    // Each run starts where the last one ended, and an empty one takes no room. Text added here
    // has to be part of plan_.label() as well, because sizeHint measures that.
    auto run = [&](const std::string& text, const QColor& color) {
        if (text.empty()) return;
        const QString t = QString::fromStdString(text);
        p.setPen(color);
        p.drawText(QPointF(x, baseline), t);
        x += m.horizontalAdvance(t);
    };
    run(plan_.branch, fg);
    run(plan_.unpushedRun, env.color(ThemeToken::modified));
    run(plan_.inReviewRun, env.color(ThemeToken::secondaryText));
    // The menu's chevron.
    ThemeIcons::paint(p, "chevron.down", QRectF(r.width() - kPadding - 8, (r.height() - 8) / 2.0, 8, 8),
                      env.color(ThemeToken::secondaryText));
}

} // namespace tovak
