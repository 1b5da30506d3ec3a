#pragma once
// The companion in the status bar: a 16-point still mark and the model's status text. It
// celebrates each new commit for 1.6 s ("已提交 " and the short id) unless an agent turn waits
// for review or an error shows; a newer commit's celebration is never cut short by an older timer.
#include "Tovak/model/Clock.h"
#include "Tovak/model/ModelValues.h"
#include "Tovak/theme/views/CompanionMark.h"
#include "Tovak/window/CompanionState.h"

#include <QWidget>

#include <optional>

namespace tovak {

class TovakModel;
class TokenLabel;
class WindowPeers;

class CompanionStatusItem : public QWidget {
    Q_OBJECT
public:
    CompanionStatusItem(TovakModel& model, WindowPeers& peers, QWidget* parent = nullptr);
    CompanionState shownState() const { return mark_->state(); }
    QString shownText() const;
    const std::optional<CommitToast>& celebrating() const { return celebrating_; }
    void refresh();

private:
    TovakModel& model_;
    WindowPeers& peers_;
    CompanionMark* mark_;
    TokenLabel* text_;
    std::optional<CommitToast> celebrating_;
    std::optional<CommitToast> lastSeen_;
    ScheduledCall celebrationEnd_;
};

} // namespace tovak
