/*
 * Fills a vertically centred panel with a mark, a title and follow-up rows that depend on the
 * snapshot, the fetch state and the review count. refresh() discards the rows and builds them
 * again through addText() and addButton(), whose call order is the order on screen. A clean
 * workspace gets a phrase or a plain title; otherwise stashed changes, commits to pull and commits
 * to push each add a text and a button. An undo button can close either form. The buttons mostly
 * set flags on the model and leave the rest to whatever observes them.
 */
#include "Tovak/review/views/DoneState.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/review/ReviewDoneSummary.h"
#include "Tovak/review/ReviewRunners.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/LayoutRows.h"

#include "TovakCore/base/Unicode.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

namespace {
// The position in this array decides which day shows which phrase, so adding or removing one
// shifts the choice for other dates too.
const char* const phrases[] = {"今天都收好了", "收工！", "一处不落", "今日事，今日毕", "清清爽爽", "All clear.", "Ship it.",
                               "Nothing left. Go touch grass.", "C'est fini !", "Voilà, tout est propre.", "¡Listo!",
                               "Feierabend!", "Tutto a posto.", "お疲れさまでした"};
}

DoneState::DoneState(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("review-done"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    rows_ = new QWidget(this);
    column_ = new QVBoxLayout(rows_);
    column_->setSpacing(12);
    column_->setContentsMargins(0, 0, 0, 0);
    // rows_ sits between two equal stretches, which keeps it in the middle while refresh()
    // replaces only what is inside column_.
    outer->addWidget(rows_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    observer_ = new ModelObserver(model_,
                                  {PropertyId::snapshot, PropertyId::lastFetch, PropertyId::fetchProblem, PropertyId::inReviewCount,
                                   PropertyId::dailyStats, PropertyId::busy, PropertyId::undoLabel},
                                  [this] { refresh(); }, this);
    refresh();
}

QString DoneState::phraseOfDay(std::int64_t dayNumber) {
    // Kept signed so that the remainder below is computed in signed arithmetic; the unsigned type
    // of std::size would turn a negative day into a huge number.
    const std::int64_t n = std::size(phrases);
    // The second step brings negative remainders back into range. With 14 phrases, day 28 gives
    // index 0, and day -1 gives -1, then 13, the last phrase.
    return QString::fromUtf8(phrases[((dayNumber % n) + n) % n]);
}

QLabel* DoneState::addText(const QString& text, double points, bool strong) {
    auto* label = new QLabel(text, rows_);
    label->setFont(ThemeFonts::font(themeEnvironment(this).style(), points, strong ? QFont::DemiBold : QFont::Normal));
    label->setAlignment(Qt::AlignHCenter);
    if (!strong) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, themeEnvironment(this).color(ThemeToken::secondaryText));
        label->setPalette(p);
    }
    column_->addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

QPushButton* DoneState::addButton(const QString& text, std::function<void()> action) {
    auto* button = new QPushButton(text, rows_);
    // The enabled state is fixed when the button is built; busy is among the observed properties,
    // so a change of it rebuilds the rows with the new state.
    button->setEnabled(!model_.project.busy);
    connect(button, &QPushButton::clicked, this, std::move(action));
    column_->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

void DoneState::refresh() {
    removeLayoutRows(column_);
    const OptionalSnapshot& shown = model_.project.snapshot.get();
    const RepositorySnapshot* snapshot = shown ? &*shown : nullptr;
    const std::int64_t inReview = model_.review.inReviewCount;
    const auto summary = ReviewDoneSummary::of(snapshot, inReview, std::chrono::system_clock::now());
    const ThemeEnvironment& env = themeEnvironment(this);
    // Added first, while still empty, to hold the top row; the branches below fill in its sign,
    // and the clean one also recolours it.
    QLabel* mark = addText({}, 34, false);
    if (isWorkspaceClean(snapshot, inReview)) {
        mark->setText(QStringLiteral("✓"));
        QPalette p = mark->palette();
        p.setColor(QPalette::WindowText, env.color(ThemeToken::added));
        mark->setPalette(p);
        // With remotes configured, a missing or failed fetch means the remote state is not
        // confirmed, so the title stays plain instead of using the phrase of the day. A repository
        // without remotes has nothing to fetch and gets the phrase.
        const bool unchecked = snapshot && !snapshot->remotes.empty() && (!model_.flows.lastFetch.get() || model_.flows.fetchProblem.get());
        addText(unchecked ? QStringLiteral("工作区干净") : phraseOfDay(QDate::currentDate().toJulianDay()), 15, true);
        if (inReview > 0) addText(QString::number(inReview) + QStringLiteral(" 个提交在评审中，合并后会自动消失"), 12, false);
    } else {
        const bool behind = summary && summary->behind && *summary->behind >= 1;
        const bool parked = snapshot && snapshot->stashCount && *snapshot->stashCount >= 1;
        mark->setText(behind ? QStringLiteral("⇣") : QStringLiteral("✓"));
        // Being behind takes precedence over stashes in the mark and title, but both still get
        // their own rows: 2 commits behind with 1 stash shows the arrow, then the stash row, then
        // the pull row.
        addText(behind ? QStringLiteral("工作区干净") : parked ? QStringLiteral("工作区已清空") : QStringLiteral("改动都提交了"), 15, true);
        if (parked) {
            addText(QStringLiteral("另有 ") + QString::number(*snapshot->stashCount) + QStringLiteral(" 批暂放的改动"), 12, false);
            addButton(QStringLiteral("查看暂放的改动…"), [this] { model_.flows.showStashes = true; })
                ->setToolTip(QStringLiteral("每批写着改了什么、拿回会不会冲突，再决定拿回哪一批"));
        }
        if (behind) {
            // Without a successful recent fetch the count is only what was last recorded, and the
            // wording says so.
            const bool stale = !model_.flows.lastFetch.get() || model_.flows.fetchProblem.get();
            addText((stale ? QStringLiteral("上次记录有 ") : QStringLiteral("有 ")) + QString::number(*summary->behind) +
                        QStringLiteral(" 个提交待拉取"),
                    12, false);
            addButton(QStringLiteral("拉取…"), [this] { model_.flows.showPull = true; })->setObjectName(QStringLiteral("clean-workspace-pull"));
        }
        // The unpushed count is used only when it is not flagged as missing, so an unknown count
        // produces no row rather than a wrong number.
        if (summary && !summary->unpushedMissing && summary->unpushed >= 1) {
            addText(QStringLiteral("还有 ") + QString::number(summary->unpushed) + QStringLiteral(" 个提交没有推送"), 12, false);
            addButton(QStringLiteral("推送…"), [this] { model_.commit.showDelivery = true; });
        }
    }
    if (const OptionalText& label = model_.review.undoLabel; label) {
        addButton(QStringLiteral("撤销：") + QString::fromStdString(graphemePrefix(*label, 36)), [this] {
            // The label is read again at the click because the button was built from an earlier
            // state; the tour step completes only if there is still something to undo.
            if (model_.review.undoLabel.get()) model_.peers().completeTourStep(model_, "undo");
            review::undoOrRedo(model_, true);
        });
    }
}

QStringList DoneState::rowTexts() const {
    QStringList out;
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* w = column_->itemAt(i)->widget();
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        else if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
    }
    return out;
}

QPushButton* DoneState::button(const QString& text) const {
    // Matches the whole text and returns the first hit, so the undo button is found only with its
    // label included. Text rows fail the cast and are passed over.
    for (int i = 0; i < column_->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(column_->itemAt(i)->widget()); b && b->text() == text) return b;
    return nullptr;
}

} // namespace tovak
