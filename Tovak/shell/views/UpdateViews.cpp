/*
 * Shows an updater's state as a toolbar button and a popup panel, and sends the user's clicks back
 * to it. Each refresh() asks a state struct for what to show and copies that into the widgets, so
 * the wording and the choice of buttons are settled outside the views. Button presses call the
 * updater, and its changed() signal brings the result back through refresh(). Whether the popup is
 * open is held by the updater's showPanel flag: the item shows or hides the popup to match, and
 * the popup clears the flag when it hides.
 */
#include "Tovak/shell/views/UpdateViews.h"

#include "Tovak/shell/AppUpdater.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

// The last check's time in the short time style, without a date.
std::string shortTime(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat).toStdString();
}

// An empty state hides the button and leaves its old text in place, which the next non-empty state
// overwrites before anyone sees it.
void applyButton(QPushButton* button, const std::optional<UpdatePanelState::Button>& state) {
    button->setVisible(state.has_value());
    if (!state) return;
    button->setText(qs(state->title));
    button->setEnabled(state->enabled);
    button->setToolTip(qs(state->tooltip));
}

// Hides the popup's owner flag when the popup closes by itself (outside click, Escape).
class PanelPopup final : public QFrame {
public:
    // Qt::Popup makes this a top-level window although it has a parent; the parent still owns and
    // deletes it.
    PanelPopup(AppUpdater& updater, QWidget* parent) : QFrame(parent, Qt::Popup), updater_(&updater) {
        setObjectName("update-popup");
        setFrameShape(QFrame::StyledPanel);
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        // This also runs when UpdateStatusItem::refresh() hides the popup, but by then showPanel
        // is already false and the call sets the same value.
        if (updater_) updater_->setShowPanel(false);
    }

private:
    // The updater may go first when the window outlives it.
    QPointer<AppUpdater> updater_;
};

} // namespace

