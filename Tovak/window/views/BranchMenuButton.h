#pragma once
// The branch menu in the middle of the toolbar: a button labelled with the current branch, the
// commits still to push (in the theme's modified colour) and the commits in review (secondary),
// whose menu is the branch plan's items. It shows nothing without a snapshot and follows the
// model through one observer.
#include "Tovak/window/BranchMenuPlan.h"

#include <QToolButton>

namespace tovak {

class ModelObserver;

class BranchMenuButton final : public QToolButton {
    Q_OBJECT
public:
    BranchMenuButton(WindowPeers& peers, QWidget* parent = nullptr);
    const BranchMenuPlan& plan() const { return plan_; }
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    WindowPeers& peers_;
    BranchMenuPlan plan_;
    ModelObserver* observer_;
};

} // namespace tovak
