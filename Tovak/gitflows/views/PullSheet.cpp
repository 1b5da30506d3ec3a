/*
 * Draws the pull state held in the model and writes the user's choices back to it. The constructor
 * builds every control once; refresh() then shows, hides and fills them whenever the plan, kind,
 * loading flag, problem or busy flag changes. Choosing a way to pull sets flows.pullKind, which
 * comes back through the observer as a new command line and blocker. Confirming goes to GitFlows,
 * and closing only clears flows.showPull.
 */
#include "Tovak/gitflows/views/PullSheet.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/BusyButton.h"
#include "Tovak/theme/views/ThemedSegmented.h"
#include "Tovak/theme/views/WaitingIndicator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace flowviews;
using PullKind = GitRepository::PullKind;

// Plain pointers for refresh() to reach the controls. The widgets belong to the sheet through its
// layout, so nothing is deleted from here.
struct PullSheet::Controls {
    WaitingLabel* waiting = nullptr;
    QLabel* problem = nullptr;
    QLabel* summary = nullptr;
    ThemedSegmented* kind = nullptr;
    QLabel* commandTitle = nullptr;
    QLabel* command = nullptr;
    QLabel* blocker = nullptr;
    BusyButton* pull = nullptr;
};

PullSheet::PullSheet(TovakModel& model, QWidget* parent)
    : QWidget(parent), model_(model), controls_(std::make_unique<Controls>()) {
    setObjectName("pull-sheet");
    setFixedWidth(520);
    Controls& c = *controls_;
    GitFlows& flows = GitFlows::install(model);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);
    outer->addWidget(heading(qs("拉取远端的提交")));
    c.waiting = new WaitingLabel(qs("正在取回远端并比较…"));
    outer->addWidget(c.waiting);
    c.problem = new QLabel;
    c.problem->setObjectName("pull-problem");
    c.problem->setWordWrap(true);
    c.problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(c.problem);
    c.summary = new QLabel;
    c.summary->setObjectName("pull-summary");
    c.summary->setWordWrap(true);
    outer->addWidget(c.summary);
    // Each choice carries its PullKind as an int inside a QVariant; the handler below casts it
    // back, so both must use the same enum.
    c.kind = new ThemedSegmented({{QVariant(int(PullKind::fastForward)), qs("快进")},
                                  {QVariant(int(PullKind::rebase)), qs("变基")},
                                  {QVariant(int(PullKind::merge)), qs("合并")}},
                                 QVariant(int(model.flows.pullKind.get())));
    c.kind->setObjectName("pull-kind");
    connect(c.kind, &ThemedSegmented::selectionChanged, this,
            [this](const QVariant& value) { model_.flows.pullKind = PullKind(value.toInt()); });
    outer->addWidget(c.kind, 0, Qt::AlignLeft);
    c.commandTitle = caption(qs("将要运行："));
    outer->addWidget(c.commandTitle);
    c.command = commandLine();
    c.command->setObjectName("pull-command");
    outer->addWidget(c.command);
    c.blocker = caption();
    c.blocker->setObjectName("pull-blocker");
    outer->addWidget(c.blocker);
    outer->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->addWidget(caption(qs("拉取后可以用 Ctrl+Alt+Z 撤销。")), 1);
    auto* cancel = new QPushButton(qs("取消"));
    // The sheet does not close itself: it lowers the flag and leaves the rest to whoever watches
    // it.
    connect(cancel, &QPushButton::clicked, this, [this] { model_.flows.showPull = false; });
    footer->addWidget(cancel);
    c.pull = new BusyButton(qs("拉取"), [&flows] { flows.confirmPull(); });
    c.pull->setObjectName("pull-confirm");
    c.pull->setDefault(true);
    footer->addWidget(c.pull);
    outer->addLayout(footer);
    // Must list each property refresh() reads, or the sheet would show an old state after that one
    // changes.
    new ModelObserver(model,
                      {PropertyId::pullPlan, PropertyId::pullKind, PropertyId::pullLoading, PropertyId::pullProblem,
                       PropertyId::busy},
                      [this] { refresh(); }, this);
    refresh();
}

// Defined here because the unique_ptr needs the complete Controls to destroy it, and the header
// only declares that type.
PullSheet::~PullSheet() = default;

void PullSheet::refresh() {
    Controls& c = *controls_;
    const bool loading = model_.flows.pullLoading;
    const OptionalPullPlan& plan = model_.flows.pullPlan;
    const OptionalText& problem = model_.flows.pullProblem;
    const PullKind kind = model_.flows.pullKind;
    c.waiting->setVisible(loading);
    c.waiting->setWaiting(loading);
    c.problem->setVisible(problem.has_value());
    c.problem->setText(qs(problem.value_or("")));
    // While loading, an earlier plan may still be in the model; it counts as absent, so its
    // numbers and command are not shown or confirmed.
    const bool planned = plan.has_value() && !loading;
    for (QWidget* w : std::initializer_list<QWidget*>{c.summary, c.kind, c.commandTitle, c.command, c.blocker})
        w->setVisible(planned);
    std::optional<std::string> blocked;
    if (planned) {
        // With 3 commits behind and 2 ahead both parts are shown; with 0 ahead the sentence ends
        // after the first.
        std::string summary = "「" + plan->branch + "」落后 " + plan->upstream + " " + std::to_string(plan->behind) + " 个提交";
        if (plan->ahead > 0) summary += "，另有 " + std::to_string(plan->ahead) + " 个本地提交远端没有";
        c.summary->setText(qs(summary + "。"));
        c.kind->setSelection(QVariant(int(kind)));
        c.command->setText(qs(plan->command(kind)));
        // Depends on the chosen kind, so a plan that cannot be fast-forwarded may still allow a
        // rebase. The label was made visible by the loop above and is hidden again when nothing
        // blocks.
        blocked = plan->blocked(kind);
        c.blocker->setText(qs(blocked.value_or("")));
        c.blocker->setVisible(blocked.has_value());
    }
    c.pull->setBusy(model_.project.busy);
    // planned is tested as well because blocked is also empty when there is no plan at all.
    c.pull->setEnabled(planned && !blocked && !model_.project.busy);
}

// Esc does the same as the cancel button; other keys go on to QWidget.
void PullSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        model_.flows.showPull = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tovak
