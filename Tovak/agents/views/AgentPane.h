#pragma once
// What the terminal card shows in its agent tab: the project's agent sessions as tabs, the
// toolbar (session list, agent picker, status line, stop and connect), the model row, the notice
// of adapters that cannot start (with the install action of the pinned adapters), the
// conversation and the composer. The pane checks in the background whether each adapter can
// start whenever the project, the command settings or its check revision change, and keeps the
// current session marked as seen while it is looked at. The window creates it over its model's
// agent conversations; each showing starts with fresh pane state.
#include "Tovak/agents/AgentConversations.h"
#include "Tovak/agents/AgentSessionListing.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tovak {

class AgentComposer;
class CompanionMark;
class AgentSessionListView;
class AgentTranscriptView;
class ModelObserver;
class ThemedSegmented;
class WaitingIndicator;

class AgentPane final : public QWidget {
    Q_OBJECT

public:
    AgentPane(AgentConversations& conversations, QWidget* parent = nullptr);
    ~AgentPane() override;

    using Availability = std::map<AgentKind, AgentAvailability>;
    const std::optional<Availability>& availability() const { return availability_; }
    bool checking() const { return checking_; }
    const std::optional<std::string>& checkNote() const { return checkNote_; }
    std::vector<AgentKind> availableAgents() const;
    bool canUseSession() const;
    std::string statusText() const;
    void recheck();
    void setShowingSessions(bool shown);
    bool showingSessions() const { return showingSessions_; }
    AgentSessionListing& sessionList() { return sessionList_; }

    // Parts, for tests and the window.
    AgentTranscriptView* transcript() const { return transcript_; }
    AgentComposer* composer() const { return composer_; }
    QWidget* tabStrip() const { return tabs_; }
    QLabel* status() const { return status_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* sessionsButton() const { return sessionsButton_; }
    QWidget* notice() const { return notice_; }
    QWidget* modelRow() const { return modelRow_; }
    // The empty conversation under a theme with a companion (the idle mark and its line), and the
    // working mark over the transcript's bottom trailing corner while the agent works.
    QWidget* placeholder() const { return placeholder_; }
    CompanionMark* companionOverlay() const { return overlay_; }
    bool themeHasCompanion() const;
    QComboBox* modelPicker() const { return modelPicker_; }
    AgentSessionListView* sidePanel() const { return sidePanel_; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CheckKey {
        std::optional<std::string> root;
        std::map<std::string, std::string> commands;
        int revision = 0;
        friend bool operator==(const CheckKey&, const CheckKey&) = default;
    };
    void scheduleRefresh();
    void startCheckIfNeeded();
    void loadSessionListIfNeeded();
    void rebuildTabs();
    void refreshToolbar();
    void refreshModelRow();
    void refreshNotice();
    void watchSessions();
    void placeSessionList();
    void refreshConversationArea();
    void placeOverlay();

    AgentConversations& conversations_;
    ModelObserver* observer_ = nullptr;
    bool refreshQueued_ = false;

    std::optional<Availability> availability_;
    int availabilityRevision_ = 0;
    bool checking_ = false;
    std::optional<std::string> checkNote_;
    std::optional<CheckKey> checkKey_;
    std::optional<TaskHandle> checkTask_;
    AgentSessionListing sessionList_;
    bool showingSessions_ = false;
    std::optional<std::tuple<std::optional<std::string>, std::optional<AgentKind>, std::string, bool>> listKey_;
    std::vector<QMetaObject::Connection> sessionConnections_;
    std::vector<ACPAgentSession*> tabSessions_;
    ACPAgentSession* tabCurrent_ = nullptr;
    bool tabShowsAgent_ = false;
    std::int64_t composerFocus_ = 0;
    bool settingsShown_ = false;

    QWidget* tabs_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    QToolButton* newSession_ = nullptr;
    QPushButton* sessionsButton_ = nullptr;
    ThemedSegmented* picker_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* adapterVersion_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* connect_ = nullptr;
    QWidget* modelRow_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    WaitingIndicator* modelWaiting_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeTitle_ = nullptr;
    QLabel* noticeLines_ = nullptr;
    QLabel* noticeNote_ = nullptr;
    QPushButton* recheck_ = nullptr;
    QHBoxLayout* installRow_ = nullptr;
    std::map<AgentKind, QPushButton*> installButtons_;
    QLabel* installMessage_ = nullptr;
    AgentTranscriptView* transcript_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* placeholderContent_ = nullptr;
    CompanionMark* overlay_ = nullptr;
    QPointer<QPropertyAnimation> overlayFade_;
    AgentComposer* composer_ = nullptr;
    AgentSessionListView* sidePanel_ = nullptr;
    QWidget* sideDivider_ = nullptr;
    QWidget* popover_ = nullptr;
    AgentSessionListView* popoverList_ = nullptr;
};

} // namespace tovak
