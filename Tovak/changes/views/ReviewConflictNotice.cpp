/*
 * Shows a conflicted review as a small tinted box and keeps it in step with the model. The
 * constructor builds the rows once; after that an observer on the snapshot and the busy flag calls
 * refresh, which rewrites both texts and settles whether the resend button shows and works. Fonts,
 * colours and the icon come from restyle, which runs at construction and again on a palette or
 * style change. Both buttons act on the stored watch.
 */
#include "Tovak/changes/views/ReviewConflictNotice.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/review/ReviewWatch.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

ReviewConflictNotice::ReviewConflictNotice(TovakModel& model, ReviewWatch watch, QWidget* parent)
    : QWidget(parent), model_(model), watch_(std::move(watch)), icon_(new QLabel), title_(new QLabel), explanation_(new QLabel),
      resend_(new QPushButton(QString::fromUtf8("变基并重新推送…"))), dismiss_(new QPushButton(QString::fromUtf8("不再提醒"))) {
    setObjectName("review-conflict-notice");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(icon_);
    titleRow->addWidget(title_, 1);
    stack->addLayout(titleRow);
    explanation_->setWordWrap(true);
    explanation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(explanation_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    setProminent(resend_);
    setControlSize(resend_, ControlSize::small);
    setControlSize(dismiss_, ControlSize::small);
    dismiss_->setToolTip(QString::fromUtf8("不再检查这个评审（比如已经在 Gerrit 上处理了）"));
    buttons->addWidget(resend_);
    buttons->addWidget(dismiss_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    connect(resend_, &QPushButton::clicked, this, [this] {
        // A model without flows gives null here, and the click then does nothing.
        if (GitFlows* flows = GitFlows::of(model_)) flows->resendReview(watch_);
    });
    connect(dismiss_, &QPushButton::clicked, this, [this] { review::dismissReviewWatch(model_, watch_); });
    new ModelObserver(model, {PropertyId::snapshot, PropertyId::busy}, [this] { refresh(); }, this);
    restyle();
    refresh();
}

void ReviewConflictNotice::refresh() {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    // False without a snapshot and also when the snapshot has no head, so each dereference comes
    // after its own check.
    const bool isHead = snapshot && snapshot->head && *snapshot->head == watch_.commit;
    const review::ReviewConflictText text = review::reviewConflictText(watch_, isHead);
    title_->setText(QString::fromStdString(text.title));
    explanation_->setText(QString::fromStdString(text.explanation));
    resend_->setVisible(isHead);
    // Busy only greys the button out, while a moved head hides it. The dismiss button is left
    // alone in both cases.
    resend_->setEnabled(!model_.project.busy);
}

void ReviewConflictNotice::restyle() {
    const ThemeEnvironment& env = themeEnvironment(this);
    const QColor modified = env.color(ThemeToken::modified);
    // The colour is baked into the pixmap, so a theme change needs a new one; the device ratio
    // keeps it sharp on dense screens.
    icon_->setPixmap(ThemeIcons::pixmap("exclamationmark.triangle", modified, 13, devicePixelRatioF()));
    title_->setFont(ThemeFonts::font(env.style(), 12.5, QFont::DemiBold));
    explanation_->setFont(ThemeFonts::font(env.style(), 10));
    // Starting from the label's own palette keeps its other roles; only WindowText, which a label
    // draws its text with, is replaced.
    QPalette secondary = explanation_->palette();
    secondary.setColor(QPalette::WindowText, env.color(ThemeToken::secondaryText));
    explanation_->setPalette(secondary);
    QPalette primary = title_->palette();
    primary.setColor(QPalette::WindowText, env.color(ThemeToken::foreground));
    title_->setPalette(primary);
}

void ReviewConflictNotice::changeEvent(QEvent* e) {
    // The palettes restyle sets go to the child labels, so they raise no further PaletteChange on
    // this widget.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) restyle();
    QWidget::changeEvent(e);
}

// A tint of the modified colour behind, and a thin line of it inside the edge.
void ReviewConflictNotice::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    ThemePainter::paintThemedBackground(p, r, env, env.color(ThemeToken::modified, 0.08), ThemeCorner::control);
    ThemePainter::strokeInside(p, r, env.style().controlRadius, env.color(ThemeToken::modified, 0.35), 1);
}

} // namespace tovak
