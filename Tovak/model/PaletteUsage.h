#pragma once
// How often and how recently each palette entry was picked, kept in "palette-usage.json" in the
// settings folder so that the palette ranks what the user reaches for above what merely matches.
// The record set is bounded (pruned to the 500 most recent picks past 600) so the file and every
// keystroke's lookups stay small however long the app is used.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovak {

class Json;

class PaletteUsage {
public:
    static constexpr const char* fileName = "palette-usage.json";
    static constexpr std::size_t pruneAbove = 600;
    static constexpr std::size_t pruneTo = 500;

    struct Record {
        std::int64_t count = 0;
        std::chrono::system_clock::time_point last;
        friend bool operator==(const Record&, const Record&) = default;
    };

    std::unordered_map<std::string, Record> records;

    // Counts one pick of `id` at `now`.
    void record(const std::string& id, std::chrono::system_clock::time_point now);

    // The records of `settingsFolder`/palette-usage.json; empty records when the file is missing,
    // unreadable or malformed (the bad file stays until the next save replaces it). The folder is
    // remembered for save().
    static PaletteUsage load(const std::string& settingsFolder);
    // Writes the records atomically; a failure goes to the system log and never to the caller.
    void save() const;

    std::string encoded() const;
    static std::optional<std::unordered_map<std::string, Record>> decode(const Json& json);

    // The ranking bonus of a record at `now`: recency plus a capped count.
    static std::int64_t bonus(const Record& record, std::chrono::system_clock::time_point now);

    const std::string& settingsFolder() const { return folder_; }
    void setSettingsFolder(std::string folder) { folder_ = std::move(folder); }

private:
    std::string folder_;
};

} // namespace tovak
