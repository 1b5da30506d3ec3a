// The all-terminals list of the model and the actions on its rows: move a session into the open
// project, end terminals, jump to one.
#include "Tovak/terminal/TerminalModel.h"

#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/pty/PTYProcess.h"

#include <QPointer>

#include <algorithm>

namespace tovak {

namespace {
// Seconds from the Unix epoch to 2001-01-01 UTC, the zero of AllTerminalRow::createdAt.
constexpr double unixToReference = 978307200;

// Puts a local tab's creation time on the scale of the service's sessions, so that both kinds of
// row sort together.
double referenceSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - unixToReference;
}

// Trailing slashes are ignored: for "/a/b/" end is 3 and start is 2, which gives "b". An empty
// path, or one made of slashes alone, gives "/".
std::string lastPathComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    size_t start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}
} // namespace

// Builds the row of a tab the app runs itself. `background` stays unset, which is how endTerminals
// knows to leave the row out of the service's kill.
AllTerminalRow TerminalModel::localRow(const ProjectTerminal& card, const std::string& projectPath,
                                       const std::string& title) const {
    const TerminalSession& session = card.session();
    AllTerminalRow row;
    row.id = card.uuid();
    row.projectPath = projectPath;
    row.title = title;
    row.directory = session.currentDirectory().value_or(session.lastDirectory().value_or(session.startDirectory()));
    row.displayDirectory = allTerminalDisplayDirectory(row.directory, projectPath);
    // 0 stands for no known shell; runningProgram then stays empty.
    pid_t shell = 0;
    if (session.isLocal()) shell = session.isRunning() && session.localProcess() ? session.localProcess()->pid() : 0;
    else shell = session.backgroundPID();
    const pid_t group = session.foregroundProcessGroup();
    // A shell waiting at its prompt leads the foreground group itself. With shell 500, group 500
    // means the prompt, and group 612 means a program has the terminal.
    const bool foreground = group > 0 && group != shell;
    if (foreground) {
        row.foregroundName = PTYProcess::name(group);
        row.commandLine = TerminalService::commandSummary(std::optional<std::int32_t>(group));
    }
    // A foreground program whose name can't be read still gets a placeholder, because an empty
    // runningProgram would make the row count as idle. At the prompt a background job of the shell
    // is looked for instead.
    if (shell > 0) row.runningProgram = foreground ? PTYProcess::name(group).value_or("程序") : PTYProcess::backgroundJob(shell);
    row.createdAt = referenceSeconds(session.createdAt());
    row.isRunning = session.isRunning();
    row.hasExited = session.hasExited();
    row.exitCode = session.exitCode();
    return row;
}

