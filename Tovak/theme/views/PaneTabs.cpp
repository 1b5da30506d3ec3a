#include "Tovak/theme/views/PaneTabs.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace tovak {

PaneTab::PaneTab(QString title, QWidget* parent) : QAbstractButton(parent) {
    setText(std::move(title));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PaneTab::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void PaneTab::setHovering(bool on) {
    hovering_ = on;
    update();
}

void PaneTab::enterEvent(QEnterEvent*) { setHovering(true); }
void PaneTab::leaveEvent(QEvent*) { setHovering(false); }

QSize PaneTab::sizeHint() const {
    const ThemeEnvironment& env = themeEnvironment(this);
    const QFontMetricsF fm(ThemeFonts::font(env.style(), isCompact(this) ? 11.5 : 12.5, QFont::Medium));
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 20)), isCompact(this) ? 20 : 24);
}

void PaneTab::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ThemePainter::paintTabBackground(p, QRectF(rect()), env, selected_, hovering_);
    ThemePainter::drawLabel(p, QRectF(rect()), text(),
                            ThemeFonts::font(env.style(), isCompact(this) ? 11.5 : 12.5, selected_ ? QFont::DemiBold : QFont::Medium),
                            env.color(selected_ ? ThemeToken::foreground : ThemeToken::secondaryText));
}

PaneTabGroup::PaneTabGroup(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addStretch(1);
    relayout();
}

PaneTab* PaneTabGroup::addTab(const QString& title) {
    auto* tab = new PaneTab(title, this);
    const int index = int(tabs_.size());
    tabs_.push_back(tab);
    layout_->insertWidget(index, tab);
    connect(tab, &QAbstractButton::clicked, this, [this, index] { emit tabClicked(index); });
    return tab;
}

void PaneTabGroup::setCurrent(int index) {
    current_ = index;
    for (int i = 0; i < int(tabs_.size()); ++i) tabs_[i]->setSelected(i == index);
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
    if (!onTrack() || tabs_.empty()) return;
    QPainter p(this);
    QRectF track(tabs_.front()->geometry().united(tabs_.back()->geometry()));
    ThemePainter::paintSegmentTrack(p, ThemePainter::inset(track, -2), themeEnvironment(this));
}

} // namespace tovak
