#pragma once
// The capsule at the top of the main window: what an agent is doing in the open project (a turn
// in progress), a finished turn waiting for review with review, filter and whole-turn undo, or
// files that changed outside any recorded turn. It shows whatever the model's capsule says and
// is empty without one; every action goes to the model and the agent turns.
#include <QWidget>

class QHBoxLayout;

namespace tovak {

class AgentTurnsModel;
class ModelObserver;
class TovakModel;

class ActivityCapsuleView final : public QWidget {
    Q_OBJECT
public:
    ActivityCapsuleView(TovakModel& model, AgentTurnsModel& turns, QWidget* parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearRow();

    TovakModel& model_;
    AgentTurnsModel& turns_;
    QHBoxLayout* row_;
    ModelObserver* observer_;
};

} // namespace tovak
