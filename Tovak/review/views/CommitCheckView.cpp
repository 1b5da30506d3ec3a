/*
 * Rebuilds a short column of text rows, sometimes with one button, from the model's check of the
 * staged content. refresh() clears the old rows and then takes one of three exits: a single
 * waiting row, nothing at all, or a boxed list with a header, unreviewed paths and findings. It
 * leaves boxed_ and blocking_ behind for paintEvent(), so each exit calls update(). blocking_ has
 * to be set before the header is added, because addRow() picks the header colour from it.
 */
#include "Tovak/review/views/CommitCheckView.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/LayoutRows.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

CommitCheckView::CommitCheckView(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("commit-check"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(4);
    // refresh() reads the check, the waiting flag, the override and busy directly. A property it
    // reads but that is absent from this list would leave stale rows until another listed one
    // changed.
    observer_ = new ModelObserver(model_,
                                  {PropertyId::commitCheck, PropertyId::commitCheckWaiting, PropertyId::commitCheckOverride,
                                   PropertyId::busy, PropertyId::snapshot, PropertyId::reviewLedgerRevision},
                                  [this] { refresh(); }, this);
    refresh();
}

QLabel* CommitCheckView::addRow(const QString& text, bool header) {
    auto* label = new QLabel(text, this);
    label->setFont(ThemeFonts::font(themeEnvironment(this).style(), 10, header ? QFont::DemiBold : QFont::Normal));
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, themeEnvironment(this).color(header ? (blocking_ ? ThemeToken::removed : ThemeToken::modified)
                                                                         : ThemeToken::secondaryText));
    label->setPalette(p);
    column_->addWidget(label);
    return label;
}

void CommitCheckView::refresh() {
    removeLayoutRows(column_);
    // The button went with the removed rows, so confirmButton() has to return null unless this
    // pass makes a new one.
    confirm_ = nullptr;
    boxed_ = false;
    const OptionalCommitCheck& check = model_.commit.commitCheck;
    if (model_.commit.commitCheckWaiting) {
        blocking_ = false;
        addRow(QStringLiteral("⌛ 提交前检查：正在看暂存的内容…"), false)->setFont(
            ThemeFonts::font(themeEnvironment(this).style(), 10, QFont::DemiBold));
        update();
        return;
    }
    const auto unreviewed = model_.unreviewedStaged();
    // Without a check result nothing is shown, even when unreviewed staged hunks exist; with one,
    // either findings or unreviewed paths are enough to open the box.
    if (!check || (check->findings.empty() && unreviewed.empty())) {
        update();
        return;
    }
    boxed_ = true;
    blocking_ = check->blocks();
    const bool needs = blocking_ || !unreviewed.empty();
    // A confirmation counts only for the fingerprint it was given for: once the check carries
    // another fingerprint, the comparison fails and the button returns. An empty override never
    // matches.
    const bool confirmed = model_.commit.commitCheckOverride.get() == std::optional(check->fingerprint);
    addRow(QString::fromUtf8(blocking_ ? "⛔ " : "⚠ ") +
               (!needs ? QStringLiteral("提交前检查：提醒") : confirmed ? QStringLiteral("提交前检查：已确认") : QStringLiteral("提交前检查：需要确认")),
           true);
    int shown = 0;
    for (const auto& [path, count] : unreviewed) {  // the map keeps paths in ascending order
        // The fourth path ends the loop before a row is added, so at most three paths are listed.
        if (shown++ == 3) break;
        addRow(QStringLiteral("没验收 · ") + QString::fromStdString(path) + QStringLiteral(" ") + QString::number(count) + QStringLiteral(" 处"), false);
    }
    for (size_t i = 0; i < check->findings.size() && i < 5; ++i) {
        const auto& f = check->findings[i];
        addRow(QString::fromStdString(f.label + " · " + f.path + " " + f.detail), false);
    }
    // With 8 findings, five get a row and this one reports the remaining 3.
    if (check->findings.size() > 5)
        addRow(QStringLiteral("还有 ") + QString::number(check->findings.size() - 5) + QStringLiteral(" 项…"), false);
    if (needs) {
        if (confirmed) {
            addRow(QStringLiteral("提交时不再拦这几项；暂存的内容再变会重新检查。"), false);
        } else {
            confirm_ = new QPushButton(QStringLiteral("看过了，没问题"), this);
            confirm_->setObjectName(QStringLiteral("commit-check-confirm"));
            confirm_->setToolTip(QStringLiteral("确认这些提醒是误报或可以提交；之后按提交就直接提交。"));
            confirm_->setEnabled(!model_.project.busy);
            connect(confirm_, &QPushButton::clicked, this, [this] { model_.acceptCommitCheck(); });
            column_->addWidget(confirm_, 0, Qt::AlignLeft);
        }
    }
    update();
}

QStringList CommitCheckView::rowTexts() const {
    QStringList out;
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* w = column_->itemAt(i)->widget();
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        else if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
    }
    return out;
}

// Without the box nothing is painted, which covers both the waiting row and the empty state.
void CommitCheckView::paintEvent(QPaintEvent*) {
    if (!boxed_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(box, themeEnvironment(this).color(blocking_ ? ThemeToken::removed : ThemeToken::modified, 0.08));
}

} // namespace tovak
