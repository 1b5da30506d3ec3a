#pragma once
#include "TovakCore/base/Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// The readable record of one agent conversation, folded from the agent's session updates and
// from the app's own entries. A plain value; folding never fails.
struct ACPTranscript {
    enum class Kind { user, agent, thought, tool, plan, permission, notice };

    // The raw text of a kind, as stored and used in entry ids.
    static std::string_view kindName(Kind kind);
    static std::optional<Kind> kindFromName(std::string_view name);

    // One choice the agent offers in a permission question.
    struct Option {
        std::string id;
        std::string name;
        std::string kind;
        Json toJson() const;
        static std::optional<Option> fromJson(const Json& json);
        friend bool operator==(const Option&, const Option&) = default;
    };

    struct Entry {
        std::string id;
        Kind kind = Kind::notice;
        std::string text;
        std::optional<std::string> status;
        std::optional<std::string> toolKind;
        std::vector<std::string> paths; // unique, ascending
        std::vector<Option> options;

        Entry() = default;
        Entry(std::string id, Kind kind, std::string text, std::optional<std::string> status = std::nullopt,
              std::optional<std::string> toolKind = std::nullopt, std::vector<std::string> paths = {},
              std::vector<Option> options = {});
        Json toJson() const;
        static std::optional<Entry> fromJson(const Json& json);
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> entries;

    // Adds one entry at the end as it is.
    void append(Entry entry);
    // Folds the `update` member of one session/update notification's params.
    void apply(const Json& update);
    // The file paths a tool call update names, unique and ascending.
    static std::vector<std::string> paths(const Json& update);

    // Stored form: {"entries": [...]}; reading fails as a whole on any bad entry.
    Json toJson() const;
    static std::optional<ACPTranscript> fromJson(const Json& json);

    friend bool operator==(const ACPTranscript&, const ACPTranscript&) = default;

private:
    void foldChunk(Kind kind, const Json& update);
    void foldToolCall(const Json& update);
    void foldToolCallUpdate(const Json& update);
    void foldPlan(const Json& update);
};

// Unique paths in ascending order of Unicode scalars; canonically equivalent spellings count as
// one (the first one met is kept).
std::vector<std::string> uniqueSortedPaths(std::vector<std::string> paths);

} // namespace tovak
