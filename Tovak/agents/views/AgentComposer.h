#pragma once
// The bottom of the agent pane: the context items handed to the agent as removable chips, the
// draft editor (the model's agentDraft, two ways) and the send button (Ctrl+Return); or, for a
// read-only Codex record, the notice that offers to continue it in the terminal. Draft and items
// live in the model; the composer keeps no state of its own.
#include "Tovak/agents/AgentConversations.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace tovak {

class ModelObserver;

class AgentComposer final : public QWidget {
    Q_OBJECT

public:
    AgentComposer(AgentConversations& conversations, QWidget* parent = nullptr);

    // Whether the current session can be used at all (the pane knows the adapters' availability).
    void setCanUseSession(bool can);
    void refresh();
    void focusEditor();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* sendButton() const { return send_; }
    QWidget* readOnlyNotice() const { return readOnly_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    void fitEditor();

    AgentConversations& conversations_;
    ModelObserver* observer_ = nullptr;
    bool canUse_ = false;
    QWidget* composer_ = nullptr;
    QScrollArea* chipScroll_ = nullptr;
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QPushButton* send_ = nullptr;
    QWidget* readOnly_ = nullptr;
    QPushButton* resume_ = nullptr;
    std::vector<std::string> shownChips_;
};

} // namespace tovak
