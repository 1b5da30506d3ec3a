/*
 * Shows a frameless popup that collects one piece of text and passes it, trimmed, to the callback
 * given at construction. openAbove sizes and places the window and records where the arrow tip
 * belongs; paintEvent then draws card and arrow as a single outline from that value. The object
 * destroys itself on closing, so each instance serves for one opening.
 */
#include "Tovak/diff/views/HunkCommentPopup.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {
constexpr int arrowHeight = 8;
}

HunkCommentPopup::HunkCommentPopup(const QString& title, std::function<void(const QString&)> add, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), onAdd_(std::move(add)) {
    setObjectName(QStringLiteral("hunk-comment-composer"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Cancelling, adding or a click outside all close the popup, and Qt then deletes it, so an
    // owner must not keep a plain pointer past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* box = new QVBoxLayout(this);
    // The extra bottom margin keeps the buttons out of the strip where paintEvent draws the arrow.
    box->setContentsMargins(12, 10, 12, 10 + arrowHeight);
    box->setSpacing(8);
    auto* heading = new QLabel(title, this);
    heading->setFont(ThemeFonts::systemFont(11, QFont::DemiBold));
    box->addWidget(heading);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("hunk-comment-text"));
    editor_->setPlaceholderText(QStringLiteral("写下审查意见…"));
    editor_->setFixedSize(320, 84);
    box->addWidget(editor_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    add_ = new QPushButton(QStringLiteral("添加"), this);
    add_->setObjectName(QStringLiteral("hunk-comment-add"));
    add_->setDefault(true);
    add_->setEnabled(false);
    row->addWidget(cancel);
    row->addWidget(add_);
    box->addLayout(row);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { add_->setEnabled(!editor_->toPlainText().trimmed().isEmpty()); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(add_, &QPushButton::clicked, this, [this] {
        const QString text = editor_->toPlainText().trimmed();
        if (text.isEmpty()) return;
        onAdd_(text);
        close();
    });
}

void HunkCommentPopup::openAbove(const QRect& anchor) {
    // The position below is computed from width() and height(), so the layout's size has to be
    // applied first.
    adjustSize();
    const QPoint at(anchor.center().x() - width() / 2, anchor.top() - height());
    // Kept in the popup's own coordinates: 344 wide over a centre at x 500, the left edge is 328
    // and the tip 172.
    arrowX_ = anchor.center().x() - at.x();
    move(at);
    show();
    editor_->setFocus();
}

void HunkCommentPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& palette = ThemeState::currentPalette();
    const bool dark = themeEnvironment(this).dark();
    // The half-point inset puts the 1-point border on whole pixels. At height 150 the card ends at
    // 141.5 and the arrow tip at 149.5.
    const QRectF card(0.5, 0.5, width() - 1, height() - 1 - arrowHeight);
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    QPainterPath arrow;
    // The arrow's base starts slightly inside the card so that united() merges both shapes and no
    // border line crosses the base.
    arrow.moveTo(arrowX_ - arrowHeight, card.bottom() - 0.5);
    arrow.lineTo(arrowX_, card.bottom() + arrowHeight);
    arrow.lineTo(arrowX_ + arrowHeight, card.bottom() - 0.5);
    arrow.closeSubpath();
    path = path.united(arrow);
    p.fillPath(path, palette.color(ThemePalette::Role::card, dark));
    p.setPen(QPen(palette.color(ThemePalette::Role::border, dark), 1));
    p.drawPath(path);
}

} // namespace tovak
