/*
 * Paints the stash and review rows by hand and keeps their contents in step with the model. A base
 * button turns pointer movement into an eased value that both paint methods mix into their
 * colours. The stash row is pushed a count and then loads a date in the background, with a request
 * number deciding which answer counts. The review row pulls its state from the model whenever an
 * observed property changes, then repositions its progress bar, whose left edge limits the text.
 */
#include "Tovak/changes/views/EntryRows.h"

#include "Tovak/changes/EntryRowTexts.h"
#include "Tovak/changes/views/QuietButton.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/review/ReviewPage.h"
#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/theme/views/TabularDigits.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeProgressBar.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <chrono>

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace; this
// wrapper sits at file level for that reason.
static void initChangesIcons() { Q_INIT_RESOURCE(changes_icons); }

namespace tovak {

void ensureChangesIcons() {
    // The static's initialiser runs on the first call only, so paint code can call this freely.
    static const bool done = (initChangesIcons(), true);
    (void)done;
}

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

// A symbol of the theme's icon set; names the set lacks are left out rather than drawn wrong.
void paintSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
    // Both icon sets are registered before the lookup, so the first paint already finds their
    // names.
    ensureChangesIcons();
    ensureWindowIcons();
    if (ThemeIcons::has(name)) ThemeIcons::paint(p, name, box, color);
}

// The time comes from the model's clock as seconds since the epoch, fractions kept, so stash ages
// follow that clock and not a separate system call.
double nowSeconds(const TovakModel& model) {
    return std::chrono::duration<double>(model.clock().wallNow().time_since_epoch()).count();
}
} // namespace

EntryRowButton::EntryRowButton(QWidget* parent)
    : QAbstractButton(parent), hoverAnim_(MotionAnimation::fading(this, Motion::hover(), [this](const QVariant& v) {
          hover_ = v.toDouble();
          update();
      })) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPressable(this, PressKind::row);
    hoverAnim_->jumpTo(0.0);
}

void EntryRowButton::setHovering(bool on) {
    hovering_ = on;
    hoverAnim_->animateTo(on ? 1.0 : 0.0);
    update();
}

void EntryRowButton::enterEvent(QEnterEvent*) { setHovering(true); }
void EntryRowButton::leaveEvent(QEvent*) { setHovering(false); }

// ----- stash row -----

StashEntryRow::StashEntryRow(TovakModel& model, QWidget* parent)
    : EntryRowButton(parent), model_(model), digits_(new MotionContent(this, ContentTransition::numericText())) {
    setObjectName("changes.stashes");
    setToolTip(QString::fromUtf8("查看、拿回或删除暂放的改动"));
}

void StashEntryRow::setCount(std::int64_t count) {
    // The count starts at -1, so even a first count of 0 passes this check and triggers a load.
    // Repeating a count neither rolls the digits nor reads the stashes again.
    if (count == count_) return;
    count_ = count;
    digits_->setContent(QString::number(count));
    updateGeometry();
    update();
    load();
}

void StashEntryRow::load() {
    // The number goes up even when there is no repository, which also invalidates a load still
    // running. For example, if load 1 is running when load 2 starts, answer 1 finds `request_` at
    // 2 and is dropped, whichever finishes first.
    const std::uint64_t request = ++request_;
    auto repository = model_.project.repository;
    if (!repository) {
        oldest_.reset();
        loading_ = false;
        update();
        return;
    }
    // The date shown stays until the new load answers; only the newest load writes it.
    loading_ = true;
    // The row can be destroyed before the answer arrives, so the continuation checks this pointer
    // before touching a member. The job itself captures only the repository, not the row.
    QPointer<StashEntryRow> self(this);
    model_.runner()
        .run(this, TaskHandle(), [repository](std::stop_token) { return repository->stashes(); })
        .then([self, request](const Outcome<std::vector<StashEntry>>& outcome) {
            if (!self || self->request_ != request) return;
            self->loading_ = false;
            // The last entry is taken as the oldest, which relies on the list running from newest
            // to oldest. A failed or empty answer clears the date, so no hint is based on an
            // outdated one.
            if (outcome.ok() && !outcome.get().empty()) self->oldest_ = outcome.get().back().date;
            else self->oldest_.reset();
            self->update();
        });
}

// Computed on each call, so the hint can change with time alone, at the next paint, without a new
// count.
std::optional<std::string> StashEntryRow::hint() const { return entryrows::stashHint(count_, oldest_, nowSeconds(model_)); }

