/*
 * Loads an adapter's sessions for one project folder and sorts them into groups for display.
 * refresh clears the old list, connects through the host and, if the adapter can list, lets
 * fetchAll walk the pages and stores the outcome. A new token in revision_ at each refresh makes
 * answers to earlier ones stale, so they no longer touch the list, the error or the loading flag.
 * groups then merges the stored list with the open and saved sessions each time it is called.
 */
#include "Tovak/agents/AgentSessionListing.h"

#include "Tovak/agents/SavedAgentSession.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace tovak {

namespace {

// State of one walk through the pages. Each pending answer holds it by shared pointer, so it lives
// until the last page is handled.
struct Paging {
    AgentHost* host;
    ACPConnectionPointer connection;
    std::string cwd;
    std::set<std::string> seenIDs;
    std::set<std::string> seenCursors;
    std::vector<AgentSessionListing::Item> items;
    Deferred<std::vector<AgentSessionListing::Item>> done;
};

void finish(const std::shared_ptr<Paging>& paging) {
    auto& items = paging->items;
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        // Sessions without a date sort last, and the stable sort keeps equal ones in the order
        // they came.
        return a.updatedAt.value_or(-1e300) > b.updatedAt.value_or(-1e300);
    });
    // Moves the items out, so this must be the last step of a walk.
    paging->done.resolve(std::move(items));
}

// Asks for one page and, from its answer, for the next, so pages arrive strictly in order.
void fetchPage(const std::shared_ptr<Paging>& paging, const std::optional<std::string>& cursor) {
    Json params = Json::object({{"cwd", paging->cwd}});
    if (cursor) params.set("cursor", *cursor);
    paging->host->request(paging->connection, "session/list", std::move(params)).then([paging](const Outcome<Json>& answer) {
        // A failure on a later page rejects the whole walk; items of earlier pages are not
        // delivered.
        if (!answer.ok()) return paging->done.reject(answer.error());
        const Json& result = answer.get();
        const Json* list = result.find("sessions");
        if (list && list->arrayPtr()) {
            for (const auto& element : *list->arrayPtr()) {
                auto id = element.stringAt("sessionId");
                // An entry without an id can't be opened and is skipped. For an id seen before,
                // the first entry stays.
                if (!id || !paging->seenIDs.insert(*id).second) continue;
                std::string title(trimWhitespaceAndNewlines(element.stringAt("title").value_or("")));
                if (title.empty()) title = "未命名会话";
                std::optional<double> updated;
                double seconds = 0;
                // A missing or unreadable date leaves the session in the list, only undated.
                if (auto text = element.stringAt("updatedAt"); text && parseIso8601(*text, seconds)) updated = seconds;
                paging->items.push_back({*id, title, paging->cwd, updated});
                if (paging->items.size() >= AgentSessionListing::limit) break;
            }
        }
        auto next = result.stringAt("nextCursor");
        // The walk ends without a next cursor, at the limit, or when a cursor comes back a second
        // time; the last keeps an adapter that repeats its cursors from looping forever.
        if (next && paging->items.size() < AgentSessionListing::limit && paging->seenCursors.insert(*next).second)
            return fetchPage(paging, next);
        finish(paging);
    });
}

} // namespace

AgentSessionListing::AgentSessionListing(QObject* parent) : QObject(parent), revision_(makeUuid()) {}

// Like the other setters, signals only a real change, so views don't redraw for nothing.
void AgentSessionListing::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit changed();
}

void AgentSessionListing::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit changed();
}

void AgentSessionListing::setSessions(std::vector<Item> sessions) {
    if (sessions_ == sessions) return;
    sessions_ = std::move(sessions);
    emit changed();
}

// Takes both values at once so that a change of both gives one signal.
void AgentSessionListing::setSupport(std::optional<bool> list, std::optional<bool> load) {
    if (supportsList_ == list && supportsLoad_ == load) return;
    supportsList_ = list;
    supportsLoad_ = load;
    emit changed();
}

// Doesn't look at revision_: a walk that has been overtaken still runs on, and refresh drops its
// result.
Deferred<std::vector<AgentSessionListing::Item>> AgentSessionListing::fetchAll(AgentHost& host,
                                                                               const ACPConnectionPointer& connection,
                                                                               const std::string& cwd) {
    auto paging = std::make_shared<Paging>(Paging{&host, connection, cwd, {}, {}, {}, {}});
    fetchPage(paging, std::nullopt);
    return paging->done;
}