// Collects rows by project path from two sources, the open tabs and then the service's sessions,
// and finally takes them out in display order. The tab pass also records titles by terminal id for
// the session pass to use.
std::vector<AllTerminalGroup> TerminalModel::makeAllTerminalList(
    const std::vector<TerminalService::ListedSession>& sessions) const {
    const auto all = projects();
    const auto owners = TerminalRestore::backgroundProjectPaths(all);
    std::map<std::string, std::vector<AllTerminalRow>> rows; // "" for no project
    std::map<std::string, std::string> tabTitles;
    for (const auto& [path, list] : model_.settings.terminals) {
        std::vector<std::string> labels;
        std::vector<std::shared_ptr<ProjectTerminal>> held;
        for (const auto& tab : list)
            if (auto c = ProjectTerminal::of(tab)) {
                held.push_back(c);
                labels.push_back(c->session().displayTitle());
            }
        const std::vector<std::string> titles = uniqueTerminalTitles(labels);
        for (size_t i = 0; i < held.size(); ++i) {
            // Recorded before the skip below, so a background tab's session row shows the same
            // title as its tab, such as "zsh 2".
            tabTitles[held[i]->id] = titles[i];
            // A tab on a background session gets its row from the session loop; a second one here
            // would list it twice. When the caller has no sessions to pass, such tabs are absent
            // from the list.
            if (held[i]->backgroundID) continue;
            rows[path].push_back(localRow(*held[i], path, titles[i]));
        }
    }
    for (const TerminalService::ListedSession& listed : sessions) {
        const PTYProtocol::Session& s = listed.info;
        const std::optional<std::string> owner = TerminalRestore::projectPath(s, owners, all);
        std::optional<std::string> savedDirectory, savedTitle;
        if (owner)
            if (auto preferences = model_.projectPreferences(*owner)) {
                // The saved ids, directories and tab titles are parallel lists matched by index.
                // The other two may be shorter than the ids, so each is bounds-checked, and an id
                // that doesn't parse is passed over.
                const auto& ids = preferences->terminalSessionIDs;
                for (size_t i = 0; i < ids.size(); ++i) {
                    auto id = Uuid::parse(ids[i]);
                    if (!id || *id != s.id) continue;
                    if (i < preferences->terminalDirectories.size()) savedDirectory = preferences->terminalDirectories[i];
                    if (i < preferences->terminalTabs.size() && !preferences->terminalTabs[i].empty())
                        savedTitle = preferences->terminalTabs[i];
                    break;
                }
            }
        AllTerminalRow row;
        row.id = s.id;
        row.projectPath = owner;
        // The folder the service reports wins. Otherwise it is the saved folder joined to the
        // owner's root, or to the session's own root when no project owns it.
        if (listed.directory) row.directory = *listed.directory;
        else {
            row.directory = owner ? *owner : s.projectRoot;
            if (savedDirectory && !savedDirectory->empty()) row.directory = joinPath(row.directory, *savedDirectory);
        }
        // An open tab's title comes first, then the saved one, then one made from the folder:
        // "/a/b" gives "b · zsh".
        if (auto t = tabTitles.find(s.id.text()); t != tabTitles.end()) row.title = t->second;
        else if (savedTitle) row.title = *savedTitle;
        else row.title = lastPathComponent(row.directory) + " · zsh";
        row.displayDirectory = allTerminalDisplayDirectory(row.directory, owner);
        // A missing exit code means the session is still alive. It is idle when it has neither a
        // foreground process nor a background job name.
        if (!s.exitCode) {
            row.isRunning = true;
            row.runningProgram = s.foregroundPid ? std::optional(s.foregroundName.value_or("程序")) : s.backgroundJobName;
        } else {
            row.hasExited = true;
        }
        row.commandLine = listed.commandLine;
        row.foregroundName = s.foregroundName;
        row.exitCode = s.exitCode;
        row.createdAt = s.createdAt;
        row.background = s;
        rows[owner.value_or("")].push_back(std::move(row));
    }
    std::vector<AllTerminalGroup> groups;
    // Moves a project's rows out of the map and sorts them. An unknown key gives an empty list,
    // which the callers turn into no group at all.
    auto take = [&](const std::string& key) {
        auto it = rows.find(key);
        if (it == rows.end() || it->second.empty()) return std::vector<AllTerminalRow>{};
        std::vector<AllTerminalRow> list = std::move(it->second);
        rows.erase(it);
        std::sort(list.begin(), list.end(), allTerminalRowBefore);
        return list;
    };
    // Projects in the rail's order; a worktree is a project whose root lies in another project's
    // list of worktrees (the rail shows it under that project).
    std::set<std::string> worktreeRoots;
    // The main worktree is left out, so a project opened at its repository's main checkout is not
    // marked as a worktree.
    for (const auto& w : model_.flows.worktrees.get())
        if (!w.info.isMain) worktreeRoots.insert(w.info.path);
    for (const ProjectPreferences& p : model_.project.projects.get()) {
        std::vector<AllTerminalRow> list = take(p.rootPath);
        if (!list.empty())
            groups.push_back(AllTerminalGroup{p, worktreeRoots.count(p.rootPath) > 0, std::move(list)});
    }
    if (std::vector<AllTerminalRow> loose = take(""); !loose.empty())
        groups.push_back(AllTerminalGroup{std::nullopt, false, std::move(loose)});
    return groups;
}

