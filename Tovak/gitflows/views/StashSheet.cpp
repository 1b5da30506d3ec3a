/*
 * Parks the work tree's changes, lists the parked entries with their restore forecast, and shows
 * one entry's patch on request. The constructor builds the fixed parts, and refresh rebuilds the
 * rows from stashEntries and stashPlans, matched by entry id. Parking, restoring and dropping go
 * to GitFlows, whose results come back through the observed model properties. The patch takes
 * another path: show asks for the diffs asynchronously and fills the text view when they arrive,
 * so refresh leaves it alone.
 */
#include "Tovak/gitflows/views/StashSheet.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/BusyButton.h"
#include "Tovak/theme/views/TovakStyle.h"

#include "TovakCore/base/Text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tovak {

using namespace flowviews;

namespace {

// The stash's files one after another, each as git printed its patch.
QString patchText(const std::vector<FileDiff>& diffs) {
    QString text;
    for (const FileDiff& diff : diffs) {
        text += qs("── " + diff.file().path + "\n");
        // A file without patch text still gets a line under its title: the diff's own notice, or a
        // fixed phrase when it has none.
        text += diff.rawPatch().empty() ? qs(diff.notice().value_or("（没有文本改动可显示）") + "\n") : qs(diff.rawPatch());
    }
    return text;
}

// A blocker replaces the whole summary, since file counts mean little when the restore can't run.
// Otherwise 3 files with conflicts in a.txt and b.txt give "3 个文件，拿回时会和这些文件冲突：a.txt、b.txt".
std::string restoreSummary(const StashRestorePlan& plan) {
    if (plan.blocker) return *plan.blocker;
    std::string text = std::to_string(plan.files.size()) + " 个文件";
    if (!plan.conflicts.empty()) text += "，拿回时会和这些文件冲突：" + join(plan.conflicts, "、");
    return text;
}

} // namespace

struct StashSheet::Controls {
    QLineEdit* note = nullptr;
    BusyButton* park = nullptr;
    QLabel* parkBlocker = nullptr;
    QVBoxLayout* rows = nullptr;
    QLabel* empty = nullptr;
    QLabel* shownTitle = nullptr;
    QPlainTextEdit* patch = nullptr;
    // Id of the stash last asked for with show, empty before the first request; replies for other
    // ids are dropped by comparing against it.
    std::string shown;
};

StashSheet::StashSheet(TovakModel& model, QWidget* parent)
    : QWidget(parent), model_(model), controls_(std::make_unique<Controls>()) {
    setObjectName("stash-sheet");
    setFixedWidth(620);
    Controls& c = *controls_;
    GitFlows& flows = GitFlows::install(model);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(10);
    outer->addWidget(heading(qs("暂放的改动")));
    auto* parkRow = new QHBoxLayout;
    c.note = new QLineEdit;
    c.note->setObjectName("stash-note");
    setThemedTextField(c.note);
    c.note->setPlaceholderText(qs("备注（可不填，默认写上文件名）"));
    parkRow->addWidget(c.note, 1);
    // The note is handed over before the field is cleared, so the next parking doesn't reuse it.
    c.park = new BusyButton(qs("暂放全部改动"), [this, &flows] {
        flows.stashChanges(controls_->note->text().toStdString(), false);
        controls_->note->clear();
    });
    c.park->setObjectName("stash-park");
    parkRow->addWidget(c.park);
    outer->addLayout(parkRow);
    c.parkBlocker = caption();
    outer->addWidget(c.parkBlocker);

    c.empty = caption(qs("没有暂放的改动。"));
    outer->addWidget(c.empty);
    auto* list = new QWidget;
    c.rows = new QVBoxLayout(list);
    c.rows->setContentsMargins(0, 0, 0, 0);
    c.rows->setSpacing(8);
    // This stretch must remain the layout's last item: it pushes the rows to the top, and refresh
    // counts on it when clearing and inserting.
    c.rows->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns auto-fill on for the widget it receives; set earlier,
    // it would be undone and the list would paint its own background.
    list->setAutoFillBackground(false);
    scroll->setMinimumHeight(180);
    outer->addWidget(scroll, 2);
    c.shownTitle = caption();
    outer->addWidget(c.shownTitle);
    c.patch = new QPlainTextEdit;
    c.patch->setObjectName("stash-patch");
    c.patch->setReadOnly(true);
    c.patch->setLineWrapMode(QPlainTextEdit::NoWrap);
    c.patch->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Stays hidden until the first patch has been read successfully.
    c.patch->hide();
    outer->addWidget(c.patch, 2);

    auto* footer = new QHBoxLayout;
    footer->addWidget(caption(qs("暂放、拿回和删除都可以用 Ctrl+Alt+Z 撤销。")), 1);
    auto* done = new QPushButton(qs("完成"));
    done->setObjectName("stash-done");
    connect(done, &QPushButton::clicked, this, [this] { model_.flows.showStashes = false; });
    footer->addWidget(done);
    outer->addLayout(footer);
    new ModelObserver(model, {PropertyId::stashEntries, PropertyId::stashPlans, PropertyId::busy, PropertyId::snapshot},
                      [this] { refresh(); }, this);
    refresh();
}

