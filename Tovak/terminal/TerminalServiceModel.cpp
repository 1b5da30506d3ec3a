// The background service as the model sees it: errors and the restart of a service of another
// version, the known sessions and their owners, ending sessions, the restore at start, and the
// confirmations around running programs.
#include "Tovak/terminal/TerminalModel.h"

#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/pty/PTYProcess.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace tovak {

bool TerminalModel::keepTerminalsRunning() const { return model_.settings.keepTerminalsRunning; }

// Gathers what TerminalRestore needs to plan cards or find the owner of a session. Each call
// builds the list anew from the settings, so loops over many sessions take it once and pass it on.
std::vector<TerminalRestore::Project> TerminalModel::projects() const {
    std::vector<TerminalRestore::Project> out;
    for (const ProjectPreferences& p : model_.project.projects.get()) {
        TerminalRestore::Project project;
        project.rootPath = p.rootPath;
        project.isDemo = p.isDemo;
        if (auto it = model_.settings.terminals.find(p.rootPath); it != model_.settings.terminals.end()) {
            // Only tabs with a background id that parses as a Uuid are listed; local tabs leave no
            // trace in openCardIDs.
            std::vector<Uuid> ids;
            for (const auto& tab : it->second)
                if (tab->backgroundID)
                    if (auto id = Uuid::parse(*tab->backgroundID)) ids.push_back(*id);
            project.openCardIDs = std::move(ids);
        }
        // The saved preferences win over the entry in the project list, which serves only when
        // projectPreferences finds nothing for that path.
        const std::optional<ProjectPreferences> saved = model_.projectPreferences(p.rootPath);
        const ProjectPreferences& source = saved ? *saved : p;
        project.savedTabs = source.terminalTabs;
        project.savedDirectories = source.terminalDirectories;
        project.savedSessionIDs = source.terminalSessionIDs;
        out.push_back(std::move(project));
    }
    return out;
}

// Reads and clears the mark in one step: erase returns how many entries it removed, so a second
// call for the same path returns false. Call it once and keep the result.
bool TerminalModel::takeTabsCleared(const std::string& rootPath) {
    return model_.settings.terminalTabsCleared.erase(rootPath) > 0;
}

void TerminalModel::setServiceSharesCoalition(bool shares) { model_.settings.terminalServiceSharesCoalition = shares; }

// Replaces the project's whole card list with one card for each plan, in the order of the plans.
// The other overload relies on that order when it turns saved positions into card ids.
void TerminalModel::createProjectTerminals(const TerminalRestore::Project& project,
                                           const std::vector<TerminalRestore::CardPlan>& plans) {
    const std::optional<ProjectPreferences> preferences = model_.projectPreferences(project.rootPath);
    TerminalSessionList made;
    // The plan puts a card in the service exactly when makeTerminalSession would: terminals kept
    // running, or a session to attach to.
    for (const TerminalRestore::CardPlan& plan : plans)
        made.push_back(makeTerminalSession(project.rootPath, plan.name, plan.directory, preferences, plan.attach,
                                           std::nullopt));
    model_.settings.terminals[project.rootPath] = std::move(made);
}

void TerminalModel::createProjectTerminals(const std::string& root, const std::optional<ProjectPreferences>& preferences,
                                           const std::vector<PTYProtocol::Session>& sessions, bool createIfEmpty) {
    TerminalRestore::Project project;
    project.rootPath = root;
    // Without preferences the demo flag comes from the open project, and only when that project is
    // this root; otherwise it is false.
    project.isDemo = preferences ? preferences->isDemo : currentProject() == root && model_.project.isDemo;
    if (preferences) {
        project.savedTabs = preferences->terminalTabs;
        project.savedDirectories = preferences->terminalDirectories;
        project.savedSessionIDs = preferences->terminalSessionIDs;
    }
    // Kept in a local because the mark is gone after this call, while both the plan and the layout
    // check below need it.
    const bool cleared = takeTabsCleared(root);
    createProjectTerminals(project, TerminalRestore::planProjectTerminals(
                                        project, sessions, model_.settings.keepTerminalsRunning, cleared, createIfEmpty));
    // The saved columns are used only if the tabs were not cleared and no layout is in memory for
    // this root, so a layout already in use is not overwritten.
    if (!cleared && preferences && preferences->terminalColumns && !model_.settings.terminalColumns->count(root)) {
        // The saved layout names tabs by position; give it the new cards' ids.
        PaneColumns layout = *preferences->terminalColumns;
        const TerminalSessionList& made = model_.settings.terminals[root];
        // Turns a saved position into a card id. With three cards "2" gives the id of the last
        // one, while "3", "-1" or text that is not a number gives nothing and the tab is left out.
        auto key = [&](const std::string& position) -> std::optional<std::string> {
            auto n = parseInt(position);
            if (!n || *n < 0 || size_t(*n) >= made.size()) return std::nullopt;
            return made[size_t(*n)]->id;
        };
        for (PaneColumn& column : layout.columns) {
            std::vector<std::string> keys;
            for (const std::string& k : column.tabs)
                if (auto id = key(k)) keys.push_back(*id);
            column.tabs = std::move(keys);
            // A selection whose position has no card becomes no selection. The column itself
            // stays, even when none of its tabs could be matched.
            column.selected = column.selected ? key(*column.selected) : std::nullopt;
        }
        model_.settings.terminalColumns.modify([&](PaneColumnsMap& m) { m[root] = std::move(layout); });
    }
}

