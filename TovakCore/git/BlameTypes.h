#pragma once
// Line blame of one file at HEAD.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct FileBlame {
    // One commit as blame and line history show it. `date` is the author time in seconds since
    // 1970 (0 when git gave none or it was unreadable).
    struct Commit {
        std::string id;
        std::string author;
        std::string email;  // without angle brackets
        double date = 0;
        std::string subject;

        // The first seven characters of the id (all of it when shorter).
        std::string shortID() const { return id.substr(0, 7); }
        friend bool operator==(const Commit&, const Commit&) = default;
    };

    std::string path;
    std::string head;  // the full id of the commit the blame was computed at
    std::string text;  // the file's lines joined with line feeds, ending with one (empty without lines)
    std::vector<int> lineCommits;  // per line of `text`: the position in `commits`
    std::vector<Commit> commits;   // each commit once, in the order of its first line
    std::optional<std::string> userEmail;

    // The commit of a 0-based line of `text`, or nothing outside the lines.
    std::optional<Commit> commit(long long atHeadLine) const;
    friend bool operator==(const FileBlame&, const FileBlame&) = default;
};

// Reads git's porcelain blame output; nothing when it does not have the expected shape (a
// content line without a group header, invalid UTF-8 in a line, lines out of order).
std::optional<FileBlame> parseBlamePorcelain(std::string_view bytes, const std::string& path, const std::string& head,
                                             const std::optional<std::string>& userEmail);

} // namespace tovak
