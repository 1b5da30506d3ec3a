#pragma once
// The small preview shown over a link to a project file while Ctrl is held on it: the first
// changed lines of the file's diff with the counts, or ten lines of the file around the line the
// link names, and what a Ctrl-click will do. A value; building it reads nothing but its inputs
// (previewText reads the file, within a size cap, and is meant for a worker thread).
#include "TovakCore/git/DiffTypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct TerminalLinkPreview {
    enum class Kind { context, added, removed };
    struct Line {
        Kind kind = Kind::context;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    static constexpr size_t lineLimit = 10;
    static constexpr size_t fileSizeLimit = 1'048'576;

    std::string path;
    std::string summary;
    std::string hint;
    std::vector<Line> lines;
    friend bool operator==(const TerminalLinkPreview&, const TerminalLinkPreview&) = default;

    // The changed lines of the diffs (work tree first, then index), each run of changes after its
    // context line, at most ten lines; the counts run over everything.
    static TerminalLinkPreview changes(const std::string& path, const std::vector<std::vector<DiffHunk>>& diffs);
    static TerminalLinkPreview changes(const std::string& path, const std::vector<FileDiff>& diffs);
    // Ten lines from two above `line` (the first ten without a line).
    static TerminalLinkPreview file(const std::string& path, const std::string& text, std::optional<int> line,
                                    const std::string& summary);
    // The file's text with line feeds for line ends and no leading byte-order mark; nothing for a
    // file over 1 MiB, unreadable, holding NUL bytes or not UTF-8.
    static std::optional<std::string> previewText(const std::string& filePath);
};

} // namespace tovak
