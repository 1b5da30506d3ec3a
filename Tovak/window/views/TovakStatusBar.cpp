/*
 * Lays out a one-row status bar whose widgets are all created in the constructor and afterwards
 * only refilled, shown or hidden. A change to an observed model property runs refresh, which
 * computes a new StatusBarState and writes it to the widgets, so no widget tracks the model for
 * the bar by itself. The idle mark paints straight from that shared state. Clicks go out through
 * the window peers, and the bar paints its own surface and divider behind the row.
 */
#include "Tovak/window/views/TovakStatusBar.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/ContentLabel.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/CompanionStatusItem.h"
#include "Tovak/window/views/PaneCardFactory.h"
#include "Tovak/window/views/TokenLabel.h"
#include "Tovak/window/views/WindowSymbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace tovak {

namespace {

// The activity row's 14-point mark when idle: the status square, or the symbol.
class IdleMark : public QWidget {
public:
    // Keeps a reference to the bar's state_, not a copy: refresh overwrites that object in place
    // and then asks the mark to repaint.
    explicit IdleMark(const StatusBarState& state) : state_(state) {
        setObjectName("status-idle-mark");
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ThemeEnvironment& env = themeEnvironment(this);
        const bool ready = state_.indicator == StatusBarState::Indicator::ready;
        // Both shapes are centred in the 14 points: the square has 3 on each side of its 8, the
        // symbol 1 on each side of its 12. Any indicator other than ready takes the tertiary
        // square or the folder.
        if (env.style().solidMarks) {
            p.fillRect(QRectF(3, 3, 8, 8), env.color(ready ? ThemeToken::added : ThemeToken::tertiaryText));
            return;
        }
        WindowSymbols::paint(p, ready ? "checkmark.circle" : "folder", QRectF(1, 1, 12, 12),
                             env.color(ThemeToken::secondaryText));
    }

private:
    const StatusBarState& state_;
};

// A flat text button of the bar: no frame, the bar's font, pointing hand and press dimming.
QPushButton* flatButton(const char* name) {
    // Created without a parent; adding it to a row hands it to the widget that owns the layout.
    auto* b = new QPushButton;
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { border: none; padding: 0 2px; background: transparent; }");
    return b;
}

// Starts with empty text, which refresh fills in; the size of 10 matches the font refresh gives
// the buttons.
TokenLabel* barLabel(const char* name, ThemeToken token = ThemeToken::secondaryText) {
    auto* l = new TokenLabel({}, token, 10);
    l->setObjectName(name);
    return l;
}

// The activity text cross-fades; the counts roll up as they change.
ContentLabel* changingLabel(const char* name, ContentTransition transition, ThemeToken token = ThemeToken::secondaryText) {
    auto* l = new ContentLabel(transition, token, 10);
    l->setObjectName(name);
    return l;
}

} // namespace

TovakStatusBar::TovakStatusBar(TovakModel& model, WindowPeers& peers, PaneCardFactory* parts, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers) {
    setObjectName("status-bar");
    setFixedHeight(30);  // the divider line and the 29-point row
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 1, 12, 0);
    row->setSpacing(8);
    // The factory may be absent and may also return no item, so update_ can stay null and is
    // checked before each use.
    if (parts) update_ = parts->makeUpdateItem(model_);
    if (update_) row->addWidget(update_);

    companion_ = new CompanionStatusItem(model_, peers_);
    row->addWidget(companion_);
    // The companion item and this activity group are both built, and refresh shows exactly one of
    // them according to the theme style, so a theme change needs no rebuilding.
    activity_ = new QWidget;
    activity_->setObjectName("status-activity");
    auto* activityRow = new QHBoxLayout(activity_);
    activityRow->setContentsMargins(0, 0, 0, 0);
    activityRow->setSpacing(6);
    // The 14-point indicator: the waiting spinner and the idle mark share it and cross-fade with
    // the disclosure spring as busy changes (a short fade under reduce motion).
    auto* indicator = new QWidget;
    indicator->setObjectName("status-indicator");
    indicator->setFixedSize(14, 14);
    waiting_ = new WaitingIndicator;
    waiting_->setParent(indicator);
    waiting_->setObjectName("status-waiting");
    setControlSize(waiting_, ControlSize::mini);
    // Centres the spinner vertically by its own height: a height of 10 puts it at y 2, and a
    // height of 16 at y -1, reaching 1 point past both edges.
    waiting_->setGeometry(0, (14 - waiting_->sizeHint().height()) / 2, 14, waiting_->sizeHint().height());
    mark_ = new IdleMark(state_);
    mark_->setParent(indicator);
    mark_->move(0, 0);
    waitingFade_ = FadePresence::fading(waiting_, Motion::disclose());
    markFade_ = FadePresence::fading(mark_, Motion::disclose());
    activityText_ = changingLabel("status-activity-text", ContentTransition::opacity());
    activityRow->addWidget(indicator);
    activityRow->addWidget(activityText_);
    row->addWidget(activity_);

    notice_ = barLabel("status-notice");
    row->addWidget(notice_);
    // The stretch takes the spare width, keeping the activity and notice at the left and the
    // repository group and folder at the right.
    row->addStretch(1);

    repository_ = new QWidget;
    repository_->setObjectName("status-repository");
    auto* repo = new QHBoxLayout(repository_);
    repo->setContentsMargins(0, 0, 0, 0);
    repo->setSpacing(10);
    unstaged_ = changingLabel("status-unstaged", ContentTransition::numericText());
    staged_ = changingLabel("status-staged", ContentTransition::numericText());
    unpushed_ = changingLabel("status-unpushed", ContentTransition::numericText(), ThemeToken::modified);
    inReview_ = changingLabel("status-in-review", ContentTransition::numericText());
    inReview_->setToolTip(inReviewHelp);
    pull_ = flatButton("status-pull");
    setPressable(pull_, PressKind::control);
    connect(pull_, &QPushButton::clicked, this, [this] { peers_.openPull(); });
    operation_ = barLabel("status-operation", ThemeToken::modified);
    // The order of this list is the order in the row from left to right.
    for (QWidget* w : std::initializer_list<QWidget*>{unstaged_, staged_, unpushed_, inReview_, pull_, operation_})
        repo->addWidget(w);
    row->addWidget(repository_);

    folder_ = flatButton("status-folder");
    setPressable(folder_, PressKind::control);
    connect(folder_, &QPushButton::clicked, this, [this] {
        // The URL is read at the moment of the click, and nothing happens when no repository is
        // set.
        if (const auto& url = model_.project.repositoryURL.get()) peers_.revealInFileManager(*url);
    });
    row->addWidget(folder_);

    new ModelObserver(model_,
                      {PropertyId::theme, PropertyId::busy, PropertyId::projectReadStatus, PropertyId::hasSnapshot,
                       PropertyId::preferencesStatus, PropertyId::snapshot, PropertyId::inReviewCount,
                       PropertyId::repositoryURL},
                      [this] { refresh(); }, this);
    // Fills the widgets once by hand, since the observer only answers later changes.
    refresh();
}

