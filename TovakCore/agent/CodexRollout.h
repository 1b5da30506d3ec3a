#pragma once
#include "TovakCore/agent/ACPTranscript.h"
#include "TovakCore/base/Error.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// A rollout file that cannot be read: missing, too large, or not a complete zstd stream.
class CodexRolloutError : public LocalizedError {
public:
    using LocalizedError::LocalizedError;
};

// The Codex command-line agent's saved sessions ("rollouts"): JSON lines under its home folder,
// plain (".jsonl") or compressed with zstd (".jsonl.zst"). No state.
class CodexRollout {
public:
    CodexRollout() = delete;

    // Neither the file nor, for a compressed one, its decompressed content may be larger.
    static constexpr size_t maxBytes = size_t(256) << 20;

    // $CODEX_HOME when set and not empty, else ~/.codex.
    static std::string home(const std::map<std::string, std::string>& environment);

    // The session's rollout file: for a time-ordered id first the day folders of its date and
    // the days on either side (in the machine's time zone), then "archived_sessions", then the
    // whole "sessions" tree.
    static std::optional<std::string> locate(std::string_view id, const std::string& home);

    // Seconds since 1970 encoded in a version-7 session id; nothing for other ids.
    static std::optional<double> startDate(std::string_view id);

    // The rollout's (decompressed) bytes as a transcript: the completed items when there are
    // any, else the user and agent messages.
    static ACPTranscript transcript(std::string_view bytes, std::string_view id,
                                    const std::optional<std::string>& root = std::nullopt);

    // The bytes of a rollout file, decompressed when its name ends in ".zst" (every frame, with
    // libzstd), within `limit`. Throws CodexRolloutError, or FileError for other read failures.
    static std::string readFile(const std::string& path, size_t limit = maxBytes);
};

} // namespace tovak
