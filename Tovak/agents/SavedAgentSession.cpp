/*
 * Converts a conversation record to JSON and back, and finds saved records by scanning their
 * folder, with no index to keep in step. The file name comes from the agent and the start time, so
 * saving a conversation again reaches the same file as long as neither changes. Both lookups list
 * the folder through savedFiles; readNewest decodes one file, while sessionIDs decodes each one.
 */
#include "Tovak/agents/SavedAgentSession.h"

#include "Tovak/agents/AgentLaunch.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Time.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tovak {

namespace {

// The ".json" entries of the folder in listing order, each with its content modification time
// (none when it cannot be read).
std::vector<std::pair<std::string, std::optional<timespec>>> savedFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::optional<timespec>>> files;
    // The unique_ptr closes the directory on every return path and does not call closedir when
    // opendir gave null.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return files;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        // At least one character must precede the extension: "a.json" has 6 and passes, a bare
        // ".json" has 5 and is skipped.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        std::string path = joinPath(folder, name);
        struct stat info {};
        std::optional<timespec> modified;
        if (::stat(path.c_str(), &info) == 0) modified = info.st_mtim;
        files.emplace_back(std::move(path), modified);
    }
    return files;
}

// A missing time sorts before any known one, so a file that could not be examined wins only if no
// other has a time. Nanoseconds decide within one second: 10 s 5 ns is earlier than 10 s 7 ns.
// Equal times, or two missing ones, are not earlier either way.
bool earlier(const std::optional<timespec>& a, const std::optional<timespec>& b) {
    if (!b) return false;
    if (!a) return true;
    return a->tv_sec != b->tv_sec ? a->tv_sec < b->tv_sec : a->tv_nsec < b->tv_nsec;
}

} // namespace

Json SavedAgentSession::toJson() const {
    Json out = Json::object({{"agent", agentRawValue(agent)},
                             {"started", toReferenceDate(started)},
                             {"transcript", transcript.toJson()}});
    // Absent optionals are left out instead of being written as null; fromJson accepts both forms.
    if (sessionId) out.set("sessionId", *sessionId);
    if (title) out.set("title", *title);
    return out;
}

// Agent, start and transcript are required, and a failure in one of them rejects the whole record.
// The start is shifted back to the 1970 epoch, so a stored 0 becomes 978307200.
std::optional<SavedAgentSession> SavedAgentSession::fromJson(const Json& json) {
    if (!json.isObject()) return std::nullopt;
    auto agentText = json.stringAt("agent");
    auto agent = agentText ? agentKindFromRawValue(*agentText) : std::nullopt;
    const Json* started = json.find("started");
    const Json* transcript = json.find("transcript");
    if (!agent || !started || !started->isNumber() || !transcript) return std::nullopt;
    auto decoded = ACPTranscript::fromJson(*transcript);
    if (!decoded) return std::nullopt;
    SavedAgentSession record;
    record.agent = *agent;
    record.started = fromReferenceDate(*started->number());
    record.transcript = std::move(*decoded);
    // A missing or null key leaves its field empty, but a value of another type rejects the
    // record.
    for (auto [key, field] : {std::pair{"sessionId", &record.sessionId}, std::pair{"title", &record.title}}) {
        const Json* value = json.find(key);
        if (!value || value->isNull()) continue;
        if (!value->isString()) return std::nullopt;
        *field = *value->stringPtr();
    }
    return record;
}

std::string SavedAgentSession::folder(const std::string& gitDir) {
    return joinPath(AIEventStore::directory(gitDir), "sessions");
}

std::string SavedAgentSession::path(const std::string& gitDir, AgentKind agent, double started) {
    // The fraction is cut off, not rounded: 1700000000.9 gives 1700000000 in the name.
    long long whole = static_cast<long long>(std::trunc(started));
    return joinPath(folder(gitDir), agentRawValue(agent) + "-" + std::to_string(whole) + ".json");
}

bool SavedAgentSession::write(const SavedAgentSession& record, const std::string& gitDir) {
    return TovakShared::write(record, path(gitDir, record.agent, record.started));
}

std::optional<SavedAgentSession> SavedAgentSession::readNewest(const std::string& gitDir) {
    auto files = savedFiles(folder(gitDir));
    if (files.empty()) return std::nullopt;
    size_t newest = 0;
    for (size_t i = 1; i < files.size(); ++i)
        if (earlier(files[newest].second, files[i].second)) newest = i;
    return TovakShared::read<SavedAgentSession>(files[newest].first);
}

// Files of the other kinds and records without a session id are skipped, and an id found in
// several files appears once.
std::set<std::string> SavedAgentSession::sessionIDs(const std::string& gitDir, AgentKind agent) {
    std::set<std::string> ids;
    for (const auto& [path, modified] : savedFiles(folder(gitDir))) {
        auto record = TovakShared::read<SavedAgentSession>(path);
        if (record && record->agent == agent && record->sessionId) ids.insert(*record->sessionId);
    }
    return ids;
}

} // namespace tovak