void TerminalModel::restoreBackgroundTerminals() {
    restore_.restoreBackgroundTerminals(*this);
    model_.settings.restoredBackgroundTerminals = restore_.restored();
}

void TerminalModel::reportTerminalServiceError(std::exception_ptr error) {
    auto& s = model_.settings;
    try {
        // Rethrown only to sort the error by type. Anything that is not a PTYProtocol::Failure
        // falls out of the catch blocks and ends at describe below.
        if (error) std::rethrow_exception(error);
    } catch (const PTYProtocol::Failure& failure) {
        if (failure.kind() == PTYProtocol::Failure::Case::incompatible && failure.peerHello()) {
            // Must be read before the next line stores the hello. Later reports refresh the stored
            // hello but queue no further offer until a successful restart clears it, so a user who
            // declined is not asked again from here.
            const bool first = !s.incompatibleTerminalService->has_value();
            s.incompatibleTerminalService = failure.peerHello();
            // The plain notice is cleared because the stored hello now stands for the problem.
            s.terminalServiceNotice = std::nullopt;
            if (first) {
                // Offered from a later turn of the event loop, never from inside the operation
                // that met the other version.
                QPointer<TerminalModel> self(this);
                // The queued call has this object as its context and checks the QPointer as well,
                // so it does nothing if the model is destroyed before the event loop gets to it.
                QMetaObject::invokeMethod(
                    this, [self] { if (self) self->offerTerminalServiceRestart(); }, Qt::QueuedConnection);
            }
            return;
        }
        s.terminalServiceNotice = std::string(failure.what());
        return;
    } catch (...) {
    }
    s.terminalServiceNotice = describe(error);
}

// Asks, shuts the other service down, drops the cards that lived in it and runs the restore again.
// If the user declines or the shutdown throws, the cards and the stored hello stay as they were.
void TerminalModel::offerTerminalServiceRestart() {
    auto& s = model_.settings;
    if (!s.incompatibleTerminalService->has_value() || !service_) return;
    // A copy, so the count shown and the version passed to shutdown come from the same hello even
    // if the setting changes while the question is open.
    const PTYProtocol::Hello hello = *s.incompatibleTerminalService.get();
    TerminalAlert alert;
    alert.message = hello.protocolVersion < PTYProtocol::version ? "后台终端服务是旧版本" : "后台终端服务版本不兼容";
    alert.informative = "已有的 " + std::to_string(hello.runningCount) + " 个终端还在运行。重启服务会结束它们。";
    alert.buttons = {"先不", "重启服务"};
    // The answer is an index into buttons: 1 is the restart, and any other value leaves the
    // service alone.
    if (ask(std::move(alert)) != 1) return;
    try {
        // Passes the version the running service reported, not our own, unlike the shutdown in
        // endBackgroundTerminals.
        service_->queue().run([this, version = hello.protocolVersion] { service_->shutdown(version, false); });
    } catch (...) {
        reportTerminalServiceError(std::current_exception());
        return;
    }
    // Cards with a background id lost their shell with the service and are dropped; local cards
    // stay. From one background and two local cards the two local ones are kept, and a project
    // left with none loses its entry.
    for (auto it = s.terminals.begin(); it != s.terminals.end();) {
        TerminalSessionList kept;
        for (const auto& tab : it->second) {
            auto c = ProjectTerminal::of(tab);
            if (tab->backgroundID) {
                // Stopped without a kill request, because the shutdown above has already ended the
                // session.
                if (c) c->session().stop(false);
            } else {
                kept.push_back(tab);
            }
        }
        // Both branches move the iterator on: erase returns the next entry, and the postfix
        // increment steps past the entry before its list is replaced.
        if (kept.empty()) it = s.terminals.erase(it);
        else (it++)->second = std::move(kept);
    }
    s.incompatibleTerminalService = std::nullopt;
    s.terminalServiceNotice = std::nullopt;
    s.terminalServiceSharesCoalition = false;
    // The restore state must be cleared before restoreBackgroundTerminals runs, since that call
    // copies restore_.restored() back into the setting reset on the next line.
    restore_.reset();
    s.restoredBackgroundTerminals = false;
    restoreBackgroundTerminals();
    if (s.showTerminal) ensureProjectTerminals();
    else updateTerminalTabs();
    model_.scheduleSave();
}

