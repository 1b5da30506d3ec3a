/*
 * Finds the unchanged lines a diff left out and turns them into context rows. A gap is built from
 * its bounding rows by make, then load reads the old and new version of the file and hands the
 * bytes to content. There each side is split into lines and checked against the bounding rows, and
 * both hidden stretches must agree before a row is built. Disagreement is thrown as a stale
 * snapshot, so no partly checked content is returned.
 */
#include "Tovak/diff/DiffContextGap.h"

#include "TovakCore/base/Utf8.h"
#include "TovakCore/git/TovakError.h"

namespace tovak {

namespace {

bool isUnchangedRow(const AlignedDiffRow& row) {
    return row.old && row.new_ && row.old->line.kind == DiffLineKind::context &&
           row.new_->line.kind == DiffLineKind::context && row.old->lineNumber && row.new_->lineNumber;
}

struct SideLines {
    std::vector<std::string_view> lines;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The text must stay alive while the views are used.
SideLines sideLines(std::string_view bytes, const std::optional<AlignedDiffCell>& before,
                    const std::optional<AlignedDiffCell>& after) {
    // NUL needs its own test because it is valid UTF-8.
    if (bytes.find('\0') != std::string_view::npos || !isValidUtf8(bytes)) {
        throw TovakError::unsupported("这份文件的上下文无法显示为文本。");
    }
    SideLines side;
    size_t begin = 0;
    while (begin <= bytes.size()) {
        size_t end = bytes.find('\n', begin);
        // Text after the last break counts as a line only if there is some, so "a\nb\n" gives two
        // lines and an empty file none.
        if (end == std::string_view::npos) {
            if (begin < bytes.size()) side.lines.push_back(bytes.substr(begin));
            break;
        }
        side.lines.push_back(bytes.substr(begin, end - begin));
        begin = end + 1;
    }
    const auto count = static_cast<std::int64_t>(side.lines.size());
    auto check = [&](const std::optional<AlignedDiffCell>& cell) {
        if (!cell) return;
        if (!cell->lineNumber || *cell->lineNumber < 1 || *cell->lineNumber > count ||
            side.lines[static_cast<size_t>(*cell->lineNumber - 1)] != cell->line.text) {
            throw TovakError::staleSnapshot();
        }
    };
    check(before);
    check(after);
    // A 1-based number of the line above is also the 0-based index of the line after it, so it
    // needs no adjustment. Without a row above, the stretch starts at the top of the file.
    side.start = before && before->lineNumber ? *before->lineNumber : 0;
    side.end = after && after->lineNumber ? *after->lineNumber - 1 : count;
    if (side.end < side.start) throw TovakError::staleSnapshot();
    return side;
}

template <class T>
std::optional<AlignedDiffCell> cellOf(const std::optional<AlignedDiffRow>& row, T AlignedDiffRow::*side) {
    if (!row) return std::nullopt;
    return (*row).*side;
}

} // namespace

std::optional<DiffContextGap> DiffContextGap::make(std::optional<AlignedDiffRow> previous, std::optional<AlignedDiffRow> next) {
    if (!previous && !next) return std::nullopt;
    if (previous && !isUnchangedRow(*previous)) return std::nullopt;
    if (next && !isUnchangedRow(*next)) return std::nullopt;
    // With no row below, the file's length is unknown here, so the gap is made even though it may
    // turn out to hide nothing; toggleTitle handles that case after loading.
    if (next && next->new_ && next->new_->lineNumber) {
        const std::int64_t before = previous && previous->new_ && previous->new_->lineNumber ? *previous->new_->lineNumber : 0;
        if (*next->new_->lineNumber - before - 1 < 1) return std::nullopt;
    }
    return DiffContextGap{std::move(previous), std::move(next)};
}

DiffContextGap::Content DiffContextGap::content(std::string_view oldBytes, std::string_view newBytes) const {
    const SideLines oldSide = sideLines(oldBytes, cellOf(previous, &AlignedDiffRow::old), cellOf(next, &AlignedDiffRow::old));
    const SideLines newSide = sideLines(newBytes, cellOf(previous, &AlignedDiffRow::new_), cellOf(next, &AlignedDiffRow::new_));
    const std::int64_t length = oldSide.end - oldSide.start;
    // Lengths are compared first, so the loop below can index both sides with one counter.
    if (length != newSide.end - newSide.start) throw TovakError::staleSnapshot();
    for (std::int64_t i = 0; i < length; ++i) {
        if (oldSide.lines[static_cast<size_t>(oldSide.start + i)] != newSide.lines[static_cast<size_t>(newSide.start + i)]) {
            throw TovakError::staleSnapshot();
        }
    }
    const std::int64_t kept = std::min(length, maximumShownLines);
    // Above the first hunk the lines that touch it are the last ones; elsewhere the first ones.
    const std::int64_t first = previous ? oldSide.start : oldSide.end - kept;
    const std::int64_t shift = newSide.start - oldSide.start;
    Content content;
    content.rows.reserve(static_cast<size_t>(kept));
    for (std::int64_t i = first; i < first + kept; ++i) {
        // Copied out of the view, because the buffers load reads into are gone once it returns.
        std::string text(oldSide.lines[static_cast<size_t>(i)]);
        AlignedDiffRow row;
        row.id = i;
        row.old = AlignedDiffCell{DiffLine(i, text, DiffLineKind::context), i + 1};
        row.new_ = AlignedDiffCell{DiffLine(i, std::move(text), DiffLineKind::context), i + shift + 1};
        content.rows.push_back(std::move(row));
    }
    content.remaining = length - kept;
    return content;
}

DiffContextGap::Content DiffContextGap::load(GitRepository& repository, const FileVersions& versions, std::stop_token stop) const {
    if (!versions.old || !versions.new_) throw TovakError::staleSnapshot();
    const std::optional<std::string> oldBytes = repository.bytes(*versions.old, versionByteLimit, stop);
    if (!oldBytes) throw TovakError::staleSnapshot();
    const std::optional<std::string> newBytes = repository.bytes(*versions.new_, versionByteLimit, stop);
    if (!newBytes) throw TovakError::staleSnapshot();
    return content(*oldBytes, *newBytes);
}

std::string DiffContextGap::toggleTitle(bool expanded, const std::optional<Content>& content) const {
    if (expanded) return "折叠上下文";
    std::int64_t hidden = 0;
    if (next && next->new_ && next->new_->lineNumber) {
        const std::int64_t before = previous && previous->new_ && previous->new_->lineNumber ? *previous->new_->lineNumber : 0;
        hidden = *next->new_->lineNumber - before - 1;
    } else if (!content) {
        return "展开后续上下文";
    } else {
        hidden = static_cast<std::int64_t>(content->rows.size()) + content->remaining;
    }
    if (hidden == 0) return "已到文件末尾";
    return "展开 " + std::to_string(hidden) + " 行上下文";
}

} // namespace tovak
