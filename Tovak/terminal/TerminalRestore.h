#pragma once
// Giving the background service's sessions back to their projects once per run, and the plan of a
// project's terminal tabs from its saved tab lists and its running sessions. The model supplies
// its projects and carries the plan out (making the cards, the columns, the counts) through
// TerminalRestore::Host, so the rules here run without the model.
#include "Tovak/terminal/TerminalService.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class TerminalRestore {
public:
    // One project as the restore sees it.
    struct Project {
        std::string rootPath;
        bool isDemo = false;
        // The background ids of the cards it has open now; nothing when it has no cards yet.
        std::optional<std::vector<Uuid>> openCardIDs;
        std::vector<std::string> savedTabs;        // names
        std::vector<std::string> savedDirectories; // relative folders
        std::vector<std::string> savedSessionIDs;  // texts, maybe not UUIDs
    };

    // One card to make: a saved tab (attached to its running session when it still runs) or a
    // running session no saved tab names.
    struct CardPlan {
        std::string name;
        std::string directory;
        std::optional<Uuid> attach;
        bool inService = false; // run in the service (else a local shell)
        friend bool operator==(const CardPlan&, const CardPlan&) = default;
    };

    class Host {
    public:
        virtual ~Host() = default;
        virtual bool keepTerminalsRunning() const = 0;
        virtual const TerminalService* terminalService() const = 0;
        virtual std::vector<Project> projects() const = 0;
        virtual void reportServiceError(std::exception_ptr error) = 0;
        // Whether the user closed the project's last tab earlier in this run; the mark is used up.
        virtual bool takeTabsCleared(const std::string& rootPath) = 0;
        virtual void setServiceSharesCoalition(bool shares) = 0;
        // Replaces the project's cards with these (saved tabs first, then extra sessions).
        virtual void createProjectTerminals(const Project& project, const std::vector<CardPlan>& cards) = 0;
        virtual void updateKnownBackgroundTerminals(const std::vector<PTYProtocol::Session>& sessions) = 0;
    };

    // Runs once per run: nothing when it already ran, terminals are not kept running, there is no
    // service, or every project is a demo. A listing failure is reported and the next call tries again.
    void restoreBackgroundTerminals(Host& host);
    bool restored() const { return restored_; }
    // The restart of an incompatible service runs the restore again.
    void reset() { restored_ = false; }

    // Background session id → project root: the ids of a project's open cards, or of its saved
    // tabs when it has none open; a later project overwrites an earlier one's id. Demo projects
    // are left out.
    static std::map<Uuid, std::string> backgroundProjectPaths(const std::vector<Project>& projects);
    // The project a session belongs to: its owner, else the first non-demo project of its root.
    static std::optional<std::string> projectPath(const PTYProtocol::Session& session,
                                                  const std::map<Uuid, std::string>& owners,
                                                  const std::vector<Project>& projects);
    static std::map<std::string, std::vector<PTYProtocol::Session>> groupSessionsByProject(
        const std::vector<PTYProtocol::Session>& sessions, const std::map<Uuid, std::string>& owners,
        const std::vector<Project>& projects);
    // The cards of a project. `cleared`: the user closed its last tab earlier in this run, so the
    // saved lists count as empty (once).
    static std::vector<CardPlan> planProjectTerminals(const Project& project,
                                                      const std::vector<PTYProtocol::Session>& sessions,
                                                      bool keepTerminalsRunning, bool cleared, bool createIfEmpty);

private:
    bool restored_ = false;
};

} // namespace tovak
