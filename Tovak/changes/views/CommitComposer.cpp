/*
 * Builds the composer's widgets once and then keeps them in step with the model. User actions
 * write to the model or call the operations or peers; a model observer answers changes with
 * refresh, which reads one set of CommitComposerValues and sets texts, visibility and enabled
 * states from it. refresh first looks for a new commit, which is held as confirmed until a call
 * scheduled on the model's clock drops it and refreshes again. Colours and fonts are set apart
 * from this in restyle, which runs on theme changes and whenever a hint is shown.
 */
#include "Tovak/changes/views/CommitComposer.h"

#include "Tovak/changes/views/CommitActionButton.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/TabularDigits.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace tovak {

namespace {
// A push button whose label ("↑2") sets its digits in equal cells, so the count changing keeps
// the arrow where it was; the face is the style's.
class DigitsButton final : public QPushButton {
protected:
    // The text is taken out of the option before the style draws the face, or the label would
    // appear twice; it is then drawn with the face's ink, font and offset where there is one.
    void paintEvent(QPaintEvent*) override {
        QStylePainter sp(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString label = option.text;
        option.text.clear();
        sp.drawControl(QStyle::CE_PushButton, option);
        const auto face = themedButtonFace(this, &option);
        const QColor ink = face ? face->text : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        QRectF box(rect());
        if (face) box.translate(face->offset);
        TabularDigits::draw(sp, box, label, face ? face->font : font(), ink, Qt::AlignCenter);
    }
};
} // namespace


namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

QFont mono(double size) {
    QFont f("DejaVu Sans Mono");
    // If the named family is not installed, the hint asks Qt for another fixed-width font.
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(size);
    return f;
}

// The hint's symbol as a text mark in front of it.
QString symbolMark(const std::string& symbol) {
    if (symbol == "hourglass") return QString::fromUtf8("⏳ ");
    if (symbol == "exclamationmark.triangle") return QString::fromUtf8("⚠ ");
    if (symbol == "tray.and.arrow.down") return QString::fromUtf8("⤓ ");
    return QString::fromUtf8("ⓘ ");
}
} // namespace