// On failure only the error is reported; the known sessions and the coalition flag keep their last
// values.
void TerminalModel::refreshBackgroundTerminalList() {
    if (!service_) return;
    TerminalService::Listing listing;
    try {
        listing = service_->queue().run([this] { return service_->listSessions(); });
    } catch (...) {
        reportTerminalServiceError(std::current_exception());
        return;
    }
    updateKnownBackgroundTerminals(listing.sessions);
    model_.settings.terminalServiceSharesCoalition = listing.sharesCoalition;
}

std::map<Uuid, std::string> TerminalModel::backgroundProjectPaths() const {
    return TerminalRestore::backgroundProjectPaths(projects());
}

std::optional<std::string> TerminalModel::projectPath(const PTYProtocol::Session& session,
                                                      const std::map<Uuid, std::string>& owners) const {
    return TerminalRestore::projectPath(session, owners, projects());
}

// Sessions without an owning project are grouped under the empty optional, so they are not lost
// from the result.
std::map<std::optional<std::string>, std::vector<PTYProtocol::Session>> TerminalModel::groupSessionsByProject(
    const std::vector<PTYProtocol::Session>& sessions, const std::map<Uuid, std::string>& owners) const {
    std::map<std::optional<std::string>, std::vector<PTYProtocol::Session>> groups;
    const auto all = projects();
    for (const auto& session : sessions) groups[TerminalRestore::projectPath(session, owners, all)].push_back(session);
    return groups;
}

std::vector<PTYProtocol::Session> TerminalModel::orphanSessions(const std::vector<PTYProtocol::Session>& sessions) const {
    const auto all = projects();
    const auto owners = TerminalRestore::backgroundProjectPaths(all);
    std::vector<PTYProtocol::Session> orphans;
    for (const auto& session : sessions)
        if (!TerminalRestore::projectPath(session, owners, all)) orphans.push_back(session);
    return orphans;
}

// The list is stored first because the count of terminals outside the project reads it back from
// the settings. Change the known sessions through here, or the two counts fall out of step with
// them.
void TerminalModel::updateKnownBackgroundTerminals(const std::vector<PTYProtocol::Session>& sessions) {
    model_.settings.knownBackgroundTerminals = sessions;
    model_.settings.orphanTerminalCount = std::int64_t(orphanSessions(sessions).size());
    updateAllTerminalCountOutsideProject();
}

void TerminalModel::raiseRevision() { model_.settings.allTerminalsRevision = model_.settings.allTerminalsRevision.get() + 1; }

// Changes only the model's own list and asks the service nothing. Ids that are not in the list are
// ignored.
void TerminalModel::forgetBackgroundTerminals(const std::set<Uuid>& ids) {
    std::vector<PTYProtocol::Session> kept;
    for (const auto& session : model_.settings.knownBackgroundTerminals)
        if (!ids.count(session.id)) kept.push_back(session);
    updateKnownBackgroundTerminals(kept);
    raiseRevision();
    model_.scheduleSave();
}

// Removes ended sessions from the cards and from the known list. Given a in /p and b without a
// path, it closes the card of a in /p and forgets both.
void TerminalModel::dropEndedTerminals(const std::vector<EndedTerminal>& ended) {
    std::map<std::string, std::set<Uuid>> byProject;
    std::set<Uuid> all;
    for (const auto& [id, path] : ended) {
        all.insert(id);
        if (path) byProject[*path].insert(id);
    }
    // A project without an entry in the card map is skipped; its ids are still forgotten below.
    for (const auto& [path, ids] : byProject)
        if (model_.settings.terminals.count(path)) closeTerminals(ids, path);
    forgetBackgroundTerminals(all);
}

void TerminalModel::closeEndedTerminals(const std::vector<EndedTerminal>& ended) { dropEndedTerminals(ended); }