void TovakStatusBar::refresh() {
    PerfLog::shared().countBody("TovakStatusBar");
    // Must come before everything below, which reads state_, and before the mark is asked to
    // repaint from it.
    state_ = StatusBarState::of(model_);
    const ThemeStyle& style = model_.settings.theme->resolvedDefinition().style;
    if (update_) update_->setVisible(peers_.canUpdate());
    companion_->setVisible(style.companion);
    activity_->setVisible(!style.companion);
    // The two conditions are opposites, so as one of the pair fades in the other fades out, and
    // they never both stay shown.
    waitingFade_->setShown(state_.indicator == StatusBarState::Indicator::waiting);
    markFade_->setShown(state_.indicator != StatusBarState::Indicator::waiting);
    mark_->update();
    activityText_->setText(qs(state_.activityText));
    notice_->setVisible(state_.notice.has_value());
    // Without a notice the label keeps its old text, colour and tooltip, which do not matter while
    // it is hidden.
    if (state_.notice) {
        notice_->setText(qs(*state_.notice));
        notice_->setToken(state_.noticeFailed ? ThemeToken::modified : ThemeToken::secondaryText);
        notice_->setToolTip(qs(state_.noticeHelp));
    }
    // Hiding the group hides all its counts and the pull button, whatever their own visibility is
    // set to below.
    repository_->setVisible(state_.repository);
    // Texts before visibility: a count that appears shows at once, one that changes rolls.
    unstaged_->setText(qs(state_.unstagedText()));
    // A count of zero takes no room: 3 unstaged and 0 staged files leave only the unstaged label
    // of the two.
    unstaged_->setVisible(state_.unstaged > 0);
    staged_->setText(qs(state_.stagedText()));
    staged_->setVisible(state_.staged > 0);
    unpushed_->setText(qs(state_.unpushedText()));
    unpushed_->setVisible(state_.unpushed >= 1);
    inReview_->setText(qs(state_.inReviewText()));
    inReview_->setVisible(state_.inReview >= 1);
    pull_->setVisible(state_.behind >= 1);
    pull_->setText(qs(state_.behindText()));
    pull_->setToolTip(qs(state_.behindHelp()));
    // While the project is busy the button stays in place but takes no clicks, so being behind by
    // 2 remains visible.
    pull_->setEnabled(!state_.busy);
    operation_->setVisible(state_.operation.has_value());
    if (state_.operation) operation_->setText(qs(*state_.operation));
    folder_->setVisible(state_.folderName.has_value());
    if (state_.folderName) {
        folder_->setText(qs(*state_.folderName));
        // The icon is made with the colour of this moment, so it has to be made again after a
        // theme change; theme is among the observed properties for that reason too.
        folder_->setIcon(ThemeIcons::icon("folder", themeEnvironment(this).color(ThemeToken::secondaryText), 12));
        folder_->setToolTip(qs(state_.folderHelp));
    }
    const QFont font = ThemeFonts::font(style, 10);
    const ThemeEnvironment& env = themeEnvironment(this);
    // These are plain push buttons that know nothing of theme tokens, unlike TokenLabel, which
    // looks up its own colour. Their font and text colour therefore have to be set again on each
    // refresh.
    for (QWidget* w : std::initializer_list<QWidget*>{pull_, folder_}) {
        w->setFont(font);
        QPalette pal = w->palette();
        pal.setColor(QPalette::ButtonText, env.color(ThemeToken::secondaryText));
        w->setPalette(pal);
    }
    // The instrument themes draw the counts in the monospaced design.
    const QFont counts = style.instrument ? ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced)
                                          : ThemeFonts::font(style, 10);
    // The activity text and the notice are left out, so they do not take the monospaced font.
    for (QWidget* w : std::initializer_list<QWidget*>{unstaged_, staged_, unpushed_, inReview_, operation_})
        w->setFont(counts);
}

// The surface starts at y 1 and leaves the first point to the divider, matching the row's top
// margin of 1: of the 30 points, 29 are surface. The divider is drawn last and spans the full
// width.
void TovakStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeEnvironment& env = themeEnvironment(this);
    const QRectF bar(0, 1, width(), height() - 1);
    paintSurfaceFill(p, bar, env, TovakSurfaceRole::status, 0);
    paintSurfaceEdge(p, bar, env, TovakSurfaceRole::status, 0);
    p.fillRect(QRectF(0, 0, width(), 1), env.color(ThemeToken::border));
}

} // namespace tovak
