#pragma once
// The review-comments button in the editor card's toolbar: absent without comments of the open
// repository; a click sends the active comments to the terminal, its arrow opens the menu of the
// comments plan. Follows the comments, the agent session and `busy` through one observer.
#include "Tovak/window/ReviewCommentsPlan.h"

#include <QToolButton>

namespace tovak {

class ModelObserver;

class ReviewCommentsButton final : public QToolButton {
    Q_OBJECT
public:
    ReviewCommentsButton(WindowPeers& peers, QWidget* parent = nullptr);
    const ReviewCommentsPlan& plan() const { return plan_; }
    void refresh();

private:
    WindowPeers& peers_;
    ReviewCommentsPlan plan_;
    ModelObserver* observer_;
};

} // namespace tovak
