#pragma once
// The small searchable list of the project's agent sessions beside the conversation: the groups
// of the pane's session list for the current session, a reload button, rows that open a Codex
// record read-only (or switch to its open tab), and per row a menu to copy the id or continue the
// Codex session in the terminal. Claude sessions are listed for orientation only.
#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/AgentSessionListing.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tovak {

// "刚刚", "5 分钟前", "昨天", "03/07" or "2025/03/07" (local calendar).
std::string relativeTimeText(std::optional<double> date, double now);

class AgentSessionListView final : public QWidget {
    Q_OBJECT

public:
    AgentSessionListView(AgentConversations& conversations, AgentSessionListing& list, std::function<void()> onOpen,
                         QWidget* parent = nullptr);
    void refresh();

    QListWidget* rows() const { return rows_; }
    QLineEdit* search() const { return search_; }
    QLabel* body() const { return body_; }

private:
    void reload();
    void activate(int row);
    void menu(const QPoint& at);

    AgentConversations& conversations_;
    AgentSessionListing& list_;
    std::function<void()> onOpen_;
    QLineEdit* search_;
    QPushButton* reload_;
    QLabel* body_;
    QListWidget* rows_;
    std::vector<std::optional<AgentSessionListing::Item>> shown_;
};

} // namespace tovak