// Counts the cards plus the known sessions that have no card, but publishes the total only if
// something lies outside the open project. With two cards here, one in another project and a
// session belonging to one of them, the total is 3; without the other project's card there is no
// count.
void TerminalModel::updateAllTerminalCountOutsideProject() {
    const auto& s = model_.settings;
    const std::optional<std::string> current = currentProject();
    std::set<std::string> tabIDs;
    bool outside = false;
    std::int64_t total = 0;
    for (const auto& [path, list] : s.terminals) {
        for (const auto& tab : list) tabIDs.insert(tab->id);
        total += std::int64_t(list.size());
        // With no project open, current is empty and differs from every path, so any project with
        // cards counts as outside.
        if (!list.empty() && path != current) outside = true;
    }
    const auto all = projects();
    const auto owners = TerminalRestore::backgroundProjectPaths(all);
    for (const auto& session : s.knownBackgroundTerminals) {
        // A session that has a card was counted with the cards, so it must not be added twice.
        if (tabIDs.count(session.id.text())) continue;
        ++total;
        std::optional<std::string> owner = TerminalRestore::projectPath(session, owners, all);
        if (!owner || !current || *owner != *current) outside = true;
    }
    model_.settings.allTerminalCountOutsideProject = outside ? OptionalCount(total) : std::nullopt;
}

void TerminalModel::endBackgroundTerminals(bool orphansOnly) {
    if (!service_) return;
    auto& s = model_.settings;
    TerminalService::Listing listing;
    try {
        listing = service_->queue().run([this] { return service_->listSessions(); });
    } catch (...) {
        reportTerminalServiceError(std::current_exception());
        return;
    }
    s.terminalServiceSharesCoalition = listing.sharesCoalition;
    // Fixed before the question is asked. For orphans only these ids are killed afterwards, so a
    // session that appears while the question is open is left alone.
    const std::vector<PTYProtocol::Session> ending = orphansOnly ? orphanSessions(listing.sessions) : listing.sessions;
    updateKnownBackgroundTerminals(listing.sessions);
    if (ending.empty()) {
        ask(TerminalAlert{"没有后台终端", "", {"好"}, std::nullopt, false});
        return;
    }
    TerminalAlert alert;
    alert.message = orphansOnly ? "结束不属于项目的后台终端？" : "结束所有后台终端？";
    alert.informative = "将结束 " + std::to_string(ending.size()) + " 个后台终端及其中的程序。";
    alert.buttons = {"取消", "结束终端"};
    if (ask(std::move(alert)) != 1) return;
    // Worked out while the cards still exist, because projects() reads their background ids. After
    // dropEndedTerminals that source of ownership would be gone.
    const auto owners = backgroundProjectPaths();
    try {
        if (orphansOnly) {
            std::vector<Uuid> ids;
            for (const auto& session : ending) ids.push_back(session.id);
            // Capturing ids by reference works because run hands back the call's outcome, so the
            // call has finished before ids goes out of scope.
            service_->queue().run([this, &ids] { service_->kill(ids); });
        } else {
            service_->queue().run([this] { service_->shutdown(PTYProtocol::version, true); });
        }
    } catch (...) {
        reportTerminalServiceError(std::current_exception());
        return;
    }
    std::vector<EndedTerminal> ended;
    std::set<std::string> listed;
    for (const auto& session : ending) {
        ended.emplace_back(session.id, projectPath(session, owners));
        listed.insert(session.id.text());
    }
    if (!orphansOnly) {
        // Shutting the service down also ends background cards that the listing did not hold, such
        // as one opened while the question was shown. They are added here with the project they
        // were found under.
        for (const auto& [path, list] : s.terminals)
            for (const auto& tab : list)
                if (tab->backgroundID && !listed.count(tab->id))
                    if (auto id = Uuid::parse(tab->id)) ended.emplace_back(*id, path);
        s.terminalServiceSharesCoalition = false;
    }
    dropEndedTerminals(ended);
}

// Unlike the other callers of listSessions this one does not catch, so a failed listing reaches
// the caller instead of looking like a project without sessions. A demo project, or no service,
// gives an empty list.
std::vector<PTYProtocol::Session> TerminalModel::backgroundSessions(const std::string& projectPath) const {
    if (!service_) return {};
    if (auto preferences = model_.projectPreferences(projectPath); preferences && preferences->isDemo) return {};
    const auto owners = backgroundProjectPaths();
    const TerminalService::Listing listing = service_->queue().run([this] { return service_->listSessions(); });
    std::vector<PTYProtocol::Session> out;
    for (const auto& session : listing.sessions)
        if (this->projectPath(session, owners) == projectPath) out.push_back(session);
    return out;
}

