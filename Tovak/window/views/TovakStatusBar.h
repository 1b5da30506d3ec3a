#pragma once
// The thin bar along the bottom of the main window: whether the app is working and on what (or
// the companion under themes that have one), a configuration notice when saving failed, and for
// the open repository the unstaged and staged file counts, commits waiting to be pushed or under
// review, new remote commits (a button that starts a pull), a merge or rebase under way, and the
// open folder (a button that shows it in the file manager). It reads the model on every change
// of what it shows and keeps no state.
#include "Tovak/window/StatusBarState.h"

#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace tovak {

class CompanionStatusItem;
class ContentLabel;
class FadePresence;
class PaneCardFactory;
class TokenLabel;
class TovakModel;
class WaitingIndicator;
class WindowPeers;

class TovakStatusBar : public QWidget {
    Q_OBJECT
public:
    TovakStatusBar(TovakModel& model, WindowPeers& peers, PaneCardFactory* parts = nullptr, QWidget* parent = nullptr);
    const StatusBarState& state() const { return state_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TovakModel& model_;
    WindowPeers& peers_;
    StatusBarState state_;
    QWidget* update_ = nullptr;
    CompanionStatusItem* companion_;
    QWidget* activity_;
    WaitingIndicator* waiting_;
    QWidget* mark_;
    FadePresence* waitingFade_;
    FadePresence* markFade_;
    ContentLabel* activityText_;
    TokenLabel* notice_;
    QWidget* repository_;
    ContentLabel* unstaged_;
    ContentLabel* staged_;
    ContentLabel* unpushed_;
    ContentLabel* inReview_;
    QPushButton* pull_;
    TokenLabel* operation_;
    QPushButton* folder_;
};

} // namespace tovak
