/*
 * Stacks a title bar, a divider and one content widget inside a card frame. Tabs, accessory and
 * content are handed in through setters, each of which schedules the widget it replaces for
 * deletion. The card filters events of the bar, for double clicks, and of the content, whose
 * resizes renew its corner mask. The buttons and the double click only call `onMaximize` or
 * `onClose` when these are set; the card does not change its own state then. A separate helper at
 * the end reports mouse presses anywhere within a card.
 */
#include "Tovak/window/views/PaneCard.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/views/PaneControls.h"
#include "Tovak/window/views/PaneFocusTracker.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tovak {

namespace {

// The line between the title bar and the content.
class CardDivider : public QWidget {
public:
    CardDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), themeEnvironment(this).color(ThemeToken::border));
    }
};

} // namespace

// The header surface, its top corners following the card's so the bar never pokes out of it.
class PaneTitleBar : public QWidget {
public:
    PaneTitleBar() { setObjectName("pane-title-bar"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeEnvironment& env = themeEnvironment(this);
        const double radius = surfaceCornerRadius(env, env.style().cardRadius);
        const QRectF r = rect();
        // The clip shape reaches one radius below the bar, so its lower round corners fall outside
        // and just the top ones are cut. With a radius of 10, a bar 38 high is clipped by a shape
        // 48 high.
        p.setClipPath(ThemePainter::roundedRect(r.adjusted(0, 0, 0, radius), radius));
        paintSurfaceFill(p, r, env, TovakSurfaceRole::header, 0);
        paintSurfaceEdge(p, r, env, TovakSurfaceRole::header, 0);
    }
};

PaneCard::PaneCard(TovakPane pane, PaneFocusTracker* tracker, QWidget* parent) : CardFrame(parent), pane_(pane) {
    setObjectName(QString("pane-card-") + QString::fromUtf8(rawText(pane).data()));
    setAccessibleName(qs(paneTitle(pane)));
    stack_ = new QVBoxLayout(this);
    stack_->setSpacing(0);
    stack_->setContentsMargins(0, 0, 0, 0);

    bar_ = new PaneTitleBar;
    bar_->setFixedHeight(38);
    bar_->installEventFilter(this);
    barRow_ = new QHBoxLayout(bar_);
    barRow_->setContentsMargins(8, 0, 6, 0);
    barRow_->setSpacing(2);
    barRow_->addSpacing(6);
    barRow_->addStretch(1);
    maximize_ = new PaneIconButton("arrow.up.left.and.arrow.down.right", "最大化（Ctrl+Shift+Enter，或双击标题栏）");
    maximize_->setObjectName("pane-maximize");
    close_ = new PaneIconButton("xmark", qs("收起" + paneTitle(pane) + "（Ctrl+Alt+W），可从左侧栏恢复"));
    close_->setObjectName("pane-close");
    barRow_->addWidget(maximize_);
    barRow_->addWidget(close_);
    connect(maximize_, &QAbstractButton::clicked, this, [this] {
        if (onMaximize) onMaximize();
    });
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onClose) onClose();
    });
    stack_->addWidget(bar_);
    divider_ = new CardDivider;
    stack_->addWidget(divider_);
    // Holds the bar and divider at the top while there is no content. setContent() removes this
    // stretch by its index, 2, so anything added to the stack before it would break that.
    stack_->addStretch(1);
    if (tracker) tracker->registerPane(pane, this);
}

QWidget* PaneCard::titleBar() const { return bar_; }

// The card takes over the tabs. The previous widget is scheduled for deletion, so pass a new one,
// or null to leave the place empty. Index 0 puts the tabs left of the fixed spacing and the
// stretch.
void PaneCard::setTabs(QWidget* tabs) {
    if (tabs_) tabs_->deleteLater();
    tabs_ = tabs;
    if (tabs) barRow_->insertWidget(0, tabs, 0);
}

