#pragma once
// The sheet of the open repository's other worktrees (folders agents work in side by side): what
// each holds that is not reviewed yet, and the actions on them: show the folder, open it as a
// project, or delete the folders that hold nothing of their own (their branches stay). Shown
// while the model's `showWorktrees` is set; each time it appears it asks for a fresh read.
// The clean-up confirmation is an alert above the sheet; it hands exactly the worktrees it was
// opened for to the model.
#include "TovakCore/git/SafetyTypes.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tovak {

class SheetOverlay;
class TovakModel;
class WindowPeers;

class WorktreesSheet : public QWidget {
    Q_OBJECT
public:
    WorktreesSheet(TovakModel& model, WindowPeers& peers, std::function<void()> dismiss, QWidget* parent = nullptr);

    // What the sheet's own state and the model say now (rebuilt on every change).
    void refresh();
    // The sheet appeared: the forced read of every worktree's state.
    void appeared();
    const std::optional<std::vector<WorktreeStatus>>& confirming() const { return confirming_; }
    SheetOverlay* confirmation() const { return confirmation_; }
    void confirm(std::vector<WorktreeStatus> worktrees);

private:
    QWidget* row(const WorktreeStatus& worktree);

    TovakModel& model_;
    WindowPeers& peers_;
    std::function<void()> dismiss_;
    QVBoxLayout* list_;
    QPushButton* cleanAll_;
    std::optional<std::vector<WorktreeStatus>> confirming_;
    SheetOverlay* confirmation_ = nullptr;
};

} // namespace tovak
