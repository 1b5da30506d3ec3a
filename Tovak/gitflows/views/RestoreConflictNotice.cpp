/*
 * Explains conflicts in the work tree and, when a stash restore caused them, offers to take that
 * restore back. The constructor builds both variants' widgets once, and refresh picks the wording
 * and shows or hides the button from the model's conflictedRestores. Whether the notice as a whole
 * is shown is not decided here.
 */
#include "Tovak/gitflows/views/RestoreConflictNotice.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace flowviews;

RestoreConflictNotice::RestoreConflictNotice(TovakModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName("restore-conflict-notice");
    setFrameShape(QFrame::StyledPanel);
    GitFlows& flows = GitFlows::install(model);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 10, 12, 10);
    auto* heading = new QLabel(qs("工作区里有冲突"));
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    stack->addWidget(heading);
    text_ = caption();
    stack->addWidget(text_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    takeBack_ = new QPushButton(qs("撤回这次拿回"));
    takeBack_->setObjectName("restore-take-back");
    connect(takeBack_, &QPushButton::clicked, this, [&flows] { flows.takeBackConflictedRestore(); });
    buttons->addWidget(takeBack_);
    stack->addLayout(buttons);
    new ModelObserver(model, {PropertyId::busy, PropertyId::conflictedRestores, PropertyId::repositoryURL},
                      [this] { refresh(); }, this);
    refresh();
}

void RestoreConflictNotice::refresh() {
    const OptionalText& url = model_.project.repositoryURL;
    const StashEntryMap& restores = model_.flows.conflictedRestores;
    // Restores are keyed by repository, so one that conflicted elsewhere doesn't affect this text.
    // Without an open repository the lookup yields end(), which reads as "not from a stash"; it is
    // dereferenced only when fromStash holds.
    const auto it = url ? restores.find(*url) : restores.end();
    const bool fromStash = it != restores.end();
    text_->setText(fromStash ? qs("拿回「" + it->second.message +
                                  "」时有冲突。在编辑器里解决冲突后暂存即可；也可以撤回这次拿回，文件回到拿回之前，暂放的改动还在列表里。")
                             : qs("有文件处于冲突状态：在编辑器里解决冲突，然后暂存这些文件。"));
    takeBack_->setVisible(fromStash);
    // The button stays in view but disabled during other work.
    takeBack_->setEnabled(!model_.project.busy);
}

} // namespace tovak
