/*
 * Builds the box for typing a new review comment and the row that shows a stored one. In the
 * composer, each text change runs updateAdd, and submit obeys the button state it leaves, so a
 * click and Ctrl+Return follow one rule. Keys reach handleKey by two ways, the filter on the text
 * area and the composer's own keyPressEvent. The row settles its labels, badges and button once,
 * in its constructor, from its own copy of the comment, so a changed comment needs a new row.
 */
#include "Tovak/review/views/ReviewCommentViews.h"

#include "Tovak/review/ReviewComments.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedFields.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {

// The style is read at the call, so a font made here does not follow a later theme change by
// itself.
QFont caption(const QWidget* w, double points, QFont::Weight weight = QFont::Normal) {
    return ThemeFonts::font(themeEnvironment(w).style(), points, weight);
}

// The colour goes into the label's own palette, so it stays as given until someone sets it again.
// The text wraps by default; the row's header turns that off.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// A speech bubble (with a small clock for an outdated comment) drawn in `color`.
class BubbleIcon : public QWidget {
public:
    // The size is fixed because paintEvent draws at absolute coordinates inside 16 by 16.
    BubbleIcon(QColor color, bool clock, QWidget* parent) : QWidget(parent), color_(color), clock_(clock) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 2.5, 12, 9), 3, 3);
        // The tail is an open second outline hanging from the bubble's bottom edge, at y = 2.5 + 9
        // = 11.5.
        bubble.moveTo(4, 11.5);
        bubble.lineTo(3.5, 14.5);
        bubble.lineTo(7, 11.5);
        p.setPen(QPen(color_, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(bubble);
        if (!clock_) {
            // Three text lines at y = 5, 7 and 9, each shorter than the last: they end at x =
            // 10.5, 8.5 and 6.5.
            for (int i = 0; i < 3; ++i) p.drawLine(QPointF(4.5, 5 + i * 2), QPointF(10.5 - i * 2, 5 + i * 2));
            return;
        }
        // The clock face is filled with the window colour so that it hides the bubble's outline
        // behind it. Both hands start at its centre, (12, 11).
        p.setBrush(palette().color(QPalette::Window));
        p.drawEllipse(QRectF(8.5, 7.5, 7, 7));
        p.drawLine(QPointF(12, 9), QPointF(12, 11));
        p.drawLine(QPointF(12, 11), QPointF(13.5, 11));
    }

private:
    QColor color_;
    bool clock_;
};

} // namespace

// Either callback may be empty; its button and shortcut then do nothing.
ReviewCommentComposer::ReviewCommentComposer(QString title, std::function<void(const QString&)> onAdd,
                                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onAdd_(std::move(onAdd)), onCancel_(std::move(onCancel)) {
    setObjectName("review-comment-composer");
    const ThemeEnvironment& env = themeEnvironment(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, this);
    heading->setFont(caption(this, 10, QFont::DemiBold));
    layout->addWidget(heading);

    auto* frame = new ThemedEditorFrame(this);
    editor_ = new QPlainTextEdit(frame);
    editor_->setObjectName("review-comment-text");
    editor_->setFont(ThemeFonts::font(env.style(), 12));
    editor_->setFrameStyle(QFrame::NoFrame);
    // Tab moves on to the buttons instead of typing a tab character.
    editor_->setTabChangesFocus(true);
    frame->setContent(editor_);
    frame->setFixedSize(360, 110);
    layout->addWidget(frame);

    auto* controls = new QHBoxLayout;
    auto* hint = new QLabel(QStringLiteral("评论先攒着，之后可以一起交给 agent"), this);
    hint->setFont(caption(this, 10));
    QPalette hp = hint->palette();
    hp.setColor(QPalette::WindowText, env.color(ThemeToken::secondaryText));
    hint->setPalette(hp);
    controls->addWidget(hint);
    controls->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("review-comment-cancel");
    add_ = new QPushButton(QStringLiteral("添加评论"), this);
    add_->setObjectName("review-comment-add");
    add_->setToolTip(QStringLiteral("Ctrl+Return"));
    controls->addWidget(cancel_);
    controls->addWidget(add_);
    layout->addLayout(controls);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
    connect(add_, &QPushButton::clicked, this, &ReviewCommentComposer::submit);
    connect(editor_, &QPlainTextEdit::textChanged, this, &ReviewCommentComposer::updateAdd);
    // The filter sees the editor's keys before the editor does.
    editor_->installEventFilter(this);
    // An untouched editor has sent no textChanged yet; without this call the add button would
    // start enabled over an empty text.
    updateAdd();
}

// Trimming serves the test alone: a text of spaces and line breaks disables the button, while " a
// " enables it and is later passed on with its spaces.
void ReviewCommentComposer::updateAdd() { add_->setEnabled(!editor_->toPlainText().trimmed().isEmpty()); }

void ReviewCommentComposer::submit() {
    // Ctrl+Return does not go through the button, so the blank-text rule has to be checked here
    // too.
    if (!add_->isEnabled()) return;
    if (onAdd_) onAdd_(editor_->toPlainText());
}

// The editor is the timer's context object: if it is destroyed before the next turn, the call is
// dropped and the captured pointer is never used.
void ReviewCommentComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // On the next turn, not while being shown, so the caret is there without a click.
    QTimer::singleShot(0, editor_, [e = editor_] { e->setFocus(Qt::OtherFocusReason); });
}