QSize StashEntryRow::sizeHint() const {
    const QFontMetricsF fm(ThemeFonts::font(themeEnvironment(this).style(), 10));
    // The taller of text and 12-pixel icon, plus 12 for padding: a text height of 13.4 gives 25.4,
    // rounded up to 26.
    return QSize(200, int(std::ceil(std::max(fm.height(), 12.0) + 12)));
}

void StashEntryRow::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // Applied before anything is drawn, so what it does to the painter covers the whole row.
    applyPressable(p, this, r);
    const double h = hoverAmount();
    // The background strength runs from 0.5 at rest to 1.0 under the pointer, so the row stays
    // visible as a button without hover.
    ThemePainter::paintThemedBackground(p, r, env, env.color(ThemeToken::hover, 0.5 + 0.5 * h), ThemeCorner::control);
    const QColor ink = mixColor(env.color(ThemeToken::secondaryText), env.color(ThemeToken::foreground), h);
    const QFont font = ThemeFonts::font(env.style(), 10);
    const QFontMetricsF fm(font);
    double x = r.left() + 10;
    const double cy = r.center().y();
    paintSymbol(p, "tray.full", QRectF(x, cy - 6, 12, 12), ink);
    x += 12 + 7;
    const QString title = QString::fromUtf8("暂放的改动");
    ThemePainter::drawLabel(p, QRectF(x, r.top(), fm.horizontalAdvance(title) + 1, r.height()), title, font, ink, Qt::AlignLeft | Qt::AlignVCenter);
    x += fm.horizontalAdvance(title) + 7;
    // Before the first count arrives `count_` is -1; the clamp then reserves the width of "0" and
    // not of a minus sign.
    const double dw = TabularDigits::width(QString::number(std::max<std::int64_t>(count_, 0)), font) + 2;
    TabularDigits::paint(p, *digits_, QRectF(x, r.top(), dw, r.height()), font, ink);
    x += dw + 7;
    // The arrow's place is fixed from the right edge and the hint gets what remains. At width 200
    // the arrow starts at 181 and the hint must end by 177; on a narrow row its width stops at 0
    // and can't go negative.
    const double chevronLeft = r.right() - 10 - 9;
    if (auto text = hint()) {
        ThemePainter::drawLabel(p, QRectF(x, r.top(), std::max(0.0, chevronLeft - 4 - x), r.height()), qs(*text), font,
                                env.color(ThemeToken::modified), Qt::AlignLeft | Qt::AlignVCenter);
    }
    paintSymbol(p, "chevron.right", QRectF(chevronLeft, cy - 4.5, 9, 9), env.color(ThemeToken::tertiaryText));
}

// ----- review row -----

ReviewEntryRow::ReviewEntryRow(TovakModel& model, QWidget* parent)
    : EntryRowButton(parent), model_(model),
      tintAnim_(MotionAnimation::fading(this, Motion::disclose(), [this](const QVariant& v) {
          tint_ = v.toDouble();
          update();
      })),
      icon_(new MotionContent(this, ContentTransition::symbolReplace())),
      text_(new MotionContent(this, ContentTransition::numericText())), bar_(new ThemeProgressBar(36, this)) {
    setObjectName("changes.review");
    setToolTip(QString::fromUtf8(helpText));
    tintAnim_->jumpTo(0.0);
    // A click switches the content first and then moves focus to the editor pane.
    connect(this, &QAbstractButton::clicked, this, [this] {
        model_.showContent(TovakContent::allChanges);
        model_.focusPane(TovakPane::editor);
    });
    new ModelObserver(model, {PropertyId::snapshot, PropertyId::allChanges, PropertyId::allChangesRevision,
                              PropertyId::reviewLedgerRevision, PropertyId::openingBanner, PropertyId::theme},
                      [this] { refresh(); }, this);
    refresh();
}

void ReviewEntryRow::refresh() {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    // Without a snapshot the file count is 0, so the row can be built before a project has been
    // read.
    const std::int64_t files = snapshot ? std::int64_t(snapshot->files.size()) : 0;
    const ReviewTally tally = review::reviewTally(model_);
    const OptionalText& banner = model_.review.openingBanner;
    symbol_ = entryrows::reviewDone(tally) ? "checkmark.circle" : "checklist";
    // A banner replaces the summary text entirely; the icon still follows the tally.
    detail_ = banner ? qs(*banner) : qs(entryrows::reviewSummary(files, tally));
    // Only a banner appearing or leaving starts the tint. The other observed properties also lead
    // here and must not restart it.
    if (banner_ != banner.has_value()) {
        banner_ = banner.has_value();
        tintAnim_->animateTo(banner_ ? 1.0 : 0.0);
    }
    icon_->setContent(symbol_);
    text_->setContent(detail_);
    // With no hunks there is no progress to show, and hiding the bar gives its space to the text
    // in paintEvent.
    bar_->setVisible(tally.hunks >= 1);
    bar_->setFraction(entryrows::reviewFraction(tally));
    placeBar();
    update();
}

