#pragma once
// One stretch of unchanged lines that a diff leaves out: above the first hunk, between two hunks
// or after the last. The gap keeps copies of the two bounding rows (not pointers into a plan), so
// it can be handed to a background task that reads both versions of the file and checks that the
// bounding lines still stand where the diff saw them before any hidden line is shown.
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/GitRepository.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct DiffContextGap {
    std::optional<AlignedDiffRow> previous;  // last row of the hunk above; absent above the first hunk
    std::optional<AlignedDiffRow> next;      // first row of the hunk below; absent after the last hunk

    // The lines an expanded gap shows (at most 200) and how many more stay hidden. The rows'
    // cells own their lines.
    struct Content {
        std::vector<AlignedDiffRow> rows;
        std::int64_t remaining = 0;
    };

    static constexpr std::int64_t maximumShownLines = 200;
    static constexpr std::int64_t versionByteLimit = 2 * 1024 * 1024;

    // A gap, or nothing when no line can be hidden between the rows: both absent, a given row
    // that is not unchanged on both sides, or rows whose new line numbers touch.
    static std::optional<DiffContextGap> make(std::optional<AlignedDiffRow> previous, std::optional<AlignedDiffRow> next);

    // Compares the hidden stretch of the two versions' bytes. Throws TovakError::unsupported
    // ("这份文件的上下文无法显示为文本。") for a NUL byte or invalid UTF-8, and
    // TovakError::staleSnapshot when the bounding lines moved or the two sides differ.
    Content content(std::string_view oldBytes, std::string_view newBytes) const;

    // Reads both versions (at most 2 MiB each from the work tree or git; bytes held in memory
    // whatever their size) and compares them. Blocking: meant for a worker thread. A missing
    // version or read result is TovakError::staleSnapshot; read errors pass through.
    Content load(GitRepository& repository, const FileVersions& versions, std::stop_token stop = {}) const;

    // The toggle row's title; `content` is what an earlier expansion loaded, if anything.
    std::string toggleTitle(bool expanded, const std::optional<Content>& content) const;

    friend bool operator==(const DiffContextGap&, const DiffContextGap&) = default;
};

} // namespace tovak
