#pragma once
// The terminal area's side of the model: the cards of every project (as ProjectTerminal tabs in
// the model's `terminals`), the tabs, columns and selection of the open project, the pane, the
// background service as a whole (its notice, a service of another version and its restart, the
// known sessions and their owners, ending them), the confirmations around running programs, the
// all-terminals list and its row actions, the restore at start, and what links in a card's output
// open and preview.
//
// One per model, on the main thread. It writes the model's terminal state directly and calls the
// model's own pane and save operations; the model reaches it through its peers seam
// (restoreBackgroundTerminals, updateTerminalTabs, ensureProjectTerminals). Every conversation
// with the service is a short blocking call on the service's queue (each frame bounded by 0.5 s),
// as the operations need the answer before they go on. Questions go through TerminalAlerts.
#include "Tovak/model/Clock.h"
#include "Tovak/terminal/AllTerminals.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalAlerts.h"
#include "Tovak/terminal/TerminalLinkTarget.h"
#include "Tovak/terminal/TerminalRestore.h"
#include "Tovak/terminal/TerminalService.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovak {

class TovakModel;
struct ProjectPreferences;

class TerminalModel final : public QObject, private TerminalRestore::Host {
    Q_OBJECT
public:
    struct Options {
        const TerminalService* service = nullptr; // none: every card runs a local shell
        TerminalAlerts* alerts = nullptr;         // none: every question is answered with its default
        // The shell of new cards in place of the login shell (tests).
        std::optional<std::vector<std::string>> shell;
        // Links in terminal output: a web address to the desktop's opener (only http and https
        // reach it), an existing item outside the project shown in the file manager, never opened.
        std::function<void(const std::string& url)> openURL;
        std::function<void(const std::string& path)> revealItem;
    };
    using EndedTerminal = std::pair<Uuid, std::optional<std::string>>;

    TerminalModel(TovakModel& model, Options options);
    ~TerminalModel() override;

    const TerminalService* terminalService() const override { return service_; }
    // The open project's root path; nothing without one.
    std::optional<std::string> currentProject() const;
    // The card of a tab id in the project's cards.
    std::shared_ptr<ProjectTerminal> card(const std::string& projectPath, const Uuid& id) const;

    // Tabs and columns of a project.
    std::shared_ptr<ProjectTerminal> makeTerminalSession(const std::string& root, const std::string& name,
                                                         const std::string& directory,
                                                         const std::optional<ProjectPreferences>& preferences,
                                                         std::optional<Uuid> id,
                                                         std::optional<TerminalService::Opened> opened);
    void updateTerminalTabs();
    void selectTerminal(const Uuid& id);
    void renameTerminal(const Uuid& id, const std::string& text);

    // Links in a card's output (`card` is gone or none: no shell folder to resolve against).
    void openTerminalLink(const std::string& text, const TerminalSession* card);
    // The pointer rests on a link (nothing: it left); after a short pause a preview of a project
    // file shows over the cell, unless the pointer has moved on by then.
    void hoverTerminalLink(const std::optional<std::string>& text, TerminalSession& card, const QRect& rect);
    static constexpr int hoverPauseMilliseconds = 150;
    // The preview of a link to a project file, delivered on the main thread (nothing for any
    // other link, or a file too large, binary or not UTF-8).
    void terminalLinkPreview(const std::string& text, const TerminalSession& card,
                             std::function<void(std::optional<TerminalLinkPreview>)> done);

    // The pane and the project's cards.
    void toggleTerminal();
    void ensureProjectTerminals();
    void handleTerminalServiceStatus(const TerminalSession::ServiceStatus& status);
    void closeSavedTerminals(const std::set<Uuid>& ids, const std::string& projectPath);
    std::map<std::optional<std::string>, std::vector<PTYProtocol::Session>> groupSessionsByProject(
        const std::vector<PTYProtocol::Session>& sessions, const std::map<Uuid, std::string>& owners) const;

    // Restore at start (once per run) and the cards of one project from its saved tabs and sessions.
    void restoreBackgroundTerminals();
    void createProjectTerminals(const std::string& root, const std::optional<ProjectPreferences>& preferences,
                                const std::vector<PTYProtocol::Session>& sessions, bool createIfEmpty);