// Without a service the known background terminals are cleared. If the service fails they are left
// as they were and the error goes back with the local rows. On success they are replaced by what
// the service listed.
AllTerminalList TerminalModel::loadAllTerminals() {
    if (!service_) {
        updateKnownBackgroundTerminals({});
        return {makeAllTerminalList({}), std::nullopt};
    }
    std::vector<TerminalService::ListedSession> listed;
    bool shares = false;
    try {
        // The lambda writes `shares` by reference while the listing runs on the service's queue;
        // it is read after `run` has returned the result.
        listed = service_->queue().run([this, &shares] { return service_->listedSessions(&shares); });
    } catch (...) {
        return {makeAllTerminalList({}), "后台终端不可用：" + describe(std::current_exception())};
    }
    if (model_.settings.terminalServiceSharesCoalition != shares) model_.settings.terminalServiceSharesCoalition = shares;
    std::vector<PTYProtocol::Session> infos;
    for (const auto& l : listed) infos.push_back(l.info);
    updateKnownBackgroundTerminals(infos);
    return {makeAllTerminalList(listed), std::nullopt};
}

bool TerminalModel::gitUsable() const { return model_.project.gitStartupState->usable(); }

bool TerminalModel::canMoveTerminalsToCurrentProject() const {
    return currentProject() && !model_.project.isDemo && !model_.project.busy && gitUsable();
}

// Takes in a background session that no project owns: opens its stream, checks again that the move
// still holds, then adds a tab for it to the current project.
void TerminalModel::moveTerminalToCurrentProject(const AllTerminalRow& row) {
    if (!row.background || row.projectPath || !canMoveTerminalsToCurrentProject() || !service_) return;
    const std::string project = *currentProject();
    std::optional<TerminalService::Opened> opened;
    try {
        opened = service_->queue().run([this, id = row.id] { return service_->openExisting(id); });
    } catch (...) {
        reportTerminalServiceError(std::current_exception());
        model_.project.errorMessage = "放进当前项目失败：" + describe(std::current_exception());
        raiseRevision();
        return;
    }
    // Nothing was opened but nothing failed either, so the views are refreshed without an error
    // message.
    if (!opened) {
        raiseRevision();
        return;
    }
    // The state is tested again once the session is open: the project must still be the one read
    // at the start, and the session, by its fresh info, must still have no owner.
    if (!canMoveTerminalsToCurrentProject() || currentProject() != project ||
        projectPath(opened->info, backgroundProjectPaths()))
        return; // the stream goes with `opened`
    const std::optional<ProjectPreferences> preferences = model_.projectPreferences(project);
    // A project without a tab list first gets its saved and owned terminals. Pushing the new card
    // straight away would create the list entry, and later checks for a missing list would then
    // skip that step.
    if (!model_.settings.terminals.count(project)) {
        const auto owners = backgroundProjectPaths();
        std::vector<PTYProtocol::Session> owned;
        for (const auto& s : model_.settings.knownBackgroundTerminals)
            if (projectPath(s, owners) == project) owned.push_back(s);
        createProjectTerminals(project, preferences, owned, false);
    }
    auto card = makeTerminalSession(project, "", "", preferences, std::nullopt, std::move(opened));
    model_.settings.terminals[project].push_back(card);
    updateTerminalTabs();
    updateKnownBackgroundTerminals(model_.settings.knownBackgroundTerminals);
    raiseRevision();
    model_.scheduleSave();
}

// `confirm` gets the number of ids and replaces the built-in alert. In the alert only index 1 ends
// terminals, so the default answer 0, also given when no window is on screen, cancels.
void TerminalModel::endIdleTerminals(const std::set<Uuid>& ids, std::function<bool(size_t)> confirm) {
    if (ids.empty()) return;
    if (confirm) {
        if (!confirm(ids.size())) return;
    } else if (ask(TerminalAlert{"结束 " + std::to_string(ids.size()) + " 个空闲终端？",
                                 "这些终端没有程序在运行，结束后无法恢复。", {"取消", "结束终端"}, std::nullopt,
                                 false}) != 1) {
        return;
    }
    // The list is loaded after the answer and idleness tested anew, so a terminal that started a
    // program while the question was up is spared. allRows returns copies, so the loop doesn't
    // depend on the temporary list.
    std::vector<AllTerminalRow> idle;
    for (const AllTerminalRow& row : AllTerminalGroup::allRows(loadAllTerminals().groups))
        if (ids.count(row.id) && row.isIdle()) idle.push_back(row);
    endTerminals(idle);
    raiseRevision();
}

