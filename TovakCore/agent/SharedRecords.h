#pragma once
#include "TovakCore/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// The records the app and the MCP server exchange through the shared review files. The JSON key
// of every field is its name; absent optional fields are left out, never written as null. A
// required key that is missing, null or of the wrong type fails the whole record; unknown keys
// are ignored. Times are seconds since 1970 with fraction.

struct SharedComment {
    std::string id; // upper-case UUID
    std::string path;
    std::int64_t firstLine = 0;
    std::int64_t lastLine = 0;
    std::vector<std::string> excerpt;
    std::string body;
    bool outdated = false;

    Json toJson() const;
    static std::optional<SharedComment> fromJson(const Json& json);
    friend bool operator==(const SharedComment&, const SharedComment&) = default;
};

struct CommentReply {
    std::string id;
    std::string note;
    double t = 0;

    Json toJson() const;
    static std::optional<CommentReply> fromJson(const Json& json);
    friend bool operator==(const CommentReply&, const CommentReply&) = default;
};

struct SharedReviewStatus {
    struct File {
        std::string path;
        bool staged = false;
        bool working = false;
        bool untracked = false;

        Json toJson() const;
        static std::optional<File> fromJson(const Json& json);
        friend bool operator==(const File&, const File&) = default;
    };
    struct Batch {
        std::string id;
        std::optional<std::string> prompt;
        std::vector<std::string> paths;
        bool finished = false;

        Json toJson() const;
        static std::optional<Batch> fromJson(const Json& json);
        friend bool operator==(const Batch&, const Batch&) = default;
    };

    std::optional<std::string> branch;
    std::vector<File> files;
    std::optional<std::int64_t> remaining;
    std::optional<Batch> latestBatch;

    Json toJson() const;
    static std::optional<SharedReviewStatus> fromJson(const Json& json);
    friend bool operator==(const SharedReviewStatus&, const SharedReviewStatus&) = default;
};

struct ReviewDecision {
    enum class Action { accept, reject };
    enum class Scope { hunk, lines, file };
    static std::string_view actionName(Action action);
    static std::optional<Action> actionFromName(std::string_view name);
    static std::string_view scopeName(Scope scope);
    static std::optional<Scope> scopeFromName(std::string_view name);

    double t = 0;
    std::string path;
    Action action = Action::accept;
    Scope scope = Scope::hunk;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    bool commentOnly = false;
    std::vector<std::string> preview;
    std::optional<std::string> batch;

    // The join key with its reasons: `t` in the shortest text that reads back the same, "|", `path`.
    std::string key() const;

    Json toJson() const;
    static std::optional<ReviewDecision> fromJson(const Json& json);
    friend bool operator==(const ReviewDecision&, const ReviewDecision&) = default;
};

struct SharedAppState {
    std::optional<std::string> bundleID;
    std::optional<std::string> appPath;
    std::optional<std::string> repository;

    Json toJson() const;
    static std::optional<SharedAppState> fromJson(const Json& json);
    friend bool operator==(const SharedAppState&, const SharedAppState&) = default;
};

struct DecisionReason {
    double t = 0;
    std::string path;
    std::string reason;

    std::string key() const;
    // The reason as it is stored: trimmed, and every CR LF, CR and LF made one space. Empty
    // means the reason is not written.
    static std::string oneLine(std::string_view text);

    Json toJson() const;
    static std::optional<DecisionReason> fromJson(const Json& json);
    friend bool operator==(const DecisionReason&, const DecisionReason&) = default;
};

// The join key of a time and a path, as both records make it.
std::string decisionKey(double t, std::string_view path);

} // namespace tovak