// The returned Deferred resolves on failure and on being overtaken too; callers learn of an error
// from the listing, not from it.
Deferred<Done> AgentSessionListing::refresh(const ACPAgentSession& session, const std::string& command) {
    Deferred<Done> ended;
    std::string token = makeUuid();
    revision_ = token;
    setLoading(true);
    setError(std::nullopt);
    setSessions({});
    AgentHostPointer host = session.host;
    // Shows what an earlier launch left known; it is read again after connecting, when a fresh
    // adapter may have answered differently.
    setSupport(host->supportsList(), host->supportsLoad());
    QPointer<AgentSessionListing> self(this);
    std::string cwd = session.root;
    // False once the listing is destroyed or a newer refresh has begun. Every callback must ask
    // this before using `self`.
    auto current = [self, token] { return self && self->revision_ == token; };
    auto fail = [self, current, ended](const std::exception_ptr& error) mutable {
        // An overtaken refresh leaves the loading flag alone, since it now belongs to the newer
        // one. A cancel ends loading without showing an error.
        if (current()) {
            try {
                std::rethrow_exception(error);
            } catch (const CancelledError&) {
            } catch (const std::exception& e) {
                self->setError(std::string(e.what()));
            }
            self->setLoading(false);
        }
        ended.resolve(Done{});
    };
    host->connect(command).then([self, host, cwd, current, fail, ended](const Outcome<ACPConnectionPointer>& connected) mutable {
        if (!connected.ok()) return fail(connected.error());
        if (!current()) return ended.resolve(Done{});
        self->setSupport(host->supportsList(), host->supportsLoad());
        // Unknown support counts as none: the list stays empty and no error is set.
        if (host->supportsList() != true) {
            self->setLoading(false);
            return ended.resolve(Done{});
        }
        fetchAll(*host, connected.get(), cwd).then([self, current, fail, ended](const Outcome<std::vector<Item>>& listed) mutable {
            if (!listed.ok()) return fail(listed.error());
            if (current()) {
                self->setSessions(listed.get());
                self->setLoading(false);
            }
            ended.resolve(Done{});
        });
    });
    return ended;
}

std::vector<AgentSessionListing::Group> AgentSessionListing::groups(const ACPAgentSession* current,
                                                                    const std::vector<AgentSessionPointer>& open,
                                                                    const std::string& search) const {
    if (!current) return {};
    std::set<std::string> saved;
    if (current->gitDir) saved = SavedAgentSession::sessionIDs(*current->gitDir, current->agent);
    // The current session goes first and is skipped in the loop, so it appears once even if `open`
    // holds it too.
    std::vector<const ACPAgentSession*> openOfAgent = {current};
    for (const auto& pointer : open) {
        auto* session = dynamic_cast<const ACPAgentSession*>(pointer.get());
        if (session && session != current) openOfAgent.push_back(session);
    }
    openOfAgent.erase(std::remove_if(openOfAgent.begin(), openOfAgent.end(),
                                     [&](const auto* s) { return s->agent != current->agent; }),
                      openOfAgent.end());
    std::vector<Item> items = sessions_;
    // Walking backwards while inserting at the front keeps the order: for current B and open A, A
    // goes in first and B then lands before it. Sessions already listed keep their place and their
    // listed title.
    for (auto s = openOfAgent.rbegin(); s != openOfAgent.rend(); ++s) {
        const auto& id = (*s)->sessionID();
        if (!id || std::any_of(items.begin(), items.end(), [&](const Item& item) { return item.id == *id; })) continue;
        items.insert(items.begin(), Item{*id, (*s)->displayTitle(), (*s)->root, (*s)->started});
    }
    std::set<std::string> openIDs;
    for (const auto* s : openOfAgent)
        if (s->sessionID()) openIDs.insert(*s->sessionID());
    std::string needle(trimWhitespaceAndNewlines(search));
    std::vector<Group> result = {{"打开着", {}}, {"在 Tovak 开的", {}}, {"在别处开的（Codex CLI、App 等）", {}}};
    for (auto& item : items) {
        if (!needle.empty() && !caseInsensitiveContains(item.title, needle)) continue;
        // Open wins over saved, so a session that is both appears only in the first group.
        size_t group = openIDs.count(item.id) ? 0 : saved.count(item.id) ? 1 : 2;
        result[group].sessions.push_back(std::move(item));
    }
    // Empty groups are dropped, so a group's position in the result doesn't tell which one it is;
    // its title does.
    result.erase(std::remove_if(result.begin(), result.end(), [](const Group& g) { return g.sessions.empty(); }),
                 result.end());
    return result;
}

} // namespace tovak