QSize ReviewEntryRow::sizeHint() const {
    const ThemeStyle& style = themeEnvironment(this).style();
    // Title line, a 1-pixel gap and detail line, with 14 for padding. paintEvent stacks the same
    // fonts and gap, so a change to either belongs in both.
    const double lines = QFontMetricsF(ThemeFonts::font(style, 12.5, QFont::DemiBold)).height() + 1 +
                         QFontMetricsF(ThemeFonts::font(style, 10)).height();
    return QSize(220, int(std::ceil(lines + 14)));
}

void ReviewEntryRow::resizeEvent(QResizeEvent*) { placeBar(); }

void ReviewEntryRow::placeBar() {
    const QSize s = bar_->sizeHint();
    // Counted from the right: 10 margin, 10 arrow, 8 gap, then the bar. In a row 220 wide, a bar
    // 36 wide starts at 156 and ends at 192, 8 before the arrow at 200.
    bar_->setGeometry(width() - 10 - 10 - 8 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void ReviewEntryRow::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    applyPressable(p, this, r);
    const double radius = env.style().controlRadius;
    // Plain: the hover colour, brighter under the pointer, and the border; banner: accent tints.
    const QColor plainFill = env.color(ThemeToken::hover, 0.55 + 0.45 * hoverAmount());
    // `tint_` moves fill and border together between the plain and accent looks, so hover
    // brightening fades out as the banner look takes over.
    const QColor fill = mixColor(plainFill, env.color(ThemeToken::accent, 0.1), tint_);
    const QColor border = mixColor(env.color(ThemeToken::border), env.color(ThemeToken::accent, 0.45), tint_);
    p.fillPath(ThemePainter::roundedRect(r, radius), fill);
    ThemePainter::strokeInside(p, r, radius, border, 1);

    const double cy = r.center().y();
    double x = r.left() + 10;
    // The icon colour follows the flag and switches at once, unlike the eased fill and border.
    const QColor iconColor = banner_ ? env.color(ThemeToken::accent) : env.color(ThemeToken::secondaryText);
    icon_->paint(p, QRectF(x, cy - 7, 14, 14), [&](QPainter& q, const QRectF& box, const QVariant& v) {
        paintSymbol(q, v.toString(), box, iconColor);
    });
    x += 14 + 8;
    const double chevronLeft = r.right() - 10 - 10;
    // Text ends 8 pixels before whatever comes next, the bar if shown, else the arrow.
    const double right = bar_->isVisible() ? bar_->geometry().left() - 8 : chevronLeft - 8;
    const QFont titleFont = ThemeFonts::font(env.style(), 12.5, QFont::DemiBold);
    const QFont detailFont = ThemeFonts::font(env.style(), 10);
    const double th = QFontMetricsF(titleFont).height(), dh = QFontMetricsF(detailFont).height();
    // Centres both lines as one block: heights 17 and 13 with the gap make 31, so in a row 45 high
    // the title starts at 7.
    const double top = cy - (th + 1 + dh) / 2;
    ThemePainter::drawLabel(p, QRectF(x, top, right - x, th), QString::fromUtf8("逐个验收"), titleFont,
                            env.color(ThemeToken::foreground), Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF detailBox(x, top + th + 1, std::max(0.0, right - x), dh);
    const QColor detailColor = env.color(ThemeToken::secondaryText);
    // While the text is rolling, `text_` draws its own states in the same box; shortening applies
    // once it rests.
    if (text_->transitioning()) {
        text_->paintText(p, detailBox, detailFont, detailColor);
    } else {
        // One line, shortened in the middle so both the file count and the hunk count stay.
        const QString shown = QFontMetricsF(detailFont).elidedText(detail_, Qt::ElideMiddle, detailBox.width());
        ThemePainter::drawLabel(p, detailBox, shown, detailFont, detailColor, Qt::AlignLeft | Qt::AlignVCenter);
    }
    paintSymbol(p, "chevron.right", QRectF(chevronLeft, cy - 5, 10, 10), env.color(ThemeToken::tertiaryText));
}

} // namespace tovak
