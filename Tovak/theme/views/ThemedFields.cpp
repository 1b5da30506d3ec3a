/*
 * Three small widgets that take their look from the environment found through their parents. The
 * text field and the editor frame copy theme values into widget state, so they run restyle once
 * when built and again on each StyleChange, the event a ThemeScope sends through its subtree. The
 * capsule label stores only its token and looks the colour up while painting.
 */
#include "Tovak/theme/views/ThemedFields.h"

#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tovak {

FormTextField::FormTextField(QString title, QString prompt, bool secure, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), field_(new QLineEdit(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_);
    row->addWidget(field_, 1);
    // The buddy lets a mnemonic in the title move the focus to the field.
    title_->setBuddy(field_);
    field_->setAccessibleName(title);
    if (!prompt.isEmpty()) field_->setPlaceholderText(prompt);
    if (secure) field_->setEchoMode(QLineEdit::Password);
    restyle();
}

QString FormTextField::text() const { return field_->text(); }
void FormTextField::setText(const QString& text) { field_->setText(text); }

void FormTextField::restyle() {
    const bool square = themeEnvironment(this).style().cardRadius == 0;
    // Switches the field only when the square look really changed, so repeated style events do no
    // extra work.
    if (isThemedTextField(field_) != square) setThemedTextField(field_, square);
}

void FormTextField::changeEvent(QEvent* e) {
    if (e->type() == QEvent::StyleChange) restyle();
    QWidget::changeEvent(e);
}

ThemedEditorFrame::ThemedEditorFrame(QWidget* parent) : QFrame(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    restyle();
}

// The widget joins a vertical layout and becomes a child of the frame; a second call stacks below
// the first and does not replace it.
void ThemedEditorFrame::setContent(QWidget* content) { layout()->addWidget(content); }

void ThemedEditorFrame::restyle() {
    // The border is drawn over the frame's own edge; the content stays inside it.
    const ThemeStyle& s = themeEnvironment(this).style();
    // Leaves room for the stroke of paintEditorFrame, which is 1.5 wide in square themes and 1
    // otherwise.
    const int edge = s.cardRadius == 0 ? 2 : 1;
    // A square corner clears a rounded one when moved in by about 0.29 of the radius. With radius
    // 8 this gives 3, and with the edge of 1 a margin of 4.
    const int r = int(std::ceil(s.controlRadius * 0.3));
    setContentsMargins(edge + r, edge + r, edge + r, edge + r);
}

void ThemedEditorFrame::changeEvent(QEvent* e) {
    if (e->type() == QEvent::StyleChange) restyle();
    QFrame::changeEvent(e);
}

void ThemedEditorFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The base class is not called, so QFrame's own frame is never drawn under this border.
    ThemePainter::paintEditorFrame(p, QRectF(rect()), themeEnvironment(this));
}

ThemedCapsuleLabel::ThemedCapsuleLabel(QString text, ThemeToken fill, double fillOpacity, bool stroke, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), fill_(fill), opacity_(fillOpacity), stroke_(stroke) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ThemedCapsuleLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    // Adds 8 on each side and 2 above and below, rounded up so that the text is not squeezed: an
    // advance of 41.3 gives a width of 58.
    return QSize(int(std::ceil(fm.horizontalAdvance(text_) + 16)), int(std::ceil(fm.height() + 4)));
}

void ThemedCapsuleLabel::paintEvent(QPaintEvent*) {
    const ThemeEnvironment& env = themeEnvironment(this);
    QPainter p(this);
    ThemePainter::paintThemedCapsule(p, QRectF(rect()), env, env.color(fill_, opacity_), stroke_);
    p.setPen(env.color(ThemeToken::foreground));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace tovak
