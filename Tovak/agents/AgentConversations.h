#pragma once
// The window model's side of the agent conversations: which sessions exist and in which tab order,
// which one is current, the adapter hosts they share (one per agent kind, project root and
// command line), and the operations the pane, the menus and the hand-off commands call. The
// sessions belong to the open repository only: the next operation that needs one after the
// repository changed closes every session and host of the previous one and brings back its newest
// saved conversation, or a fresh session of the default agent. One per window, main thread only.
#include "Tovak/agents/ACPAgentSession.h"
#include "Tovak/agents/AgentAIServices.h"
#include "Tovak/agents/AgentContextItems.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tovak {

class AINotifier;
class TovakModel;

class AgentConversations final : public QObject {
    Q_OBJECT

public:
    struct Options {
        AgentAIServices* services = nullptr;  // the stand-in when none
        TaskRunner* runner = nullptr;         // the model's when none
        AINotifier* notifier = nullptr;       // no notices when none
        // Whether the application is the active one; true when there is no such notion.
        std::function<bool()> applicationActive;
        // Draws the user's attention to the window (the agent asks for permission).
        std::function<void()> requestAttention;
        // The system beep of a refused send.
        std::function<void()> beep;
    };

    AgentConversations(TovakModel& model, Options options, QObject* parent = nullptr);
    ~AgentConversations() override;

    TovakModel& model() const { return model_; }
    AgentAIServices& services() const { return *services_; }
    ACPAgentSession* current() const;
    std::vector<ACPAgentSession*> sessions() const;
    const std::map<std::string, AgentHostPointer>& hosts() const { return hosts_; }

    // The command line of a kind under the current AI settings.
    std::string agentCommand(AgentKind kind) const;
    // "Claude" or "Codex": the current session's kind, else the default agent's.
    std::string agentTitle() const;

    void openAgentTab();
    void selectAgentSession(ACPAgentSession* session);
    void syncAgentSessions();
    void newAgentSession(std::optional<AgentKind> kind);
    void addAgentSession(ACPAgentSessionPointer session, bool replacingDisposable);
    void closeAgentSession(ACPAgentSession* session);
    void connectAgentSession();
    void sendAgentDraft();
    bool isAgentSessionVisible(const ACPAgentSession* session) const;

    // The newest saved conversation of a repository, restored with a host of its own.
    ACPAgentSessionPointer restoreLatest(const std::string& root, const std::optional<std::string>& gitDir);
    // A session of the session list: switches to its open tab, or opens the Codex record read-only.
    void openListedSession(const std::string& id, const std::string& title);
    void resumeCodexInTerminal(const std::string& id);
    static std::string codexResumeCommand(const std::string& id);

    // Hand-offs.
    void handToAgent(const std::vector<AgentContextItem>& contexts);
    void handHunkToAgent(const DiffHunk& hunk, const FileDiff& diff);
    void handCurrentToAgent(const std::optional<std::string>& focusedTerminalSelection);
    void handAssistToAgent();
    // The AI assist card on a context item, behind the secret guard; a question starts the
    // request at once through `runAssist` (the AI area's, given by the window).
    void askAI(const AgentContextItem& context, const std::optional<std::string>& question);
    std::function<void(const std::optional<std::string>& followUp)> runAssist;
    // The first step of "问 AI…": what is selected (a terminal selection, selected diff lines) as
    // one item on the assist card; false when nothing is, and the command falls back to the whole
    // document, diff or project. An editor with a selection asks through its own action first.
    bool askAIAboutSelection(const std::optional<std::string>& focusedTerminalSelection);
    // A click on the permission notification: the first session that waits, in the agent tab.
    void showSessionAwaitingPermission();

    // Installing the pinned adapters on the user's request; the result is told through `changed`.
    void installAdapter(AgentKind kind);
    bool isInstalling(AgentKind kind) const { return installing_.count(kind) > 0; }
    const std::optional<std::string>& installMessage() const { return installMessage_; }

    ACPAgentSessionPointer makeAgentSession(AgentKind kind, const std::string& root);

signals:
    // An install started or ended.
    void changed();

private:
    AgentHostPointer agentHost(AgentKind kind, const std::string& root);
    void observe(ACPAgentSession* session);
    void agentNeedsPermission(ACPAgentSession* session);
    void setSessions(std::vector<AgentSessionPointer> sessions);
    void select(const AgentSessionPointer& session);
    AgentSessionPointer pointerOf(const ACPAgentSession* session) const;

    TovakModel& model_;
    AgentAIServices* services_;
    TaskRunner* runner_;
    AINotifier* notifier_;
    std::function<bool()> applicationActive_;
    std::function<void()> requestAttention_;
    std::function<void()> beep_;
    std::map<std::string, AgentHostPointer> hosts_;
    std::set<AgentKind> installing_;
    std::optional<std::string> installMessage_;
};

} // namespace tovak
