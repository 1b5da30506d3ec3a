/*
 * Matches the sessions a background service still runs to the projects they belong to, and plans
 * the cards each project should get. restoreBackgroundTerminals drives it: it lists the sessions,
 * builds a map from session id to project root, groups the sessions by root and passes each
 * project's plan to the Host. The static functions work on their arguments alone; the one piece of
 * state is restored_, set after a listing succeeds.
 */
#include "Tovak/terminal/TerminalRestore.h"

namespace tovak {

std::map<Uuid, std::string> TerminalRestore::backgroundProjectPaths(const std::vector<Project>& projects) {
    std::map<Uuid, std::string> owners;
    for (const Project& project : projects) {
        if (project.isDemo) continue;
        // An engaged but empty list still counts as open cards, so the saved ids are then not
        // consulted.
        if (project.openCardIDs) {
            for (const Uuid& id : *project.openCardIDs) owners[id] = project.rootPath;
        } else {
            for (const std::string& text : project.savedSessionIDs)
                if (std::optional<Uuid> id = Uuid::parse(text)) owners[*id] = project.rootPath;
        }
    }
    return owners;
}

std::optional<std::string> TerminalRestore::projectPath(const PTYProtocol::Session& session,
                                                        const std::map<Uuid, std::string>& owners,
                                                        const std::vector<Project>& projects) {
    if (auto it = owners.find(session.id); it != owners.end()) return it->second;
    for (const Project& project : projects)
        if (!project.isDemo && project.rootPath == session.projectRoot) return project.rootPath;
    return std::nullopt;
}

std::map<std::string, std::vector<PTYProtocol::Session>> TerminalRestore::groupSessionsByProject(
    const std::vector<PTYProtocol::Session>& sessions, const std::map<Uuid, std::string>& owners,
    const std::vector<Project>& projects) {
    std::map<std::string, std::vector<PTYProtocol::Session>> groups;
    for (const PTYProtocol::Session& session : sessions)
        if (std::optional<std::string> path = projectPath(session, owners, projects)) groups[*path].push_back(session);
    return groups;
}

std::vector<TerminalRestore::CardPlan> TerminalRestore::planProjectTerminals(
    const Project& project, const std::vector<PTYProtocol::Session>& sessions, bool keepTerminalsRunning, bool cleared,
    bool createIfEmpty) {
    static const std::vector<std::string> none;
    const std::vector<std::string>& names = cleared ? none : project.savedTabs;
    const std::vector<std::string>& directories = cleared ? none : project.savedDirectories;
    const std::vector<std::string>& ids = cleared ? none : project.savedSessionIDs;
    std::set<Uuid> unmatched;
    // Holds the ids no card has claimed yet. A saved tab takes its id out, and whatever is left
    // becomes an extra card below.
    for (const PTYProtocol::Session& session : sessions) unmatched.insert(session.id);
    std::vector<CardPlan> cards;
    // The names alone set the number of tabs; the other two lists may be shorter. With three names
    // and one directory, the second and third tab get an empty directory.
    for (size_t i = 0; i < names.size(); ++i) {
        CardPlan card;
        card.name = names[i];
        card.directory = i < directories.size() ? directories[i] : "";
        // erase returns 1 only for the first claim, so when two tabs saved the same id, the second
        // gets no session.
        if (i < ids.size())
            if (std::optional<Uuid> id = Uuid::parse(ids[i]); id && unmatched.erase(*id)) card.attach = id;
        card.inService = keepTerminalsRunning || card.attach.has_value();
        cards.push_back(std::move(card));
    }
    // Walks the sessions rather than the set, so extra cards keep the order of the listing instead
    // of id order.
    for (const PTYProtocol::Session& session : sessions)
        if (unmatched.count(session.id)) cards.push_back(CardPlan{"", "", session.id, true});
    if (cards.empty() && createIfEmpty) cards.push_back(CardPlan{"", "", std::nullopt, keepTerminalsRunning});
    return cards;
}

void TerminalRestore::restoreBackgroundTerminals(Host& host) {
    if (restored_ || !host.keepTerminalsRunning() || !host.terminalService()) return;
    std::vector<Project> projects = host.projects();
    // all_of is true for an empty list, hence the separate test: without projects the restore
    // still goes on.
    if (!projects.empty() && std::all_of(projects.begin(), projects.end(), [](const Project& p) { return p.isDemo; }))
        return;
    const TerminalService* service = host.terminalService();
    TerminalService::Listing listing;
    try {
        listing = service->queue().run([service] { return service->listSessions(); });
    } catch (...) {
        host.reportServiceError(std::current_exception());
        return;
    }
    host.setServiceSharesCoalition(listing.sharesCoalition);
    restored_ = true;
    std::map<Uuid, std::string> owners = backgroundProjectPaths(projects);
    auto groups = groupSessionsByProject(listing.sessions, owners, projects);
    for (const Project& project : projects) {
        if (project.isDemo || project.openCardIDs) continue;
        // operator[] adds an empty group for a project without sessions, so the reference is valid
        // either way.
        const std::vector<PTYProtocol::Session>& sessions = groups[project.rootPath];
        // Must come before takeTabsCleared, which uses the mark up: a project skipped here keeps
        // it.
        if (project.savedTabs.empty() && sessions.empty()) continue;
        bool cleared = host.takeTabsCleared(project.rootPath);
        host.createProjectTerminals(project, planProjectTerminals(project, sessions, true, cleared, false));
    }
    host.updateKnownBackgroundTerminals(listing.sessions);
}

} // namespace tovak
