/*
 * Builds a text-only toolbar button whose title sums up the branch's distance from its upstream
 * and whose menu hands each action to GitFlows. The constructor wires the menu once, and refresh
 * recomputes title, help text and enabled states from the model whenever an observed property
 * changes.
 */
#include "Tovak/gitflows/views/RemoteToolbarButton.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QMenu>

namespace tovak {

using flowviews::qs;

RemoteToolbarButton::RemoteToolbarButton(TovakModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
    setObjectName("remote-toolbar-button");
    setPopupMode(QToolButton::InstantPopup);
    setMenuArrowAfterTitle(this);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The menu lambdas hold flows by reference, so it must outlive this button.
    GitFlows& flows = GitFlows::install(model);
    auto* menu = new QMenu(this);
    check_ = menu->addAction(qs("检查远端更新"), this, [&flows] { flows.checkRemotes(); });
    pull_ = menu->addAction(qs("拉取…"), this, [&flows] { flows.openPull(); });
    menu->addSeparator();
    remotes_ = menu->addAction(qs("管理远端…"), this, [&flows] { flows.openRemotes(); });
    setMenu(menu);
    new ModelObserver(model, {PropertyId::snapshot, PropertyId::fetchJobs, PropertyId::fetchProblem, PropertyId::lastFetch,
                              PropertyId::busy},
                      [this] { refresh(); }, this);
    refresh();
}

void RemoteToolbarButton::refresh() {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    setVisible(snapshot.has_value());
    if (!snapshot) return;
    // The null check comes first because isFetching takes the dereferenced URL.
    const bool fetching = model_.project.repositoryURL.get() && model_.isFetching(*model_.project.repositoryURL.get());
    QString title;
    if (snapshot->remotes.empty()) {
        title = qs("添加远端");
    } else if (!snapshot->upstream) {
        title = qs("没有上游");
    } else {
        const auto behind = snapshot->behind.value_or(0);
        const auto ahead = snapshot->ahead.value_or(0);
        // Missing counts are taken as 0. Behind 2 and ahead 1 give "↓2 ↑1"; 0 and 0 give the
        // synced title.
        title = behind == 0 && ahead == 0 ? qs("已同步") : qs("↓" + std::to_string(behind) + " ↑" + std::to_string(ahead));
    }
    if (fetching) title += qs(" …");
    setText(title);
    setToolTip(qs(remoteCheckText(model_).value_or("")));
    const bool busy = model_.project.busy;
    // A check waits only for a running fetch and needs a remote, while a pull is held back by busy
    // and needs an upstream.
    check_->setEnabled(!fetching && !snapshot->remotes.empty());
    pull_->setEnabled(!busy && snapshot->upstream.has_value());
    remotes_->setEnabled(true);
}

} // namespace tovak
