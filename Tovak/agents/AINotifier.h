#pragma once
// The app's one notifier: tells the user, while they work in another application, that an agent
// waits for them, finished a turn with changes to review, or asks for permission, and routes a
// click on the notice to where they act. It posts through a NotificationCenter and routes
// through AINotifierRoutes, which the model and the window provide. Main thread only.
#include "Tovak/model/AIBatch.h"
#include "Tovak/agents/NotificationCenter.h"

#include <map>
#include <optional>
#include <string>

namespace tovak {

// At most one waiting notice per hook session in any 300 s, counted from the last one posted.
struct HookNoticeThrottle {
    std::map<std::string, double> posted; // session → seconds since 1970
    bool shouldPost(const std::string& id, double now);
};

// Where a click takes the user; the model and the window implement it.
class AINotifierRoutes {
public:
    virtual ~AINotifierRoutes() = default;
    virtual void bringForward() = 0;
    virtual bool isListedProject(const std::string& path) const = 0;
    virtual void openProject(const std::string& path) = 0;     // a project of the list
    virtual void openFolder(const std::string& path) = 0;      // a folder not in the list yet
    virtual std::optional<std::string> openRepositoryPath() const = 0;
    virtual void showAgentAwaitingPermission() = 0;            // the session that asks, then the agent tab
    virtual void showReview() = 0;                             // the all-changes page, editor focused
};

std::string promptQuote(const std::string& prompt);
struct NoticeText {
    std::string title;
    std::string body;
    friend bool operator==(const NoticeText&, const NoticeText&) = default;
};
NoticeText finishedNoticeText(const AIBatch& turn, int count, bool countsFiles, const std::string& projectName);

class AINotifier : public QObject {
    Q_OBJECT
public:
    // Notices about events older than the process start minus this are not shown.
    static constexpr double startSlackSeconds = 5;

    AINotifier(NotificationCenter& center, double processStart, QObject* parent = nullptr);

    void setRoutes(AINotifierRoutes* routes) { routes_ = routes; }
    bool isSupported() const { return center_.isSupported(); }

    void deliver(const std::string& title, const std::string& body, const std::string& project, bool agent,
                 const std::optional<std::string>& session);
    void notifyWaiting(const AIEvent& event, const std::string& projectPath, const std::string& projectName, bool appActive,
                       double now);
    // The first half of the finished-turn notice: whether the turn is to be announced at all.
    bool announcesFinishedTurn(const AIBatch& turn, bool appActive) const;
    void handleResponse(const NoticeInfo& info);

    static std::string identifier(const std::string& project, bool agent, const std::optional<std::string>& session);

private:
    NotificationCenter& center_;
    double processStart_;
    AINotifierRoutes* routes_ = nullptr;
    HookNoticeThrottle hookNotices_;
};

} // namespace tovak
