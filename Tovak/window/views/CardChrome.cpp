/*
 * Builds a plain card from a title row above a body, and reports mouse presses inside a card. The
 * two title buttons live as long as the card, while the tabs, accessory and content are slots
 * whose old widget is deleted when another takes its place. Owners set the button actions
 * separately, and until then a click does nothing. Press tracking is independent of the frame and
 * works on any widget through an application-wide event filter.
 */
#include "Tovak/window/views/CardChrome.h"

#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

SimpleCardChrome::SimpleCardChrome(QWidget* parent) : CardChrome(parent) {
    ensureWindowIcons();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame_ = new CardFrame;
    outer->addWidget(frame_);
    body_ = new QVBoxLayout(frame_);
    body_->setContentsMargins(10, 8, 10, 10);
    body_->setSpacing(6);
    titleRow_ = new QHBoxLayout;
    titleRow_->setSpacing(6);
    titleRow_->addStretch(1);  // the tabs go before it, the accessory after it
    maximize_ = new QToolButton;
    maximize_->setObjectName("pane-maximize");
    maximize_->setAutoRaise(true);
    setThemedIcon(maximize_, "arrow.up.left.and.arrow.down.right", ThemeToken::secondaryText, 14);
    maximize_->setToolTip(QString::fromUtf8("最大化"));
    close_ = new QToolButton;
    close_->setObjectName("pane-close");
    close_->setAutoRaise(true);
    setThemedIcon(close_, "xmark", ThemeToken::secondaryText, 14);
    close_->setToolTip(QString::fromUtf8("关闭"));
    titleRow_->addWidget(maximize_);
    titleRow_->addWidget(close_);
    body_->addLayout(titleRow_);
    // Connected once; the action is looked up at the click, so setActions may replace it at any
    // time. The check matters because calling an empty std::function throws.
    connect(maximize_, &QToolButton::clicked, this, [this] {
        if (onMaximize_) onMaximize_();
    });
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
}

void SimpleCardChrome::setPane(TovakPane pane) { setObjectName(QString::fromUtf8(rawText(pane).data()) + "-card"); }
void SimpleCardChrome::setFocusedState(bool focused) { frame_->setFocused(focused); }

void SimpleCardChrome::setMaximizedState(bool maximized) {
    maximized_ = maximized;
    maximize_->setToolTip(QString::fromUtf8(maximized ? "还原" : "最大化"));
}

void SimpleCardChrome::setActions(std::function<void()> onMaximize, std::function<void()> onClose) {
    onMaximize_ = std::move(onMaximize);
    onClose_ = std::move(onClose);
}

// Takes the slot by reference so that the member itself changes; a null widget leaves it empty.
// The widget passed must not be the one already in the slot, because that one is scheduled for
// deletion.
void SimpleCardChrome::replace(QWidget*& slot, QWidget* widget, QHBoxLayout* row, int index) {
    if (slot) {
        row->removeWidget(slot);
        // Out of the layout the old widget would still be a visible child until the event loop
        // deletes it. The delayed deletion lets it be replaced from within its own signal handler.
        slot->hide();
        slot->deleteLater();
    }
    slot = widget;
    if (widget) row->insertWidget(index, widget);
}

// Index 0 keeps the tabs left of the stretch, whatever else the row holds.
void SimpleCardChrome::setTabs(QWidget* tabs) { replace(tabs_, tabs, titleRow_, 0); }

void SimpleCardChrome::setAccessory(QWidget* accessory) {
    // After the stretch, before the two frame buttons.
    replace(accessory_, accessory, titleRow_, titleRow_->count() - 2);
}

void SimpleCardChrome::setContent(QWidget* content) {
    if (content_) {
        body_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    // With stretch 1 against the title row's 0, the content takes the height that is left.
    if (content) body_->addWidget(content, 1);
}

namespace {

// Filters the events of the whole application, because a press on a child goes to that child and
// not to the card. Being a child of the card, it is destroyed with it, and Qt then drops the
// filter.
class PressWatch final : public QObject {
public:
    PressWatch(QWidget* card, std::function<void()> clicked) : QObject(card), card_(card), clicked_(std::move(clicked)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Windows that are not widgets receive presses as well; the type check leaves them out and
        // makes the cast below valid.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // One press can get here more than once, since Qt offers a press that a child ignores
            // to its parent next, so clicked has to bear repeats.
            if (w == card_ || card_->isAncestorOf(w)) clicked_();
        }
        // Returning false lets the press go on to its widget.
        return false;
    }

private:
    QWidget* card_;
    std::function<void()> clicked_;
};

} // namespace

void trackCardPresses(QWidget* card, std::function<void()> clicked) { new PressWatch(card, std::move(clicked)); }

CardChromeFactory simpleCardChrome() {
    return [](QWidget* parent) -> CardChrome* { return new SimpleCardChrome(parent); };
}

} // namespace tovak