CommitComposer::CommitComposer(TovakModel& model, ChangeFileOperations& operations, QWidget* parent)
    : QWidget(parent), model_(model), operations_(operations) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    auto* head = new QHBoxLayout;
    header_ = new QLabel;
    head->addWidget(header_);
    head->addStretch(1);
    toggle_ = new QPushButton;
    toggle_->setObjectName("toggle-commit-composer");
    toggle_->setAccessibleName("toggle-commit-composer");
    // Only the model is changed here; the observer on showCommitComposer then lets refresh show or
    // hide the parts.
    connect(toggle_, &QPushButton::clicked, this, [this] { model_.commit.showCommitComposer = !model_.commit.showCommitComposer; });
    head->addWidget(toggle_);
    v->addLayout(head);

    expanded_ = new QWidget;
    auto* e = new QVBoxLayout(expanded_);
    e->setContentsMargins(0, 0, 0, 0);
    e->setSpacing(8);
    editor_ = new QPlainTextEdit;
    editor_->setObjectName("commit-message");
    editor_->setAccessibleName(QString::fromUtf8("提交说明"));
    editor_->setFont(mono(12));
    editor_->setMinimumHeight(72);
    editor_->setMaximumHeight(180);
    editor_->setFixedHeight(96);
    editor_->document()->setDocumentMargin(4);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = editor_->toPlainText().toStdString();
        // textChanged also fires when refresh puts a draft into the editor. The text then equals
        // the model's draft, and the comparison keeps it from being written back and announced
        // again.
        if (text != model_.commit.draftMessage.get()) model_.commit.draftMessage = text;
    });
    placeholder_ = new QLabel(editor_);
    placeholder_->setFont(mono(12));
    // restyle colours the WindowText entry, so the label must paint with that role and not with
    // one derived from the editor it sits in.
    placeholder_->setForegroundRole(QPalette::WindowText);
    // Clicks on the label reach the editor's viewport beneath it and still place the caret.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->move(9, 4);
    e->addWidget(editor_);
    amend_ = new QCheckBox(QString::fromUtf8("修订最近一次提交"));
    // clicked comes from user action only, so setChecked in refresh does not call setAmendLast
    // again.
    connect(amend_, &QCheckBox::clicked, this, [this](bool on) { model_.setAmendLast(on); });
    e->addWidget(amend_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    commit_ = new CommitActionButton(&model.clock());
    commit_->setDefault(true);
    commit_->setMinimumHeight(30);
    // The phase is worked out anew at the click, from the same inputs refresh uses. Push opens the
    // delivery view; any other phase goes to the commit operation.
    connect(commit_, &QPushButton::clicked, this, [this] {
        const auto values = CommitComposerValues::of(model_);
        if (commitcomposer::phase(values, justCommitted_.has_value()) == commitcomposer::ButtonPhase::push) model_.commit.showDelivery = true;
        else operations_.commit();
    });
    buttons->addWidget(commit_, 1);
    secondaryPush_ = new DigitsButton;
    secondaryPush_->setObjectName("commit-push-secondary");
    setControlSize(secondaryPush_, ControlSize::large);
    connect(secondaryPush_, &QPushButton::clicked, this, [this] { model_.commit.showDelivery = true; });
    buttons->addWidget(secondaryPush_);
    e->addLayout(buttons);
    auto* ai = new QHBoxLayout;
    suggest_ = new QPushButton(QString::fromUtf8("生成说明"));
    split_ = new QPushButton(QString::fromUtf8("建议拆分"));
    suggest_->setObjectName("commit-suggest");
    split_->setObjectName("commit-split");
    setControlSize(suggest_, ControlSize::small);
    setControlSize(split_, ControlSize::small);
    // The AI area answers both through the model's peers; without it they do nothing.
    connect(suggest_, &QPushButton::clicked, this, [this] { model_.peers().suggestCommitMessage(model_); });
    connect(split_, &QPushButton::clicked, this, [this] {
        if (model_.project.repository) model_.peers().suggestCommitSplit(model_);
    });
    ai->addWidget(suggest_);
    ai->addWidget(split_);
    ai->addStretch(1);
    e->addLayout(ai);
    hint_ = new QLabel;
    hint_->setWordWrap(true);
    e->addWidget(hint_);
    v->addWidget(expanded_);
    collapsedPush_ = new QPushButton;
    setControlSize(collapsedPush_, ControlSize::small);
    connect(collapsedPush_, &QPushButton::clicked, this, [this] { model_.commit.showDelivery = true; });
    v->addWidget(collapsedPush_, 0, Qt::AlignLeft);

    setControlSize(toggle_, ControlSize::small);
    // A commit already in the model counts as seen, so the first refresh does not confirm an old
    // one.
    seenCommit_ = model_.commit.lastCommit.get();
    // A value newly read in refresh needs its property in this list, or a change to it alone would
    // leave the widgets stale.
    new ModelObserver(model, {PropertyId::snapshot, PropertyId::busy, PropertyId::draftMessage, PropertyId::amendLast,
                              PropertyId::showCommitComposer, PropertyId::lastCommit, PropertyId::commitCheckWaiting},
                      [this] { refresh(); }, this);
    restyle();
    refresh();
}

// Runs on every refresh, so seenCommit_ makes sure an unchanged lastCommit starts only one
// confirmation. A cleared value is remembered but starts nothing and leaves a running confirmation
// alone. The sequence A, empty, A therefore confirms A twice.
void CommitComposer::lastCommitChanged() {
    const OptionalCommitToast& last = model_.commit.lastCommit.get();
    if (last == seenCommit_) return;
    seenCommit_ = last;
    if (!last) return;
    justCommitted_ = last;
    // A newer commit restarts the wait; the confirmation ends only for the commit it started for.
    confirmation_ = model_.clock().schedule(std::chrono::milliseconds(confirmationMilliseconds), [this, shown = *last] {
        if (justCommitted_ == shown) justCommitted_.reset();
        // The passing of time changes no observed property, so the button leaves the committed
        // phase only through this call. It starts no new confirmation, because an unchanged
        // lastCommit still equals seenCommit_.
        refresh();
    });
}