UpdatePanel::UpdatePanel(AppUpdater& updater, QWidget* parent) : QWidget(parent), updater_(updater) {
    setObjectName("update-panel");
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // The widgets here are made without a parent; adding them to a layout hands them to the panel
    // or to one of its holders, which then deletes them.
    title_ = new TokenLabel({}, ThemeToken::foreground, 13, QFont::DemiBold);
    title_->setObjectName("update-title");
    column->addWidget(title_);
    subtitles_ = new QWidget;
    auto* lines = new QVBoxLayout(subtitles_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    column->addWidget(subtitles_);
    notes_ = new QPlainTextEdit;
    notes_->setObjectName("update-notes");
    notes_->setReadOnly(true);
    notes_->setMaximumHeight(220);
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(notes_);
    afterNotes_ = new QWidget;
    auto* after = new QVBoxLayout(afterNotes_);
    after->setContentsMargins(0, 0, 0, 0);
    after->setSpacing(4);
    column->addWidget(afterNotes_);

    progress_ = new QWidget;
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    spinner_ = new WaitingIndicator;
    setControlSize(spinner_, ControlSize::mini);
    progressRow->addWidget(spinner_);
    progressText_ = new TokenLabel({}, ThemeToken::foreground, 12);
    progressText_->setObjectName("update-progress");
    progressText_->setWordWrap(true);
    progressRow->addWidget(progressText_, 1);
    column->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    page_ = new QPushButton;
    page_->setObjectName("update-page");
    connect(page_, &QPushButton::clicked, this, [this] { updater_.openReleasePage(); });
    buttons->addWidget(page_);
    buttons->addStretch(1);
    check_ = new QPushButton;
    check_->setObjectName("update-check");
    connect(check_, &QPushButton::clicked, this, [this] { updater_.check(false); });
    buttons->addWidget(check_);
    install_ = new QPushButton;
    install_->setObjectName("update-install");
    setProminent(install_);
    connect(install_, &QPushButton::clicked, this, [this] { updater_.install(); });
    buttons->addWidget(install_);
    column->addLayout(buttons);

    connect(&updater_, &AppUpdater::changed, this, &UpdatePanel::refresh);
    // Comes last because refresh() touches nearly every widget made above; it fills the panel
    // without waiting for a first changed().
    refresh();
}

void UpdatePanel::refresh() {
    const UpdatePanelState state = UpdatePanelState::of(updater_, shortTime);
    title_->setText(qs(state.title));
    // The subtitle labels are rebuilt each time, as their number varies. takeAt() only detaches an
    // item from the layout, so the label and the layout item must each be deleted.
    for (QWidget* holder : {subtitles_, afterNotes_}) {
        while (QLayoutItem* item = holder->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    for (size_t i = 0; i < state.subtitles.size(); ++i) {
        auto* label = new TokenLabel(qs(state.subtitles[i]), ThemeToken::secondaryText, 12);
        label->setObjectName("update-subtitle");
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (i == 0 ? subtitles_ : afterNotes_)->layout()->addWidget(label);
    }
    // With three subtitles, the first sits above the notes and the other two below. With one or
    // none the lower holder is empty, and hiding it keeps the column from spending its spacing on
    // it.
    afterNotes_->setVisible(state.subtitles.size() > 1);
    notes_->setVisible(!state.notes.empty());
    // Setting the text resets the scroll position and selection, so unchanged notes are left alone
    // and a changed() does not throw the reader back to the top.
    if (notes_->toPlainText() != qs(state.notes)) notes_->setPlainText(qs(state.notes));
    using Progress = UpdatePanelState::Progress;
    progress_->setVisible(state.progress != Progress::none);
    spinner_->setVisible(state.progress == Progress::spinner);
    progressText_->setText(qs(state.progressText));
    progressText_->setToken(state.progress == Progress::failure ? ThemeToken::removed : ThemeToken::foreground);
    applyButton(page_, state.pageButton);
    applyButton(check_, state.checkButton);
    applyButton(install_, state.installButton);
    // Applies the new labels and visibility to the layout now, so that adjustSize() measures the
    // current content.
    layout()->activate();
    adjustSize();
    // The popup around the panel grows and shrinks with it.
    if (QWidget* holder = parentWidget()) holder->adjustSize();
}

UpdateStatusItem::UpdateStatusItem(AppUpdater& updater, QWidget* parent) : QToolButton(parent), updater_(&updater) {
    setObjectName("update-status-item");
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    popup_ = new PanelPopup(updater, this);
    auto* holder = new QVBoxLayout(popup_);
    holder->setContentsMargins(0, 0, 0, 0);
    panel_ = new UpdatePanel(updater, popup_);
    holder->addWidget(panel_);
    connect(this, &QToolButton::clicked, this, [this] {
        // The click only flips the flag; the popup itself is shown or hidden in refresh().
        if (updater_) updater_->setShowPanel(!updater_->showPanel());
    });
    connect(&updater, &AppUpdater::changed, this, &UpdateStatusItem::refresh);
    refresh();
}

UpdateStatusItem::~UpdateStatusItem() {
    // The popup hides as it goes; that must not come back to this half-destroyed item.
    if (updater_) disconnect(updater_, nullptr, this, nullptr);
}

QSize UpdateStatusItem::sizeHint() const { return {28, 28}; }

void UpdateStatusItem::refresh() {
    if (!updater_) return;
    const UpdateStatusItemState state = UpdateStatusItemState::of(*updater_);
    dot_ = state.dot;
    setToolTip(qs(state.tooltip));
    setAccessibleName(qs(state.accessibilityLabel));
    // Acts only when the flag and the popup disagree, so further changed() signals do not move a
    // popup that is already open.
    if (updater_->showPanel() && !popup_->isVisible()) {
        // Anchored under the button, its left edge at the button's unless that runs off screen.
        popup_->adjustSize();
        // Lines up the right edges first, which needs the popup's final width. With a button 28
        // wide and a popup 340 wide the offset is -312: a button at global x 1000 puts the popup
        // at 688, while one at 200 would give -112, so the left edges are lined up instead and the
        // popup starts at 200.
        QPoint at = mapToGlobal(QPoint(width() - popup_->width(), height() + 4));
        popup_->move(at.x() < 0 ? mapToGlobal(QPoint(0, height() + 4)) : at);
        popup_->show();
    } else if (!updater_->showPanel() && popup_->isVisible()) {
        popup_->hide();
    }
    update();
}

void UpdateStatusItem::paintEvent(QPaintEvent* event) {
    // The base class paints the button's own background and hover state first, so the mark lies on
    // top.
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    // Centred in the button: at 28 × 28 the circle spans 7 to 21 both ways, and the arrow's shaft
    // runs from y 10.5 to 17.5.
    const QRectF mark(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14);
    QPen pen(env.color(ThemeToken::foreground), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark);
    const QPointF c = mark.center();
    p.drawLine(QPointF(c.x(), c.y() - 3.5), QPointF(c.x(), c.y() + 3.5));
    QPainterPath head;
    head.moveTo(c.x() - 3, c.y() + 0.5);
    head.lineTo(c.x(), c.y() + 3.5);
    head.lineTo(c.x() + 3, c.y() + 0.5);
    p.drawPath(head);
    if (dot_) {
        // 6 × 6 over the mark's top-trailing corner, 2 right and 2 up.
        p.setPen(Qt::NoPen);
        p.setBrush(env.color(ThemeToken::accent));
        // At 28 × 28 the dot covers x 19 to 25 and y 3 to 9, which still lies inside the widget
        // and is not clipped.
        p.drawEllipse(QRectF(mark.right() - 4 + 2, mark.top() - 2 - 2, 6, 6));
    }
}

} // namespace tovak
