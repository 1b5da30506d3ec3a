// Tabs, columns and selection of a project's cards, the pane, and opening, reopening and closing
// tabs.
#include "Tovak/terminal/TerminalModel.h"

#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"

#include <QPointer>

#include <algorithm>

namespace tovak {

namespace {
constexpr size_t nameLimit = 40;

// Returns the text unchanged when it parses as a UUID. Column keys are not always card ids: saved
// columns use tab positions such as "0", and such a key must not end up in selectedTerminals.
std::optional<std::string> uuidTextOrNothing(const std::optional<std::string>& text) {
    if (text && Uuid::parse(*text)) return text;
    return std::nullopt;
}
} // namespace

TerminalModel::TerminalModel(TovakModel& model, Options options)
    : QObject(&model), model_(model), service_(options.service), alerts_(options.alerts),
      shell_(std::move(options.shell)), openURL_(std::move(options.openURL)),
      revealItem_(std::move(options.revealItem)) {}

TerminalModel::~TerminalModel() = default;

std::optional<std::string> TerminalModel::currentProject() const { return model_.project.repositoryURL.get(); }

// Looks the project up with find rather than the index operator, so asking about an unknown
// project adds no empty list to the settings. Tabs that ProjectTerminal::of gives nothing for are
// skipped; the rest keep their tab order.
std::vector<std::shared_ptr<ProjectTerminal>> TerminalModel::cards(const std::string& projectPath) const {
    std::vector<std::shared_ptr<ProjectTerminal>> out;
    auto it = model_.settings.terminals.find(projectPath);
    if (it == model_.settings.terminals.end()) return out;
    for (const auto& tab : it->second)
        if (auto card = ProjectTerminal::of(tab)) out.push_back(card);
    return out;
}

std::shared_ptr<ProjectTerminal> TerminalModel::card(const std::string& projectPath, const Uuid& id) const {
    for (auto& c : cards(projectPath))
        if (c->uuid() == id) return c;
    return nullptr;
}

// Without an alerts object nothing is shown and the answer is 0, so callers must be able to live
// with 0 as a reply nobody gave.
size_t TerminalModel::ask(TerminalAlert alert) { return alerts_ ? alerts_->run(alert) : 0; }

// Builds a card and wires its handlers, but adds it to no list: the caller stores it and then
// calls updateTerminalTabs. For the current project the live environment and demo flag win, even
// when preferences are passed. For another project they come from the preferences, and with
// neither the environment stays empty.
std::shared_ptr<ProjectTerminal> TerminalModel::makeTerminalSession(
    const std::string& root, const std::string& name, const std::string& directory,
    const std::optional<ProjectPreferences>& preferences, std::optional<Uuid> id,
    std::optional<TerminalService::Opened> opened) {
    TerminalSession::Options o;
    o.root = root;
    if (currentProject() == root) {
        o.environment = model_.project.commandEnvironment;
        o.demo = model_.project.isDemo;
    } else if (preferences) {
        o.environment = preferences->environment;
        o.demo = preferences->isDemo;
    }
    // A given id or an already opened session belongs to the background service, so the service is
    // passed even when keepTerminalsRunning is off. With the setting off and neither given,
    // service stays null.
    if (model_.settings.keepTerminalsRunning || id || opened) o.service = service_;
    o.name = name;
    o.directory = directory;
    o.id = id;
    o.opened = std::move(opened);
    o.shell = shell_;
    auto card = std::make_shared<ProjectTerminal>(std::move(o));
    // The handlers are stored in the card, which may outlive the model, so they hold the model
    // through a QPointer that turns null on destruction. The session is held the same way;
    // capturing the card's shared_ptr in its own handler would be a cycle that keeps it alive for
    // good.
    QPointer<TerminalModel> self(this);
    card->session().onServiceStatus = [self](const TerminalSession::ServiceStatus& status) {
        if (self) self->handleTerminalServiceStatus(status);
    };
    QPointer<TerminalSession> session(&card->session());
    card->session().onOpenLink = [self, session](const std::string& text) {
        if (self) self->openTerminalLink(text, session.data());
    };
    card->session().onHoverLink = [self, session](const std::optional<std::string>& text, const QRect& rect) {
        if (self && session) self->hoverTerminalLink(text, *session, rect);
    };
    return card;
}

// Derives the visible tabs, the column layout and the selected session of the current project from
// settings.terminals and selectedTerminals. Methods that change either call this afterwards.
// Values are compared before the observable ones are written, so a repeated call with nothing new
// leaves those alone.
void TerminalModel::updateTerminalTabs() {
    auto& s = model_.settings;
    const std::optional<std::string> path = currentProject();
    if (!path) {
        if (!s.terminalTabs->empty()) s.terminalTabs = {};
        if (s.terminalSession.get()) s.terminalSession = nullptr;
        updateAllTerminalCountOutsideProject();
        return;
    }
    const std::string& p = *path;
    TerminalSessionList cards;
    if (auto it = s.terminals.find(p); it != s.terminals.end()) cards = it->second;
    auto sameIDs = [&] {
        if (s.terminalTabs->size() != cards.size()) return false;
        for (size_t i = 0; i < cards.size(); ++i)
            if (s.terminalTabs.get()[i]->id != cards[i]->id) return false;
        return true;
    };
    if (!sameIDs()) s.terminalTabs = cards;
    std::vector<std::string> keys;
    for (const auto& c : cards) keys.push_back(c->id);

    // The layout is worked on as a copy and stored only if it differs. Without a stored one, a new
    // layout is made from the card ids.
    const PaneColumnsMap& stored = s.terminalColumns.get();
    auto storedIt = stored.find(p);
    std::optional<std::string> selected;
    if (auto it = s.selectedTerminals.find(p); it != s.selectedTerminals.end()) selected = it->second;
    const bool selectedIsCard = selected && std::find(keys.begin(), keys.end(), *selected) != keys.end();
    PaneColumns layout = storedIt != stored.end() ? storedIt->second
                                                 : PaneColumns(keys, selectedIsCard ? selected : std::nullopt);
    layout.prune(keys);
    // selectedTerminals wins over the column's own selection as long as it names an existing card.
    // This is how selectTerminal and newTerminalTab switch tabs: they write the id there first and
    // then update.
    if (selectedIsCard && layout.activeColumn().selected != selected) layout.select(selected);
    if (storedIt == stored.end() || !(storedIt->second == layout))
        s.terminalColumns.modify([&](PaneColumnsMap& m) { m[p] = layout; });

    // Falls back from the active column's tab to the first card, then to nothing. The outcome is
    // written back to selectedTerminals, so a stale id is replaced: with cards A and B and a
    // selection that matches neither, A is chosen and noted.
    TerminalSessionPointer chosen;
    if (const auto& key = layout.activeColumn().selected)
        for (const auto& c : cards)
            if (c->id == *key) {
                chosen = c;
                break;
            }
    if (!chosen && !cards.empty()) chosen = cards.front();
    if (s.terminalSession.get() != chosen) s.terminalSession = chosen;
    if (chosen) s.selectedTerminals[p] = chosen->id;
    else s.selectedTerminals.erase(p);
    updateAllTerminalCountOutsideProject();
}

// The id is not checked here. If it names no card, updateTerminalTabs puts the card it chooses in
// its place.
void TerminalModel::selectTerminal(const Uuid& id) {
    const std::optional<std::string> path = currentProject();
    if (!path) return;
    if (model_.settings.aiTabSelected) model_.settings.aiTabSelected = false;
    model_.settings.selectedTerminals[*path] = id.text();
    updateTerminalTabs();
    model_.focusPane(TovakPane::terminal);
}

void TerminalModel::renameTerminal(const Uuid& id, const std::string& text) {
    for (const auto& tab : model_.settings.terminalTabs.get()) {
        auto c = ProjectTerminal::of(tab);
        if (!c || c->uuid() != id) continue;
        // Trimming comes before cutting, so leading blanks don't use up the 40 characters. Cutting
        // by grapheme keeps a combined character or emoji whole.
        c->rename(graphemePrefix(trimWhitespaceAndNewlines(text), nameLimit));
        model_.scheduleSave();
        return;
    }
}

// Hiding only flips the flag and leaves the cards and their shells as they are; cards are restored
// or created only on showing.
void TerminalModel::toggleTerminal() {
    model_.settings.showTerminal = !model_.settings.showTerminal.get();
    if (!model_.settings.showTerminal) return;
    ensureProjectTerminals();
    model_.focusPane(TovakPane::terminal);
}

void TerminalModel::ensureProjectTerminals() {
    const std::optional<std::string> path = currentProject();
    if (!path) return;
    restoreBackgroundTerminals();
    // Looked up after restoring, since restored cards count: new ones are created only if the list
    // is still missing or empty.
    auto it = model_.settings.terminals.find(*path);
    if (it == model_.settings.terminals.end() || it->second.empty()) {
        // With an incompatible service noted, no cards are created while terminals are meant to
        // keep running in it. The demo project is exempt, and so is everything when
        // keepTerminalsRunning is off.
        const bool blocked = !model_.project.isDemo && model_.settings.incompatibleTerminalService->has_value() &&
                             model_.settings.keepTerminalsRunning;
        if (!blocked) createProjectTerminals(*path, model_.projectPreferences(*path), {}, true);
    }
    updateTerminalTabs();
}

// The bool alternative means success whichever value it has: false only says that the service does
// not share the app's resource group. Either value clears an earlier notice.
void TerminalModel::handleTerminalServiceStatus(const TerminalSession::ServiceStatus& status) {
    if (auto failure = std::get_if<TerminalService::OpenFailure>(&status)) {
        reportTerminalServiceError(failure->error);
    } else {
        if (model_.settings.terminalServiceNotice->has_value()) model_.settings.terminalServiceNotice = std::nullopt;
        model_.settings.terminalServiceSharesCoalition = std::get<bool>(status);
    }
    updateAllTerminalCountOutsideProject();
    model_.scheduleSave();
}

// Removes tabs from the saved preferences of a project that has no live card list. Saved columns
// refer to tabs by position written as text, so the remaining positions must be renumbered too.
// Removing tab 1 of 0, 1, 2 keeps 0 and 2, and the map becomes "0" to "0" and "2" to "1"; a column
// that had "1" selected loses its selection.
void TerminalModel::closeSavedTerminals(const std::set<Uuid>& ids, const std::string& projectPath) {
    auto& projects = model_.preferences.projects;
    auto entry = std::find_if(projects.begin(), projects.end(),
                              [&](const ProjectPreferences& p) { return p.rootPath == projectPath; });
    if (entry == projects.end()) return;
    std::vector<size_t> kept;
    for (size_t i = 0; i < entry->terminalTabs.size(); ++i) {
        // The id list may be shorter than the tab list. A tab whose id is absent or doesn't parse
        // matches nothing and is kept.
        std::optional<Uuid> id = i < entry->terminalSessionIDs.size() ? Uuid::parse(entry->terminalSessionIDs[i])
                                                                      : std::nullopt;
        if (!(id && ids.count(*id))) kept.push_back(i);
    }
    if (kept.size() == entry->terminalTabs.size()) return;
    // Pads short lists with empty strings, so the three rebuilt lists have equal length and one
    // index fits them all.
    auto at = [](const std::vector<std::string>& list, size_t i) { return i < list.size() ? list[i] : std::string(); };
    std::vector<std::string> tabs, directories, sessions;
    std::map<std::string, std::string> moved;
    for (size_t i : kept) {
        moved[std::to_string(i)] = std::to_string(tabs.size());
        tabs.push_back(entry->terminalTabs[i]);
        directories.push_back(at(entry->terminalDirectories, i));
        sessions.push_back(at(entry->terminalSessionIDs, i));
    }
    entry->terminalTabs = std::move(tabs);
    entry->terminalDirectories = std::move(directories);
    entry->terminalSessionIDs = std::move(sessions);
    if (entry->terminalColumns) {
        for (PaneColumn& column : entry->terminalColumns->columns) {
            std::vector<std::string> keys;
            for (const std::string& key : column.tabs)
                if (auto m = moved.find(key); m != moved.end()) keys.push_back(m->second);
            column.tabs = std::move(keys);
            if (column.selected) {
                auto m = moved.find(*column.selected);
                column.selected = m != moved.end() ? std::optional(m->second) : std::nullopt;
            }
        }
    }
}

void TerminalModel::newTerminalTab() {
    const std::optional<std::string> path = currentProject();
    if (!path) return;
    auto& s = model_.settings;
    if (s.keepTerminalsRunning && !model_.project.isDemo && s.incompatibleTerminalService->has_value()) {
        offerTerminalServiceRestart();
        return;
    }
    if (!s.showTerminal) {
        s.showTerminal = true;
        auto it = s.terminals.find(*path);
        // With the panel hidden and no cards yet, ensureProjectTerminals supplies the first ones.
        // Returning here keeps the click from adding another tab on top of them.
        if (it == s.terminals.end() || it->second.empty()) {
            ensureProjectTerminals();
            model_.focusPane(TovakPane::terminal);
            model_.scheduleSave();
            return;
        }
    }
    auto card = makeTerminalSession(*path, "", "", std::nullopt, std::nullopt, std::nullopt);
    s.terminals[*path].push_back(card);
    s.selectedTerminals[*path] = card->id;
    updateTerminalTabs();
    model_.scheduleSave();
    model_.focusPane(TovakPane::terminal);
}

// Replaces the selected card with a fresh one that has the same name but starts in the project's
// root. If the selected card is not the one held for the current project, it only makes sure that
// cards exist. A refused confirmation or a failed end leaves the old card in place.
void TerminalModel::reopenTerminal() {
    const std::optional<std::string> path = currentProject();
    auto old = ProjectTerminal::of(model_.settings.terminalSession.get());
    std::shared_ptr<ProjectTerminal> held = path && old ? card(*path, old->uuid()) : nullptr;
    if (!held || held != old) {
        ensureProjectTerminals();
        return;
    }
    if (!confirmClosingTerminal(old->session().runningProgram())) return;
    if (!endTerminal(*old)) return;
    auto fresh = makeTerminalSession(*path, old->name, "", std::nullopt, std::nullopt, std::nullopt);
    auto& list = model_.settings.terminals[*path];
    // Swapping in place keeps the tab's position. The column key must be swapped before
    // updateTerminalTabs, which prunes the layout down to the ids of present cards.
    std::replace(list.begin(), list.end(), TerminalSessionPointer(old), TerminalSessionPointer(fresh));
    if (model_.settings.terminalColumns->count(*path))
        model_.settings.terminalColumns.modify([&](PaneColumnsMap& m) { m[*path].replaceTab(old->id, fresh->id); });
    model_.settings.selectedTerminals[*path] = fresh->id;
    updateTerminalTabs();
    forgetBackgroundTerminals({old->uuid()});
}

// The held pointer keeps the card alive to the end of the method, after closeTerminals has dropped
// it from the list.
void TerminalModel::closeTerminal(const Uuid& id) {
    const std::optional<std::string> path = currentProject();
    if (!path) return;
    auto c = card(*path, id);
    if (!c) return;
    if (!confirmClosingTerminal(c->session().runningProgram())) return;
    if (!endTerminal(*c)) return;
    closeTerminals({id}, *path);
    forgetBackgroundTerminals({id});
}

// Closes without asking; confirmation is up to the caller. Projects without a live list are
// handled in their saved preferences instead.
void TerminalModel::closeTerminals(const std::set<Uuid>& ids, const std::string& projectPath) {
    auto& s = model_.settings;
    auto entry = s.terminals.find(projectPath);
    if (entry == s.terminals.end()) {
        closeSavedTerminals(ids, projectPath);
        return;
    }
    TerminalSessionList& list = entry->second;
    std::optional<std::string> noted;
    if (auto it = s.selectedTerminals.find(projectPath); it != s.selectedTerminals.end()) noted = it->second;
    // Taken before the removal, because it decides the neighbour selected when no columns are
    // stored. Closing B of A, B, C gives position 1, now C; closing C gives min(2, 1), which is B.
    std::optional<size_t> notedPosition;
    for (size_t i = 0; noted && i < list.size(); ++i)
        if (list[i]->id == *noted) notedPosition = i;

    std::vector<std::string> closedKeys;
    TerminalSessionList remaining;
    for (const auto& tab : list) {
        auto c = ProjectTerminal::of(tab);
        if (c && ids.count(c->uuid())) {
            c->session().stop(false);
            closedKeys.push_back(c->id);
        } else {
            remaining.push_back(tab);
        }
    }
    list = remaining;

    if (s.terminalColumns->count(projectPath)) {
        PaneColumns layout = s.terminalColumns->at(projectPath);
        for (const std::string& key : closedKeys) layout.close(key);
        s.terminalColumns.modify([&](PaneColumnsMap& m) { m[projectPath] = layout; });
        if (auto selection = uuidTextOrNothing(layout.activeColumn().selected)) s.selectedTerminals[projectPath] = *selection;
        else if (!list.empty()) s.selectedTerminals[projectPath] = list.front()->id;
        else s.selectedTerminals.erase(projectPath);
    } else if (notedPosition && std::find(closedKeys.begin(), closedKeys.end(), *noted) != closedKeys.end()) {
        if (list.empty()) s.selectedTerminals.erase(projectPath);
        else s.selectedTerminals[projectPath] = list[std::min(*notedPosition, list.size() - 1)]->id;
    }

    // The cleared mark is set for whichever project ran empty, but the panel is hidden only for
    // the current one, the only project updateTerminalTabs works on.
    const bool current = currentProject() == projectPath;
    if (list.empty()) {
        s.terminalTabsCleared.insert(projectPath);
        if (current) s.showTerminal = false;
    }
    if (current) updateTerminalTabs();
}

} // namespace tovak
