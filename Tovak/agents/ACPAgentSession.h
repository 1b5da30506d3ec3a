#pragma once
// One conversation with Claude Code or Codex in an agent tab: the transcript the user sees, the
// state of the conversation, the ACP session id on its host, the models the agent offers, the
// permission requests waiting for the user and the callbacks through which the window reacts to
// finished turns, permission requests and failures. A failed request never raises: it becomes a
// notice in the transcript plus the `failed` state with the same text. The session saves itself
// after every step that changes the conversation. Main thread only; observers follow `changed`.
#include "Tovak/agents/AgentHost.h"
#include "Tovak/agents/AgentLaunch.h"
#include "Tovak/agents/AgentMessageText.h"
#include "Tovak/model/AgentSession.h"

#include "TovakCore/agent/ACPTranscript.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovak {

class ACPAgentSession final : public QObject, public AgentSession {
    Q_OBJECT

public:
    struct State {
        enum class Case { failed, idle, starting, ready, running };
        Case kind = Case::idle;
        std::string message; // the failure's text
        static State failed(std::string message) { return {Case::failed, std::move(message)}; }
        friend bool operator==(const State&, const State&) = default;
    };
    struct ModelOption {
        std::string id;
        std::string name;
        friend bool operator==(const ModelOption&, const ModelOption&) = default;
    };
    // What changed, for observers that redraw only part of themselves.
    enum class Aspect { transcript, state, models, identity, attention };

    struct Setup {
        AgentKind agent = AgentKind::claude;
        std::string root;
        std::optional<std::string> gitDir;
        double started = 0;          // seconds since 1970
        AgentHostPointer host;
        bool ownsHost = false;
        std::string settingsFolder;  // where the app's MCP server is found
    };

    explicit ACPAgentSession(Setup setup, QObject* parent = nullptr);
    ~ACPAgentSession() override;

    const AgentKind agent;
    const std::optional<std::string> gitDir;
    const double started;
    const AgentHostPointer host;
    const bool ownsHost;

    const ACPTranscript& transcript() const { return transcript_; }
    const State& state() const { return state_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& currentModelID() const { return currentModelID_; }
    const std::vector<ModelOption>& availableModels() const { return availableModels_; }
    const std::optional<std::string>& modelConfigID() const { return modelConfigID_; }
    bool isSelectingModel() const { return isSelectingModel_; }
    std::int64_t hostGeneration() const { return hostGeneration_; }
    bool unseen() const { return unseen_; }
    bool warnedSharedWorkTree() const { return warnedSharedWorkTree_; }
    const std::map<std::string, std::vector<AgentToolDiff>>& toolDiffs() const { return toolDiffs_; }

    void setUnseen(bool unseen);
    void setWarnedSharedWorkTree(bool warned);
    // For a session rebuilt from its saved file.
    void restore(ACPTranscript transcript, std::optional<std::string> sessionID, std::optional<std::string> title);
    void setTranscript(ACPTranscript transcript);

    bool isBusy() const;
    bool isConnected() const;
    bool isDisposable() const;
    bool awaitingPermission() const;
    std::string displayTitle() const;
    std::string tabStatusSuffix() const;
    std::optional<AgentAttention> attention() const override;

    // Opens the ACP session (session/new) in the background.
    void start(const std::string& command);
    // Sends a prompt with its context items; opens the ACP session first when needed.
    void send(const std::string& text, const std::vector<AgentContextItem>& contexts, const std::string& command);
    void cancel();
    void close();
    // The user's answer to a permission entry; nothing cancels it.
    void respond(const std::string& entryID, const std::optional<ACPTranscript::Option>& option);
    void addNotice(const std::string& text);
    void selectModel(const std::string& id);
    void applyModels(const Json& value);
    static bool isModelSelector(const Json& option);
    // Shows a conversation recorded by the Codex program, read-only.
    void openReadOnly(const std::string& sessionID, std::optional<std::string> title);
    // The transcript of a Codex rollout, or the failure text; runs off the main thread.
    using CodexLoad = std::variant<ACPTranscript, std::string>;
    static CodexLoad loadCodexTranscript(const std::string& id, const std::string& root,
                                         const std::map<std::string, std::string>& environment);

    // Called by the host.
    using Reply = ACPConnection::Reply;
    void answer(const std::string& method, const Json& params, std::function<void(Reply)> reply);
    void receive(const Json& update);
    void hostClosed(const std::string& message);

    void save();

    std::function<void()> onTurnEnded;
    std::function<void()> onPermission;
    std::function<void()> onFailure;

signals:
    void changed(tovak::ACPAgentSession::Aspect aspect);
    // Entries from `first` on were added or changed (a streamed chunk, a tool call's status).
    void transcriptChanged(size_t first);

private:
    Deferred<Done> openSession(const std::string& command);
    void runPrompt(const std::string& text, const std::vector<AgentContextItem>& contexts, const std::string& command);
    void sendPrompt(const std::string& text, const std::vector<AgentContextItem>& contexts);
    void setState(State state);
    void fail(const std::string& text);
    void appendEntry(ACPTranscript::Entry entry);
    void cancelPermissions();
    void noteToolDiffs(const Json& update);

    std::string settingsFolder_;
    ACPTranscript transcript_;
    State state_;
    std::optional<std::string> currentModelID_;
    std::vector<ModelOption> availableModels_;
    bool isSelectingModel_ = false;
    std::optional<std::string> sessionID_;
    std::optional<std::string> title_;
    bool unseen_ = false;
    bool warnedSharedWorkTree_ = false;
    std::int64_t hostGeneration_ = -1;
    std::optional<std::string> modelConfigID_;
    std::map<std::string, std::function<void(Reply)>> permissions_;
    std::map<std::string, std::vector<AgentToolDiff>> toolDiffs_;
};

using ACPAgentSessionPointer = std::shared_ptr<ACPAgentSession>;

} // namespace tovak
