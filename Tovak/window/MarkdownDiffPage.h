#pragma once
// The rendered diff of one Markdown file, as a pure value: the new text rendered block by block,
// the lines the change added or modified (marks, "add" or "mod"), and the text it removed or
// replaced rendered as old blocks placed before the new line they stood at. Lines are 0-based
// indexes into the new text, the numbering the renderer writes into each block. The renderer is
// the Markdown engine's; it is reached through `MarkdownBlockRenderer` so the page does not
// depend on which engine renders it. `loadMarkdownVersions` reads the two texts a diff compares.
#include "TovakCore/base/Json.h"
#include "TovakCore/base/TextDocument.h"
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/GitProcess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class MarkdownBlockRenderer {
public:
    virtual ~MarkdownBlockRenderer() = default;
    // One HTML string per top-level block of `text`, each carrying its source lines; every call
    // starts a fresh table of heading ids.
    virtual std::vector<std::string> renderBlocks(const std::string& text, const std::string& documentPath) const = 0;
};

struct MarkdownDiffPage {
    struct Mark {
        std::int64_t first = 0;
        std::int64_t last = 0;  // inclusive
        std::string kind;       // "add" or "mod"
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    struct Old {
        std::int64_t line = 0;  // the new line it stood before
        std::string html;
        friend bool operator==(const Old&, const Old&) = default;
    };
    std::string html;
    std::vector<Mark> marks;
    std::vector<Old> olds;

    static MarkdownDiffPage build(const std::string& path, const std::string& old, const std::string& new_,
                                  const MarkdownBlockRenderer& renderer);
    // Whether the first `count` lines leave a code fence open (``` or ~~~ after leading spaces).
    static bool insideFence(const std::vector<std::string>& lines, std::size_t count);
    // [[first, last, kind], …] and [[line, html], …] for the page's script.
    Json marksJson() const;
    Json oldsJson() const;
};

// The lines of a text, each keeping its LF (a last line without one differs from the same with).
std::vector<std::string> keptLines(const std::string& text);
// What a rendered page belongs to: the version of the file the diff shows (`diffVersionKey`).
std::string markdownRenderKey(const FileDiff& diff);

struct MarkdownVersions {
    std::string old;
    std::string new_;
};
// The two texts a diff compares, for the repository rooted at `root`: staged, HEAD's (at the
// original path of a rename) against the index's; working, the index's (nothing for an untracked
// file) against the work tree's. A side that cannot be read or is not UTF-8 text is empty. Runs git:
// off the main thread.
MarkdownVersions loadMarkdownVersions(const FileDiff& diff, const std::string& root, const GitProcess& runner);

} // namespace tovak