void CommitComposer::refresh() {
    // Must come first: the phase, labels and commit id below all depend on justCommitted_.
    lastCommitChanged();
    const auto v = CommitComposerValues::of(model_);
    const bool expanded = model_.commit.showCommitComposer;
    header_->setText(qs(commitcomposer::headerText(v)));
    toggle_->setText(qs(commitcomposer::toggleText(expanded)));
    toggle_->setEnabled(!v.busy);
    expanded_->setVisible(expanded);
    const auto push = commitcomposer::collapsedPushText(v);
    collapsedPush_->setVisible(!expanded && push.has_value());
    if (push) collapsedPush_->setText(qs(*push));
    collapsedPush_->setEnabled(!v.busy);

    const QString draft = qs(v.draftMessage);
    // setPlainText resets the caret and the undo history, so it is called only for a draft that
    // came from elsewhere, not for the user's own typing.
    if (editor_->toPlainText() != draft) editor_->setPlainText(draft);
    editor_->setEnabled(!v.busy);
    const auto placeholder = commitcomposer::placeholder(v);
    placeholder_->setVisible(placeholder.has_value());
    if (placeholder) {
        placeholder_->setText(qs(*placeholder));
        // The label is in no layout, so it has to be resized to its text here.
        placeholder_->adjustSize();
    }
    amend_->setChecked(v.amendLast);
    amend_->setEnabled(commitcomposer::amendEnabled(v));

    const auto phase = commitcomposer::phase(v, justCommitted_.has_value());
    // The button draws this label only in its committed phase; in the others it is passed along
    // unseen.
    const QString committedLabel = qs(commitcomposer::buttonLabel(commitcomposer::ButtonPhase::committed, v,
                                                                  justCommitted_ ? justCommitted_->id : ""));
    commit_->setPhase(phase, qs(commitcomposer::buttonLabel(phase, v, justCommitted_ ? justCommitted_->id : "")), committedLabel,
                      justCommitted_ ? std::optional<QString>(qs(justCommitted_->id)) : std::nullopt);
    commit_->setEnabled(commitcomposer::buttonEnabled(phase, v));
    commit_->setToolTip(qs(commitcomposer::buttonTooltip(phase)));
    const auto secondary = commitcomposer::secondaryPushText(phase, v);
    secondaryPush_->setVisible(secondary.has_value());
    if (secondary) {
        secondaryPush_->setText(qs(*secondary));
        secondaryPush_->setToolTip(QString::fromUtf8("推送已有的 ") + QString::number(v.pushableCommitCount) + QString::fromUtf8(" 个提交"));
    }
    secondaryPush_->setEnabled(!v.busy);
    suggest_->setEnabled(commitcomposer::assistEnabled(v));
    split_->setEnabled(commitcomposer::assistEnabled(v));

    const auto hint = commitcomposer::hint(v);
    // A hint with field set is not shown in this line. The hidden label keeps its last text and
    // colour.
    const bool line = hint && !hint->field;
    hint_->setVisible(line);
    if (line) {
        hint_->setText(symbolMark(hint->symbol) + qs(hint->text));
        // Set before restyle, which picks the hint's colour from it; a new hint brings no style
        // event that would do so.
        hintBlocking_ = hint->blocking;
        restyle();
    }
}

void CommitComposer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme bound above (or a new app theme) re-polishes the subtree: take its colours again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}

void CommitComposer::restyle() {
    // Keeps a change event raised by the setters below from entering again. The flag is cleared
    // only at the end, so an early return added in between would stop all later restyling.
    if (restyling_) return;
    restyling_ = true;
    const ThemeEnvironment& env = themeEnvironment(this);
    const ThemeStyle& style = env.style();
    header_->setFont(ThemeFonts::font(style, 12, QFont::Medium));
    amend_->setFont(ThemeFonts::font(style, 10));
    hint_->setFont(ThemeFonts::font(style, 10));
    // HexArgb keeps the alpha of the theme colours, which the plain colour name would drop.
    const QString sheet = QString("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; }")
                              .arg(env.color(ThemeToken::hover).name(QColor::HexArgb), env.color(ThemeToken::foreground).name(QColor::HexArgb),
                                   env.color(ThemeToken::border).name(QColor::HexArgb))
                              .arg(style.controlRadius);
    // Setting a style sheet polishes the editor again, so an equal one is skipped.
    if (editor_->styleSheet() != sheet) editor_->setStyleSheet(sheet);
    QPalette placeholder = placeholder_->palette();
    placeholder.setColor(QPalette::WindowText, env.color(ThemeToken::secondaryText));
    placeholder_->setPalette(placeholder);
    QPalette hint = hint_->palette();
    hint.setColor(QPalette::WindowText, env.color(hintBlocking_ ? ThemeToken::modified : ThemeToken::secondaryText));
    hint_->setPalette(hint);
    restyling_ = false;
}

} // namespace tovak
