#pragma once
// The two views that float over the main content. `TopNotices`, at the top centre, stacks the
// window's transient notices: the agent activity capsule above the large-repository offer, 8
// points apart and 4 below the top; each notice decides itself whether it shows. `FloatingAssist`,
// in the bottom trailing corner, shows the AI assist card 18 points in from the edges while an
// assist is open and the page does not show it beside itself (an explain assist over the diff or
// all-changes page). The notices and the card are other areas' widgets, taken from the factory.
#include <QWidget>

namespace tovak {

class FadePresence;

class PaneCardFactory;
class TovakModel;

// Whether the page shows the assist beside itself: diff or all changes with an explain assist.
bool showsAssistBeside(const TovakModel& model);

class TopNotices : public QWidget {
    Q_OBJECT
public:
    TopNotices(TovakModel& model, PaneCardFactory& parts, QWidget* parent = nullptr);
};

class FloatingAssist : public QWidget {
    Q_OBJECT
public:
    FloatingAssist(TovakModel& model, PaneCardFactory& parts, QWidget* parent = nullptr);
    bool cardShown() const { return shown_; }
    FadePresence& fade() const { return *fade_; }
    void refresh();

private:
    TovakModel& model_;
    QWidget* card_ = nullptr;
    bool shown_ = false;
    FadePresence* fade_;
};

} // namespace tovak
