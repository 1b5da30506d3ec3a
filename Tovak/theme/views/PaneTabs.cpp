/*
 * Builds a row of tabs and moves a selection plate along it. A click travels out as tabClicked and
 * changes nothing here; the caller answers with setCurrent, which marks the chosen tab and passes
 * it to moveHighlight. Tabs and group both keep their plate values current, and slidesHighlight,
 * asked again at each paint, picks which of the two is drawn. Animation callbacks store the value
 * to paint and request a repaint, so the paint methods just read fields.
 */
#include "Tovak/theme/views/PaneTabs.h"

#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <atomic>
#include <cmath>

namespace tovak {

PaneTabGroup* paneTabGroupOf(const QWidget* w) {
    // The search starts at the parent, so a group passed in does not find itself. The nearest
    // enclosing group wins, and null yields null.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* g = qobject_cast<PaneTabGroup*>(p)) return g;
    return nullptr;
}

std::optional<std::uint64_t> paneTabHighlight(const QWidget* w) {
    if (const PaneTabGroup* g = paneTabGroupOf(w)) return g->highlight();
    return std::nullopt;
}

PaneTab::PaneTab(QString title, QWidget* parent)
    : QAbstractButton(parent),
      hoverAnim_(MotionAnimation::fading(this, Motion::hover(), [this](const QVariant& v) {
          hover_ = v.toDouble();
          update();
      })),
      plateAnim_(MotionAnimation::fading(this, Motion::content(), [this](const QVariant& v) {
          plate_ = v.toDouble();
          update();
      })) {
    setText(std::move(title));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressable(this, PressKind::control);
    hoverAnim_->jumpTo(0.0);
    plateAnim_->jumpTo(0.0);
}

void PaneTab::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    // The tab's own plate comes and goes by fading; the group's plate, when it slides, stands in.
    plateAnim_->animateTo(selected ? 1.0 : 0.0);
    // A selected tab shows no hover plate. The pointer state is still remembered, so a tab
    // deselected under the pointer gets its hover plate back.
    hoverAnim_->animateTo(hovering_ && !selected_ ? 1.0 : 0.0);
    update();
}

void PaneTab::setHovering(bool on) {
    hovering_ = on;
    hoverAnim_->animateTo(hovering_ && !selected_ ? 1.0 : 0.0);
    update();
}

void PaneTab::enterEvent(QEnterEvent*) { setHovering(true); }
void PaneTab::leaveEvent(QEvent*) { setHovering(false); }

bool PaneTab::drawsOwnPlate() const {
    const PaneTabGroup* g = paneTabGroupOf(this);
    return !g || !g->slidesHighlight();
}

QSize PaneTab::sizeHint() const {
    const ThemeEnvironment& env = themeEnvironment(this);
    // Measured in the medium weight even when selected, so selecting a tab does not change its
    // width. A text advance of 41.3 gives ceil(61.3) = 62.
    const QFontMetricsF fm(ThemeFonts::font(env.style(), isCompact(this) ? 11.5 : 12.5, QFont::Medium));
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 20)), isCompact(this) ? 20 : 24);
}

void PaneTab::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    applyPressable(p, this, r);
    if (hover_ > 0) {
        p.save();
        // Multiplying keeps whatever opacity the painter already has instead of replacing it.
        p.setOpacity(p.opacity() * hover_);
        ThemePainter::paintTabBackground(p, r, env, false, true);
        p.restore();
    }
    if (plate_ > 0 && drawsOwnPlate()) {
        p.save();
        p.setOpacity(p.opacity() * plate_);
        ThemePainter::paintTabBackground(p, r, env, true, false);
        p.restore();
    }
    ThemePainter::drawLabel(p, r, text(),
                            ThemeFonts::font(env.style(), isCompact(this) ? 11.5 : 12.5, selected_ ? QFont::DemiBold : QFont::Medium),
                            env.color(selected_ ? ThemeToken::foreground : ThemeToken::secondaryText));
}

namespace {
// Starts at 1 and counts up atomically, so groups get distinct identifiers even if made on
// different threads.
std::uint64_t nextHighlight() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}
} // namespace

PaneTabGroup::PaneTabGroup(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), highlight_(nextHighlight()),
      slide_(MotionAnimation::noFade(this, Motion::content(), [this](const QVariant& v) {
          plate_ = v.toRectF();
          update();
      })) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // The trailing stretch packs the tabs to the leading side. addTab inserts at the old tab
    // count, which is the slot just before it.
    layout_->addStretch(1);
    relayout();
}

PaneTab* PaneTabGroup::addTab(const QString& title) {
    auto* tab = new PaneTab(title, this);
    const int index = int(tabs_.size());
    tabs_.push_back(tab);
    layout_->insertWidget(index, tab);
    // The captured index stays right because tabs are only appended.
    connect(tab, &QAbstractButton::clicked, this, [this, index] { emit tabClicked(index); });
    return tab;
}

void PaneTabGroup::setCurrent(int index) {
    current_ = index;
    for (int i = 0; i < int(tabs_.size()); ++i) tabs_[i]->setSelected(i == index);
    // An index out of range, such as -1, deselects each tab and removes the plate.
    moveHighlight(index >= 0 && index < int(tabs_.size()) ? tabs_[index] : nullptr);
}

bool PaneTabGroup::slidesHighlight() const { return !themeEnvironment(this).reduceMotion(); }

QRectF PaneTabGroup::rectOf(const QWidget* tab) const {
    if (!tab) return {};
    return QRectF(QPointF(tab->mapTo(this, QPoint(0, 0))), QSizeF(tab->size()));
}

void PaneTabGroup::moveHighlight(QWidget* tab) {
    // Read before plateTab_ is overwritten. The pointer clears itself when its widget is
    // destroyed, so the next plate then jumps into place.
    const bool had = !plateTab_.isNull();
    plateTab_ = tab;
    const QRectF target = rectOf(tab);
    // The first plate appears where it is; a plate slides only from one tab to another.
    if (!tab || !had || plate_.isEmpty()) slide_->jumpTo(target);
    else slide_->animateTo(target);
    update();
}

// plate_ keeps the last target after a slide and would go stale when the layout moves the tab, so
// it counts only while the slide runs.
QRectF PaneTabGroup::plateRect() const {
    // At rest the plate follows its tab wherever the layout puts it.
    if (slide_->state() == QAbstractAnimation::Running) return plate_;
    return rectOf(plateTab_);
}

bool PaneTabGroup::onTrack() const { return themeEnvironment(this).style().tabs == ThemeStyle::Tabs::segmented; }

void PaneTabGroup::relayout() {
    const bool track = onTrack();
    layout_->setSpacing(track ? 1 : 4);
    layout_->setContentsMargins(track ? 2 : 0, track ? 2 : 0, track ? 2 : 0, track ? 2 : 0);
}

void PaneTabGroup::changeEvent(QEvent* e) {
    if (e->type() == QEvent::StyleChange) relayout();
    QWidget::changeEvent(e);
}

void PaneTabGroup::paintEvent(QPaintEvent*) {
    if (tabs_.empty()) return;
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (onTrack()) {
        // The first and last tabs span the whole row. The 2 added on each side fills the margin
        // from relayout: with the first tab at x = 2, the track starts at 0.
        QRectF track(tabs_.front()->geometry().united(tabs_.back()->geometry()));
        ThemePainter::paintSegmentTrack(p, ThemePainter::inset(track, -2), env);
    }
    // A parent paints before its children, so the plate lies behind the tab titles.
    if (plateTab_ && slidesHighlight()) ThemePainter::paintTabBackground(p, plateRect(), env, true, false);
}

} // namespace tovak
