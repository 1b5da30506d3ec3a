#pragma once
// One pill of the agent pane's tab strip: the session's status mark (waiting for permission,
// working, failed, unseen, quiet), its title, and a close button that a busy session disables.
// A click anywhere else selects it. It only presents the session and runs the two actions.
#include "Tovak/agents/ACPAgentSession.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace tovak {

class AgentSessionTab final : public QWidget {
    Q_OBJECT

public:
    AgentSessionTab(ACPAgentSession* session, bool selected, bool showsAgent, std::function<void()> select,
                    std::function<void()> close, QWidget* parent = nullptr);

    ACPAgentSession* session() const { return session_; }
    QToolButton* closeButton() const { return close_; }
    QString title() const;
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<ACPAgentSession> session_;
    bool selected_;
    bool showsAgent_;
    std::function<void()> select_;
    QToolButton* close_;
};

} // namespace tovak