// Returns true when the key is used up. Esc counts as used even without a cancel callback, and
// Ctrl+Return even when the text is blank and submit does nothing.
bool ReviewCommentComposer::handleKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onCancel_) onCancel_();
        return true;
    }
    // Key_Enter is the one on the number pad. Without Ctrl the key falls through, so the editor
    // starts a new line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
        submit();
        return true;
    }
    return false;
}

// Takes keys sent to the composer itself and those a child left unhandled, such as Esc while a
// button has the focus.
void ReviewCommentComposer::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event)) QWidget::keyPressEvent(event);
}

// The text area would take Esc and Ctrl+Return for itself.
bool ReviewCommentComposer::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the key from the editor; other keys pass on, so typing works as usual.
    if (watched == editor_ && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

// The parameter is moved from in the initialiser list, so the body must read comment_ and not
// comment.
ReviewCommentRow::ReviewCommentRow(ReviewComment comment, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), comment_(std::move(comment)) {
    setObjectName("review-comment-row");
    const ThemeEnvironment& env = themeEnvironment(this);
    const bool outdated = comment_.outdated;
    // Independent of outdated, so both badges can appear, this one first. An empty reply still
    // counts as addressed, because only the presence of a value is tested.
    const bool addressed = comment_.addressed.has_value();
    const ThemeToken tint = outdated ? ThemeToken::secondaryText : ThemeToken::accent;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(new BubbleIcon(env.color(tint), outdated, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    QFont mono = ThemeFonts::systemFont(10, QFont::Normal, ThemeStyle::Typeface::monospaced);
    header_ = textLabel(QStringLiteral("第 ") + QString::fromStdString(review::lineLabel(comment_)) + QStringLiteral(" 行"), mono,
                        env.color(ThemeToken::secondaryText), this);
    header_->setWordWrap(false);
    headerRow->addWidget(header_);
    // Also records the text in badges_, so that badges() keeps the order on screen. It captures by
    // reference and must not outlive the constructor.
    auto badge = [&](const QString& text, ThemeToken token, const QString& help) {
        auto* b = new ThemedCapsuleLabel(text, token, 0.14, false, this);
        b->setFont(caption(this, 10, QFont::Medium));
        b->setToolTip(help);
        headerRow->addWidget(b);
        badges_ << text;
    };
    if (addressed)
        badge(QStringLiteral("AI 说已处理"), ThemeToken::added,
              QStringLiteral("agent 通过 MCP 标记了这条评论；看过改动后点右边的 ✓ 确认并移除"));
    if (outdated)
        badge(QStringLiteral("已过时"), ThemeToken::modified, QStringLiteral("评论的那几行已经改动，不会随「发送」一起发出"));
    headerRow->addStretch(1);
    column->addLayout(headerRow);
    body_ = textLabel(QString::fromStdString(comment_.body), caption(this, 10),
                      env.color(outdated ? ThemeToken::secondaryText : ThemeToken::foreground), this);
    column->addWidget(body_);
    // reply_ stays null otherwise, and the optional may be dereferenced only under this test.
    if (addressed) {
        reply_ = textLabel(QStringLiteral("AI：") + QString::fromStdString(*comment_.addressed), caption(this, 10),
                           env.color(ThemeToken::secondaryText), this);
        column->addWidget(reply_);
    }
    // Keeps the texts at the top when the row is given more height than they need.
    column->addStretch(1);
    row->addLayout(column, 1);

    button_ = new QToolButton(this);
    button_->setObjectName("review-comment-remove");
    button_->setAutoRaise(true);
    if (addressed) {
        button_->setIcon(ThemeIcons::icon(QStringLiteral("checkmark"), env.color(ThemeToken::secondaryText), 12));
        button_->setToolTip(QStringLiteral("确认已处理并移除"));
    } else {
        button_->setIcon(ThemeIcons::icon(QStringLiteral("xmark"), env.color(ThemeToken::secondaryText), 12));
        button_->setToolTip(QStringLiteral("删除这条评论"));
    }
    // The row does not remove itself; the click only tells the host.
    connect(button_, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete) onDelete();
    });
    row->addWidget(button_, 0, Qt::AlignTop);
}

void ReviewCommentRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeEnvironment& env = themeEnvironment(this);
    // The same choice of tint as for the bubble icon, here at 6 percent opacity and read again at
    // each paint.
    const ThemeToken tint = comment_.outdated ? ThemeToken::secondaryText : ThemeToken::accent;
    p.setPen(Qt::NoPen);
    p.setBrush(env.color(tint, 0.06));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

} // namespace tovak