void PaneCard::setAccessory(QWidget* accessory) {
    if (accessory_) accessory_->deleteLater();
    accessory_ = accessory;
    // The position is looked up each time because the tabs, when present, shift the indexes in the
    // row.
    if (accessory) barRow_->insertWidget(barRow_->indexOf(maximize_), accessory);
}

// The first call replaces the stretch, later ones the old content. After the content was cleared
// with null there is nothing at index 2; takeAt() then returns null and the new widget is simply
// appended.
void PaneCard::setContent(QWidget* content) {
    if (content_) {
        stack_->removeWidget(content_);
        content_->deleteLater();
    } else if (QLayoutItem* stretch = stack_->takeAt(2)) {
        delete stretch;
    }
    content_ = content;
    if (content) {
        stack_->addWidget(content, 1);
        // A content that paints its own background would square off the card's lower corners.
        content->installEventFilter(this);
        roundContent();
    }
}

// The shape starts one radius above the content, so intersecting it with the content's rectangle
// leaves the upper corners square. For a radius of 10 and a content of 300 by 200 it runs from -10
// to 200 and rounds only the bottom corners. A content without a size yet is skipped; its next
// resize comes back here through the event filter.
void PaneCard::roundContent() {
    if (!content_ || content_->width() <= 0 || content_->height() <= 0) return;
    const ThemeEnvironment& env = themeEnvironment(this);
    const double radius = surfaceCornerRadius(env, env.style().cardRadius);
    const QRectF r(0, -radius, content_->width(), content_->height() + radius);
    const QRegion rounded(ThemePainter::roundedRect(r, radius).toFillPolygon().toPolygon());
    content_->setMask(rounded.intersected(QRegion(content_->rect())));
}

// Only the children are switched; the card itself stays as it is and still paints its frame.
void PaneCard::setInnerShown(bool shown) {
    bar_->setVisible(shown);
    divider_->setVisible(shown);
    if (content_) content_->setVisible(shown);
}

// Records the state and swaps the button's symbol and help text; it does not resize the card.
void PaneCard::setMaximized(bool maximized) {
    maximized_ = maximized;
    maximize_->setSymbol(maximized ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right");
    maximize_->setHelp(maximized ? "还原（Ctrl+Shift+Enter）" : "最大化（Ctrl+Shift+Enter，或双击标题栏）");
}

// A widget already has its new size when its resize event arrives, so the mask can be measured
// here before the event goes on. A left double click on the bar is consumed, whether or not a
// callback is set.
bool PaneCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) roundContent();
    if (watched == bar_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (onMaximize) onMaximize();
        return true;
    }
    return CardFrame::eventFilter(watched, event);
}

void PaneCard::changeEvent(QEvent* event) {
    CardFrame::changeEvent(event);
    // Another theme can round its cards differently.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) roundContent();
}

void PaneCard::paintEvent(QPaintEvent* event) {
    PerfLog::shared().countBody("PaneCard");
    CardFrame::paintEvent(event);
}

namespace {

// The filter sits on the application because a press on a child widget goes to that child and may
// never reach the card. The watch is the card's child and goes with it, and Qt then drops the
// filter.
class PressWatch final : public QObject {
public:
    PressWatch(QWidget* card, std::function<void()> clicked) : QObject(card), card_(card), clicked_(std::move(clicked)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt also delivers a press to the window object, which is no widget; the check skips it
        // and makes the cast valid. A press that a child ignores is offered to its parents in
        // turn, so `clicked_` can run several times for one press and must tolerate that.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == card_ || card_->isAncestorOf(w)) clicked_();
        }
        // The press is only observed and goes on to its widget as usual.
        return false;
    }

private:
    QWidget* card_;
    std::function<void()> clicked_;
};

} // namespace

void trackCardPresses(QWidget* card, std::function<void()> clicked) { new PressWatch(card, std::move(clicked)); }

} // namespace tovak
