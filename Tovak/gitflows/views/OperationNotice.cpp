/*
 * Shows what to do while a rebase or merge is stopped and sends the button clicks to GitFlows. The
 * constructor builds the layout for the one operation it is given. After that, changes of the busy
 * flag or the snapshot lead to refresh(), which only switches the buttons on and off; it neither
 * changes the text nor removes the notice.
 */
#include "Tovak/gitflows/views/OperationNotice.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace flowviews;

OperationNotice::OperationNotice(TovakModel& model, RepositoryOperation operation, QWidget* parent)
    : QFrame(parent), model_(model), operation_(operation) {
    setObjectName("operation-notice");
    setFrameShape(QFrame::StyledPanel);
    GitFlows& flows = GitFlows::install(model);
    const bool rebase = operation == RepositoryOperation::rebase;
    const std::string word(title(operation));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 10, 12, 10);
    auto* heading = new QLabel(qs(word + "停在中途"));
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    stack->addWidget(heading);
    stack->addWidget(caption(qs(rebase ? "解决冲突、暂存这些文件后，点「继续变基」。" : "解决冲突、暂存这些文件后照常提交，就完成了合并。")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (rebase) {
        // Made for a rebase only. For a merge the pointer stays null, since an ordinary commit
        // finishes it, so later uses test it.
        continueButton_ = new QPushButton(qs("继续变基"));
        continueButton_->setObjectName("operation-continue");
        connect(continueButton_, &QPushButton::clicked, this, [&flows] { flows.continueRebase(); });
    }
    abandonButton_ = new QPushButton(qs("放弃" + word));
    abandonButton_->setObjectName("operation-abandon");
    connect(abandonButton_, &QPushButton::clicked, this, [&flows] { flows.abandonOperation(); });
    buttons->addWidget(abandonButton_);
    if (continueButton_) buttons->addWidget(continueButton_);
    stack->addLayout(buttons);
    // Owned by this widget, so the callback that captures it goes away with it.
    new ModelObserver(model, {PropertyId::busy, PropertyId::snapshot}, [this] { refresh(); }, this);
    refresh();
}

void OperationNotice::refresh() {
    const bool busy = model_.project.busy;
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    const bool conflicted =
        snapshot && std::any_of(snapshot->files.begin(), snapshot->files.end(), [](const FileChange& f) { return f.isConflict(); });
    // Conflicts hold back continuing but not abandoning, which must stay possible as the way out
    // of them.
    if (continueButton_) continueButton_->setEnabled(!busy && !conflicted);
    abandonButton_->setEnabled(!busy);
}

} // namespace tovak
