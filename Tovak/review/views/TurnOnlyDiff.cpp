/*
 * Shows one file before and after one turn, fetched asynchronously. `load` records the key and
 * starts the request; the continuation stores the result and calls `present`, which fills and
 * shows or hides the labels, the list and the waiting indicator. A generation counter ties each
 * reply to its request. Each `present` ends with `heightChanged`, so the page can make room.
 */
#include "Tovak/review/views/TurnOnlyDiff.h"

#include "Tovak/diff/DocumentText.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace tovak {

namespace {

// Copies the font and colour out of the theme into the label, which is why `restyle` has to run
// again after a theme change.
void styleCaption(QLabel* l, QFont::Weight weight) {
    l->setFont(ThemeFonts::font(themeEnvironment(l).style(), 11, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, themeEnvironment(l).color(ThemeToken::secondaryText));
    l->setPalette(p);
}

QLabel* caption(const QString& text, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    styleCaption(l, weight);
    l->setWordWrap(true);
    return l;
}

} // namespace

TurnOnlyDiff::TurnOnlyDiff(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("review-turn-only"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    title_ = caption(QStringLiteral("⟲ 只看这一轮"), this, QFont::Medium);
    note_ = caption({}, this);
    diffNotice_ = caption({}, this);
    list_ = new DiffListView(actions_, this);
    list_->setReadOnly(true);
    list_->setShowsHeaders(false);
    list_->setAllowsLineSelection(false);
    list_->setQuietHunkActions(true);
    list_->setSideTitles(std::make_pair(std::string("这一轮之前"), std::string("这一轮之后")));
    list_->setAgentTitle("agent");
    waiting_ = new WaitingIndicator({}, this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    footer_ = caption(QStringLiteral("下面是文件现在的差异，在这里收下或丢弃。"), this);
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(note_), static_cast<QWidget*>(diffNotice_),
                       static_cast<QWidget*>(list_), static_cast<QWidget*>(waiting_)})
        column->addWidget(w);
    column->addSpacing(4);
    column->addWidget(divider);
    column->addWidget(footer_);
    // With no result yet, this first call hides the list and shows the waiting indicator.
    present();
}

void TurnOnlyDiff::restyle() {
    styleCaption(title_, QFont::Medium);
    for (QLabel* l : {note_, diffNotice_, footer_}) styleCaption(l, QFont::Normal);
}

void TurnOnlyDiff::load(const std::string& batch, const std::string& path, bool unified) {
    unified_ = unified;
    // Set before the key test, so switching the layout for the same key does not fetch again.
    list_->setDiffLayout(unified ? DiffLayout::unified : DiffLayout::sideBySide);
    // Generation 0 means nothing was requested yet; without that test a first key of two empty
    // strings would equal the initial members and never load.
    if (generation_ && batch == batch_ && path == path_) return;
    batch_ = batch;
    path_ = path;
    const std::uint64_t generation = ++generation_;
    QPointer<TurnOnlyDiff> self(this);
    review::turnDiff(model_, path, batch).then([self, generation](const Outcome<review::TurnDiff>& outcome) {
        // The pointer test has to come first, because the generation is read through it.
        if (!self || self->generation_ != generation || !outcome.ok()) return;  // a newer key took over
        self->result_ = outcome.get();
        self->loaded_ = true;
        self->present();
    });
}

void TurnOnlyDiff::present() {
    // Tells apart no result yet (null pointer) and a result without a diff (empty optional); the
    // latter can still carry a note.
    const std::optional<FileDiff>* diff = result_ ? &result_->diff : nullptr;
    const bool hasDiff = diff && diff->has_value();
    const auto note = result_ ? result_->note : std::nullopt;
    note_->setText(note ? QString::fromStdString(*note) : QString());
    note_->setVisible(note.has_value());
    const auto notice = hasDiff ? (*diff)->notice() : std::nullopt;
    diffNotice_->setText(notice ? QString::fromStdString(*notice) : QString());
    diffNotice_->setVisible(notice.has_value());
    // Once a result has arrived `loaded_` stays true, so a later key does not bring the indicator
    // back over the earlier comparison.
    waiting_->setVisible(!hasDiff && !loaded_);
    list_->setVisible(hasDiff);
    if (hasDiff) {
        list_->setPlans({std::make_shared<const SideBySideDisplayBudget::Plan>(
            SideBySideDisplayBudget::plan(std::make_shared<const FileDiff>(**diff)))});
        // An estimate of 300 gives a list 300 high; one of 900 is held at 480 and the rest
        // scrolls.
        list_->setFixedHeight(std::min(listHeight, int(documenttext::estimatedHeight(**diff, unified_))));
    }
    adjustSize();
    emit heightChanged();
}

} // namespace tovak