// Returns false when the service could not be told to kill the session; the card is then left as
// it was, and the caller must not remove it as ended.
bool TerminalModel::endTerminal(ProjectTerminal& card) {
    if (const auto& id = card.session().backgroundID(); id && service_) {
        try {
            service_->queue().run([this, ids = std::vector<Uuid>{*id}] { service_->kill(ids); });
        } catch (...) {
            reportTerminalServiceError(std::current_exception());
            return false;
        }
    }
    // The kill was already sent above, where its failure can be reported. Passing true would send
    // a second one whose errors stop swallows.
    card.session().stop(false);
    return true;
}

void TerminalModel::noteTerminalsKeepRunningAtQuit() {
    auto& preferences = model_.preferences;
    if (preferences.terminalQuitNoticeSuppressed) return;
    bool runningCard = false;
    // Noted for the case where the service cannot be asked: a running background card is then the
    // evidence that something goes on after quitting.
    for (const auto& [path, list] : model_.settings.terminals)
        for (const auto& tab : list)
            if (auto c = ProjectTerminal::of(tab); c && tab->backgroundID && c->session().isRunning()) runningCard = true;
    bool show = false;
    if (service_) {
        try {
            auto listing = service_->queue().run([this] { return service_->listSessions(); });
            // A session without an exit code is still running, and one of them is enough to show
            // the notice.
            show = std::any_of(listing.sessions.begin(), listing.sessions.end(),
                               [](const PTYProtocol::Session& s) { return !s.exitCode; });
        } catch (...) {
        }
    }
    // Reached when the listing failed as well as when it held no running session. The count in the
    // hello of an incompatible service is taken into account too.
    if (!show) {
        const auto& hello = model_.settings.incompatibleTerminalService.get();
        show = runningCard || (hello && hello->runningCount > 0);
    }
    if (!show) return;
    TerminalAlert alert{"终端会在后台继续运行",
                        "下次打开 Tovak 时会接回原来的终端。要结束它们，打开 Tovak 从「终端」菜单选「结束所有后台终端」。",
                        {"继续退出"},
                        "不再提示",
                        true};
    if (alerts_) alerts_->run(alert);
    preferences.terminalQuitNoticeSuppressed = alert.suppressed;
}

namespace {
// The shell's process id of a card: its local shell while it runs, else its service shell.
pid_t shellProcess(const TerminalSession& session) {
    // A result of 0 means there is no shell to look at, and the caller skips the card.
    if (session.isLocal()) {
        const TerminalLocalProcess* process = session.localProcess();
        return session.isRunning() && process ? process->pid() : 0;
    }
    return session.backgroundPID();
}
} // namespace

// Collects the names of programs from two sources: the service's own report for the listed
// sessions, and the process table for cards that are not among them.
bool TerminalModel::confirmRemovingProject(const std::vector<PTYProtocol::Session>& sessions,
                                           const std::string& projectPath) {
    std::vector<std::string> names;
    std::set<std::string> listed;
    for (const auto& session : sessions) {
        // Added before the exit check, so the card of an exited session is not examined again in
        // the second loop.
        listed.insert(session.id.text());
        if (session.exitCode) continue;
        if (session.foregroundPid) names.push_back(session.foregroundName.value_or("程序"));
        else if (session.backgroundJobName) names.push_back(*session.backgroundJobName);
    }
    for (const auto& c : cards(projectPath)) {
        if (listed.count(c->id)) continue;
        const pid_t shell = shellProcess(c->session());
        if (shell <= 0) continue;
        // At its prompt the shell is itself the foreground group. With shell 500, group 500 leads
        // to a search for a background job, while group 612 means a program is in front and is
        // named.
        const pid_t group = c->session().foregroundProcessGroup();
        if (group > 0 && group != shell) names.push_back(PTYProcess::name(group).value_or("程序"));
        else if (auto job = PTYProcess::backgroundJob(shell)) names.push_back(*job);
    }
    // Idle shells alone need no question, so the removal goes ahead at once.
    if (names.empty()) return true;
    return ask(TerminalAlert{"移除项目并关闭终端？", "这些程序还在运行，移除项目会结束它们。\n\n" + join(names, "\n"),
                             {"取消", "移除并结束"}, std::nullopt, false}) == 1;
}

// No running program means consent without a question. Otherwise only index 1, the second button,
// counts as yes.
bool TerminalModel::confirmClosingTerminal(const std::optional<std::string>& program) {
    if (!program) return true;
    return ask(TerminalAlert{"关闭这个终端？", "「" + *program + "」还在运行，关闭会结束它。", {"取消", "关闭终端"},
                             std::nullopt, false}) == 1;
}

} // namespace tovak
