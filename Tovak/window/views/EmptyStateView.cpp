/*
 * Centres an icon and two labels between equal stretches. The constructor sets texts and layout
 * but leaves the colour, the fonts and the icon's pixmap to restyle(), which it calls last and
 * which changeEvent() calls again after a palette or style change.
 */
#include "Tovak/window/views/EmptyStateView.h"

#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tovak {

EmptyStateView::EmptyStateView(QString symbol, QString title, QString detail, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)) {
    setObjectName("empty-state");
    ensureWindowIcons();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(10);
    stack->addStretch(1);
    icon_ = new QLabel;
    icon_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(title);
    title_->setObjectName("empty-state-title");
    title_->setAlignment(Qt::AlignCenter);
    // Plain text stops QLabel from detecting rich text, so angle brackets in a title show as
    // typed.
    title_->setTextFormat(Qt::PlainText);
    detail_ = new QLabel(detail);
    detail_->setObjectName("empty-state-detail");
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    stack->addWidget(icon_);
    stack->addWidget(title_);
    stack->addWidget(detail_);
    stack->addStretch(1);
    setAccessibleName(title);
    restyle();
}

QString EmptyStateView::title() const { return title_->text(); }
QString EmptyStateView::detail() const { return detail_->text(); }

void EmptyStateView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) restyle();
}

// The pixmap is made in one colour for one pixel ratio, so a theme change needs a new one. Each
// label's palette is copied and only its text role replaced. Only the child labels are changed
// here, so the call from changeEvent() does not set off another palette change on this widget.
void EmptyStateView::restyle() {
    const ThemeEnvironment& env = themeEnvironment(this);
    const QColor secondary = env.color(ThemeToken::secondaryText);
    icon_->setPixmap(ThemeIcons::pixmap(symbol_, secondary, 26, devicePixelRatioF()));
    title_->setFont(windowFont(this, 13, QFont::Medium));
    detail_->setFont(windowFont(this, 10));
    for (QLabel* l : {title_, detail_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, secondary);
        l->setPalette(pal);
    }
}

} // namespace tovak
