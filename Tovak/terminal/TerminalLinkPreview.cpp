/*
 * Builds the hover preview as a plain value along two paths. Diffs are flattened to hunks and
 * walked once, counting and collecting lines together; file text is first loaded and vetted by
 * previewText, then split and windowed by file(). Neither builder keeps state, so a caller may run
 * them on whichever thread holds the inputs.
 */
#include "Tovak/terminal/TerminalLinkPreview.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>

namespace tovak {

TerminalLinkPreview TerminalLinkPreview::changes(const std::string& path,
                                                 const std::vector<std::vector<DiffHunk>>& diffs) {
    TerminalLinkPreview preview;
    preview.path = path;
    int added = 0, removed = 0;
    for (const std::vector<DiffHunk>& hunks : diffs) {
        for (const DiffHunk& hunk : hunks) {
            // Starts afresh in each hunk, so a change that opens a hunk gets no context line.
            const DiffLine* previous = nullptr;
            for (const DiffLine& line : hunk.lines) {
                bool addition = line.kind == DiffLineKind::addition, deletion = line.kind == DiffLineKind::deletion;
                if (addition) ++added;
                if (deletion) ++removed;
                // Only collecting stops here; the loops run on because the counts cover every
                // hunk.
                if ((addition || deletion) && preview.lines.size() <= 9) {
                    // Within a run the previous line is itself a change, so context is added just
                    // once, before the run's first line.
                    if (previous && previous->kind == DiffLineKind::context)
                        preview.lines.push_back({Kind::context, previous->text});
                    preview.lines.push_back({addition ? Kind::added : Kind::removed, line.text});
                }
                previous = &line;
            }
        }
    }
    // With 9 lines held, a context line and its change make 11, hence the cut.
    if (preview.lines.size() > lineLimit) preview.lines.resize(lineLimit);
    // No counted lines, as when the caller passes no diffs after a failed read, gives the plain
    // wording.
    preview.summary = added + removed > 0 ? "+" + std::to_string(added) + " \u2212" + std::to_string(removed)
                                          : std::string("有改动");
    preview.hint = "Ctrl+点击看改动";
    return preview;
}

TerminalLinkPreview TerminalLinkPreview::changes(const std::string& path, const std::vector<FileDiff>& diffs) {
    std::vector<std::vector<DiffHunk>> hunks;
    for (const FileDiff& diff : diffs) hunks.push_back(diff.hunks());
    return changes(path, hunks);
}

TerminalLinkPreview TerminalLinkPreview::file(const std::string& path, const std::string& text, std::optional<int> line,
                                              const std::string& summary) {
    TerminalLinkPreview preview;
    preview.path = path;
    preview.summary = summary;
    std::vector<std::string> all;
    size_t start = 0;
    // Text ending in a line feed yields a last empty line, and empty text yields one empty line.
    for (;;) {
        size_t end = text.find('\n', start);
        all.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    int n = line.value_or(1);
    size_t first = n - 3 > 0 ? static_cast<size_t>(n - 3) : 0;
    for (size_t i = first; i < all.size() && preview.lines.size() < lineLimit; ++i)
        preview.lines.push_back({Kind::context, all[i]});
    preview.hint = line ? "Ctrl+点击打开第 " + std::to_string(*line) + " 行" : std::string("Ctrl+点击打开");
    return preview;
}

std::optional<std::string> TerminalLinkPreview::previewText(const std::string& filePath) {
    struct stat info;
    if (::stat(filePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) > fileSizeLimit)
        return std::nullopt;
    // Bounded again because the file can grow after stat.
    BoundedRead read = readFileBounded(filePath, fileSizeLimit);
    if (!read.ok()) return std::nullopt;
    const std::string& bytes = read.data;
    // NUL is valid UTF-8, so it needs its own test.
    if (bytes.find('\0') != std::string::npos || !isValidUtf8(bytes)) return std::nullopt;
    return normalizedNewlines(bytes);
}

} // namespace tovak