// Looks the terminal up in a fresh list, so the confirmation is given the program running now. An
// id that is no longer listed just refreshes the views.
void TerminalModel::endTerminal(const Uuid& id) {
    for (const AllTerminalRow& row : AllTerminalGroup::allRows(loadAllTerminals().groups)) {
        if (row.id != id) continue;
        if (confirmClosingTerminal(row.runningProgram)) endTerminals({row});
        break;
    }
    raiseRevision();
}

// Kills the background sessions in one service call, then closes the tabs of the given rows, local
// ones included.
void TerminalModel::endTerminals(const std::vector<AllTerminalRow>& rows) {
    if (rows.empty()) return;
    if (service_) {
        std::vector<Uuid> ids;
        for (const auto& row : rows)
            if (row.background) ids.push_back(row.id);
        if (!ids.empty()) {
            try {
                service_->queue().run([this, &ids] { service_->kill(ids); });
            } catch (...) {
                reportTerminalServiceError(std::current_exception());
                model_.project.errorMessage = "结束终端失败：" + describe(std::current_exception());
                // Returning here keeps the tabs when the kill failed. Local rows in the same batch
                // stay open too, since nothing has been closed yet.
                return;
            }
        }
    }
    std::vector<EndedTerminal> ended;
    for (const auto& row : rows) ended.emplace_back(row.id, row.projectPath);
    closeEndedTerminals(ended);
}

// A terminal of the current project can be shown even while the model is busy; one elsewhere needs
// a project switch, which has to wait.
bool TerminalModel::canJumpToTerminal(const AllTerminalRow& row) const {
    if (!row.projectPath || !gitUsable()) return false;
    if (currentProject() == row.projectPath) return true;
    return !model_.project.busy;
}

void TerminalModel::performTerminalJump() {
    // The request is emptied before it is tested, so one that can't be carried out now is dropped
    // and not tried again later.
    std::optional<AllTerminalRow> row = std::exchange(terminalJump, std::nullopt);
    if (!row || !canJumpToTerminal(*row)) return;
    const std::string path = *row->projectPath;
    if (currentProject() == path) {
        revealTerminal(*row, path);
        return;
    }
    // The callback may run after this model is gone, so it holds a guarded pointer and its own
    // copies of the row and path.
    QPointer<TerminalModel> self(this);
    model_.openProject(path, std::nullopt, [self, row = *row, path] {
        if (self) self->revealTerminal(row, path);
    });
}

void TerminalModel::revealTerminal(const AllTerminalRow& row, const std::string& projectPath) {
    // Another project may be current by the time the callback runs; its terminal card is then left
    // alone.
    if (currentProject() != projectPath) return;
    const std::optional<ProjectPreferences> preferences = model_.projectPreferences(projectPath);
    if (!model_.settings.terminals.count(projectPath)) {
        const auto owners = backgroundProjectPaths();
        std::vector<PTYProtocol::Session> owned;
        for (const auto& s : model_.settings.knownBackgroundTerminals)
            if (projectPath == this->projectPath(s, owners)) owned.push_back(s);
        createProjectTerminals(projectPath, preferences, owned, false);
    }
    // A background session without a tab gets one, attached by id and not with an opened stream as
    // in moveTerminalToCurrentProject. A local row whose tab has closed can't be remade and ends
    // at the next check.
    if (!card(projectPath, row.id) && row.background) {
        auto made = makeTerminalSession(projectPath, "", "", preferences, row.id, std::nullopt);
        model_.settings.terminals[projectPath].push_back(made);
    }
    if (!card(projectPath, row.id)) return;
    model_.settings.showTerminal = true;
    selectTerminal(row.id);
}

} // namespace tovak