    // The background service as a whole.
    void reportTerminalServiceError(std::exception_ptr error);
    void offerTerminalServiceRestart();
    void refreshBackgroundTerminalList();
    void endBackgroundTerminals(bool orphansOnly);
    std::vector<PTYProtocol::Session> orphanSessions(const std::vector<PTYProtocol::Session>& sessions) const;
    // Throws the service's error.
    std::vector<PTYProtocol::Session> backgroundSessions(const std::string& projectPath) const;
    // False when the card's background session could not be ended (reported; the card runs on).
    bool endTerminal(ProjectTerminal& card);

    // Owners of sessions and the counters.
    std::map<Uuid, std::string> backgroundProjectPaths() const;
    std::optional<std::string> projectPath(const PTYProtocol::Session& session,
                                           const std::map<Uuid, std::string>& owners) const;
    void updateKnownBackgroundTerminals(const std::vector<PTYProtocol::Session>& sessions) override;
    void forgetBackgroundTerminals(const std::set<Uuid>& ids);
    void dropEndedTerminals(const std::vector<EndedTerminal>& ended);
    void updateAllTerminalCountOutsideProject();

    // Confirmations.
    void noteTerminalsKeepRunningAtQuit();
    bool confirmRemovingProject(const std::vector<PTYProtocol::Session>& sessions, const std::string& projectPath);
    bool confirmClosingTerminal(const std::optional<std::string>& program);

    // Opening, reopening and closing tabs.
    void newTerminalTab();
    void reopenTerminal();
    void closeTerminal(const Uuid& id);
    void closeTerminals(const std::set<Uuid>& ids, const std::string& projectPath);

    // The all-terminals list and its row actions.
    AllTerminalList loadAllTerminals();
    std::vector<AllTerminalGroup> makeAllTerminalList(const std::vector<TerminalService::ListedSession>& sessions) const;
    bool canMoveTerminalsToCurrentProject() const;
    void moveTerminalToCurrentProject(const AllTerminalRow& row);
    // `confirm` answers for the count of terminals; none: the alert asks.
    void endIdleTerminals(const std::set<Uuid>& ids, std::function<bool(size_t)> confirm = {});
    void endTerminal(const Uuid& id);
    void endTerminals(const std::vector<AllTerminalRow>& rows);
    void closeEndedTerminals(const std::vector<EndedTerminal>& ended);
    bool canJumpToTerminal(const AllTerminalRow& row) const;
    // The row the sheet asked to jump to, taken by performTerminalJump when the sheet closes.
    std::optional<AllTerminalRow> terminalJump;
    void performTerminalJump();
    void revealTerminal(const AllTerminalRow& row, const std::string& projectPath);

private:
    // Restore host.
    bool keepTerminalsRunning() const override;
    std::vector<TerminalRestore::Project> projects() const override;
    void reportServiceError(std::exception_ptr error) override { reportTerminalServiceError(error); }
    bool takeTabsCleared(const std::string& rootPath) override;
    void setServiceSharesCoalition(bool shares) override;
    void createProjectTerminals(const TerminalRestore::Project& project,
                                const std::vector<TerminalRestore::CardPlan>& cards) override;

    size_t ask(TerminalAlert alert);
    std::vector<std::shared_ptr<ProjectTerminal>> cards(const std::string& projectPath) const;
    bool gitUsable() const;
    void raiseRevision();
    AllTerminalRow localRow(const ProjectTerminal& card, const std::string& projectPath, const std::string& title) const;

    TerminalLinkTarget resolveLink(const std::string& text, const TerminalSession* card) const;

    TovakModel& model_;
    const TerminalService* service_;
    TerminalAlerts* alerts_;
    std::optional<std::vector<std::string>> shell_;
    TerminalRestore restore_;
    std::function<void(const std::string&)> openURL_, revealItem_;
    ScheduledCall hoverTask_;
    std::uint64_t hoverGeneration_ = 0;
};

} // namespace tovak
