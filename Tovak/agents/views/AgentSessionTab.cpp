/*
 * Paints one session's tab by hand and leaves closing to a real tool button inside it. refresh()
 * brings the button, tooltip, accessible name and size up to date, while paintEvent() reads status
 * and title from the session each time it draws. The session is held weakly, so once it is gone
 * the tab has an empty title and paints nothing.
 */
#include "Tovak/agents/views/AgentSessionTab.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace tovak {

namespace {
constexpr double maxTitleWidth = 160;
QFont titleFont() { return ThemeFonts::systemFont(11); }
} // namespace

AgentSessionTab::AgentSessionTab(ACPAgentSession* session, bool selected, bool showsAgent, std::function<void()> select,
                                 std::function<void()> close, QWidget* parent)
    : QWidget(parent), session_(session), selected_(selected), showsAgent_(showsAgent), select_(std::move(select)) {
    setObjectName("agent-session-tab");
    // Fixed in both directions, so sizeHint() alone decides the tab's size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title());
    close_ = new QToolButton(this);
    close_->setObjectName("agent-tab-close");
    close_->setAccessibleName("关掉标签");
    close_->setText("✕");
    close_->setAutoRaise(true);
    close_->setFixedSize(16, 16);
    connect(close_, &QToolButton::clicked, this, [close = std::move(close)] { close(); });
    refresh();
}

QString AgentSessionTab::title() const {
    if (!session_) return {};
    std::string text = session_->displayTitle();
    if (showsAgent_) text = agentDisplayName(session_->agent) + " · " + text;
    return QString::fromStdString(text);
}

void AgentSessionTab::refresh() {
    if (!session_) return;
    bool busy = session_->isBusy();
    close_->setEnabled(!busy);
    close_->setToolTip(busy ? "正在工作，等它做完或先停止再关" : "关掉这个标签（会话还在「会话」列表里）");
    setToolTip(QString::fromStdString(agentDisplayName(session_->agent) + " · " + session_->displayTitle() +
                                      session_->tabStatusSuffix()));
    setAccessibleName(title());
    // The title may have changed its length, so the layout must ask sizeHint() again; update()
    // alone would only repaint at the old size.
    updateGeometry();
    update();
}

QSize AgentSessionTab::sizeHint() const {
    // From left to right: inset 8, mark 10, gap 5, title, gap 5, close button 16, inset 8. That is
    // 52 around the title, so a title width of 100 gives a tab of 152, and the cap of 160 gives
    // 212.
    double width = std::min(maxTitleWidth, ThemePainter::labelWidth(title(), titleFont()) + 2);
    return QSize(int(8 + 10 + 5 + width + 5 + 16 + 8), 26);
}

void AgentSessionTab::paintEvent(QPaintEvent*) {
    if (!session_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    QRectF r = rect();
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(env.color(ThemeToken::foreground, 0.08));
        p.drawPath(ThemePainter::roundedRect(r, 6));
    }
    // The mark is 7 wide and centred in its slot of 10, hence the 1.5.
    QRectF mark(8 + 1.5, r.center().y() - 3.5, 7, 7);
    p.setPen(Qt::NoPen);
    // The first match wins: a busy session that awaits permission gets the permission colour, and
    // the arc below is skipped for it.
    if (session_->awaitingPermission()) p.setBrush(env.color(ThemeToken::modified));
    else if (session_->isBusy()) p.setBrush(env.color(ThemeToken::accent, 0.5));
    else if (session_->state().kind == ACPAgentSession::State::Case::failed) p.setBrush(env.color(ThemeToken::removed));
    else if (session_->unseen()) p.setBrush(env.color(ThemeToken::accent));
    else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(env.color(ThemeToken::secondaryText), 1));
        // Half the pen's width on each side keeps the outline inside the same 7 by 7 box as the
        // filled marks.
        mark.adjust(0.5, 0.5, -0.5, -0.5);
    }
    if (session_->isBusy() && !session_->awaitingPermission()) {
        // A small spinner stand-in: an open arc.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(env.color(ThemeToken::accent), 1.5));
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: starting at
        // the top and running 270 degrees leaves the upper right quarter open.
        p.drawArc(mark, 90 * 16, 270 * 16);
    } else {
        p.drawEllipse(mark);
    }
    // Takes off the same 52 as sizeHint() adds, so both sums must change together.
    double width = std::min(maxTitleWidth, double(r.width()) - 8 - 10 - 5 - 5 - 16 - 8);
    ThemePainter::drawLabel(p, QRectF(8 + 10 + 5, 0, width, r.height()), title(), titleFont(),
                            env.color(ThemeToken::foreground), Qt::AlignLeft | Qt::AlignVCenter);
    close_->move(int(r.width()) - 8 - 16, int(r.center().y()) - 8);
}

void AgentSessionTab::mouseReleaseEvent(QMouseEvent* event) {
    // The release must still be inside, so dragging off the tab cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && select_) select_();
}

} // namespace tovak
