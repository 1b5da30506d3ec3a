#pragma once
// The saved form of one agent conversation: one JSON file per conversation in the "sessions"
// folder of the repository's agent folder (the git directory's "tovak" folder), named after the
// agent kind and the start time, so the newest conversation comes back when the project is opened
// again and the session list can tell which adapter sessions were held in this app. Every read
// treats a missing folder, an unreadable file or one that does not decode as absent data.
#include "Tovak/agents/HooksInstaller.h"

#include "TovakCore/agent/ACPTranscript.h"
#include "TovakCore/base/Json.h"

#include <optional>
#include <set>
#include <string>

namespace tovak {

struct SavedAgentSession {
    AgentKind agent = AgentKind::claude;
    double started = 0; // seconds since 1970; stored as seconds since 2001
    ACPTranscript transcript;
    std::optional<std::string> sessionId;
    std::optional<std::string> title;

    Json toJson() const;
    static std::optional<SavedAgentSession> fromJson(const Json& json);
    friend bool operator==(const SavedAgentSession&, const SavedAgentSession&) = default;

    static std::string folder(const std::string& gitDir);
    // "<kind>-<whole seconds since 1970>.json" in the folder.
    static std::string path(const std::string& gitDir, AgentKind agent, double started);
    // True when written, false when the file already held these bytes. Throws FileError.
    static bool write(const SavedAgentSession& record, const std::string& gitDir);
    // The newest ".json" file by content modification time (the first listed wins a tie),
    // decoded; nothing when it does not decode (older files are not tried).
    static std::optional<SavedAgentSession> readNewest(const std::string& gitDir);
    // The adapter session ids of one kind's decodable files.
    static std::set<std::string> sessionIDs(const std::string& gitDir, AgentKind agent);
};

} // namespace tovak