StashSheet::~StashSheet() = default;

void StashSheet::refresh() {
    Controls& c = *controls_;
    GitFlows& flows = GitFlows::install(model_);
    const bool busy = model_.project.busy;
    const auto blocker = flows.stashBlocker(false);
    c.park->setBusy(busy);
    // Parking needs both an idle repository and no blocker; the blocker's reason appears in the
    // caption below the button.
    c.park->setEnabled(!busy && !blocker);
    c.parkBlocker->setText(qs(blocker.value_or("")));
    c.parkBlocker->setVisible(blocker.has_value());
    // Stops at one item so the trailing stretch survives. takeAt hands the item over, hence the
    // delete, while the widget goes through deleteLater because this refresh may run inside a
    // click from a button in that very row.
    while (c.rows->count() > 1) {
        QLayoutItem* item = c.rows->takeAt(0);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& entries = model_.flows.stashEntries.get();
    const auto& plans = model_.flows.stashPlans.get();
    c.empty->setVisible(entries.empty());
    int position = 0;
    for (const StashEntry& entry : entries) {
        auto* row = new QWidget;
        row->setObjectName(qs("stash-row-" + std::to_string(position)));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto* top = new QHBoxLayout;
        auto* message = new QLabel(qs(entry.message));
        message->setWordWrap(true);
        top->addWidget(message, 1);
        auto* restore = new QPushButton(qs("拿回"));
        auto* show = new QPushButton(qs("查看"));
        auto* drop = new QPushButton(qs("删除"));
        restore->setObjectName(qs("stash-restore-" + std::to_string(position)));
        drop->setObjectName(qs("stash-drop-" + std::to_string(position)));
        auto plan = plans.find(entry.id);
        // An entry whose plan isn't there yet can still be restored; only a known blocker or the
        // busy flag disables the button.
        restore->setEnabled(!busy && (plan == plans.end() || !plan->second.blocker));
        drop->setEnabled(!busy);
        top->addWidget(restore);
        top->addWidget(show);
        top->addWidget(drop);
        stack->addLayout(top);
        std::string details = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry.date)).toString("yyyy-MM-dd HH:mm").toStdString();
        if (!entry.branch.empty()) details += " · " + entry.branch;
        if (plan != plans.end()) details += " · " + restoreSummary(plan->second);
        stack->addWidget(caption(qs(details)));
        // The entry is captured by value, since the model's list may be replaced before the click.
        connect(restore, &QPushButton::clicked, this, [&flows, entry] { flows.restoreStash(entry); });
        connect(drop, &QPushButton::clicked, this, [&flows, entry] { flows.dropStash(entry); });
        // The local button named show hides the method, so the call needs this->.
        connect(show, &QPushButton::clicked, this, [this, id = entry.id] { this->show(id); });
        // Inserting at the running position keeps the model's order and leaves the stretch behind
        // the last row.
        c.rows->insertWidget(position++, row);
    }
}

// The id is recorded before the request starts, so even an immediate reply finds it in place.
void StashSheet::show(const std::string& id) {
    Controls& c = *controls_;
    c.shown = id;
    c.shownTitle->setText(qs("正在读取…"));
    QPointer<StashSheet> self(this);
    GitFlows::install(model_).stashDiffs(id).then([self, id](const Outcome<std::vector<FileDiff>>& diffs) {
        // The sheet may be gone when the reply arrives, which the QPointer reveals. After clicks
        // on A and then B, a late reply for A finds shown set to B and is ignored, so it can't
        // overwrite B's patch.
        if (!self || self->controls_->shown != id) return;
        Controls& c = *self->controls_;
        if (!diffs.ok()) {
            c.shownTitle->setText(qs("读取失败：" + describe(diffs.error())));
            return;
        }
        c.shownTitle->setText(qs("这份暂放的改动："));
        c.patch->setPlainText(patchText(diffs.get()));
        c.patch->show();
    });
}

void StashSheet::keyPressEvent(QKeyEvent* event) {
    // Clears the model flag, as the done button does.
    if (event->key() == Qt::Key_Escape) {
        model_.flows.showStashes = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tovak
