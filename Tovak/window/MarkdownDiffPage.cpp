/*
 * Turns two versions of a Markdown text into rendered HTML plus the positions where they differ.
 * loadMarkdownVersions fetches the two texts from git or the work tree, and build renders the new
 * one whole, then compares both line by line. One pass over the changes collects marks on new
 * lines; a second renders the old lines that went away. Both texts are split by keptLines, so a
 * change's bounds index straight into those vectors. The JSON methods then pack the results as
 * nested arrays.
 */
#include "Tovak/window/MarkdownDiffPage.h"

#include "Tovak/model/DiffVersionKey.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/git/FileContents.h"
#include "TovakCore/git/LineDiff.h"

#include <algorithm>

namespace tovak {

namespace {

std::string joined(const std::vector<std::string>& blocks) {
    std::string out;
    for (const std::string& b : blocks) out += b;
    return out;
}

bool blank(const std::string& text) {
    // True for empty text as well, since all_of holds over an empty range.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Bytes as text: UTF-8 only, the byte-order mark dropped and newlines made LF; else empty.
std::string decoded(std::string bytes) {
    // Checked on the raw bytes first, so a binary file or another encoding yields empty text
    // instead of garbled blocks.
    if (!isValidUtf8(bytes)) return {};
    return normalizedNewlines(bytes);
}

// A blob's text through git; empty when git has none or fails.
std::string blobText(const GitProcess& runner, const std::string& object) {
    GitRunOptions options;
    // Lets a non-zero exit come back as a status to test below, as when HEAD has no such path.
    options.allowFailure = true;
    options.literalPathspecs = false;
    GitOutput out = runner.run({"cat-file", "blob", object}, options);
    if (out.status != 0) return {};
    return decoded(std::move(out.stdout_));
}

} // namespace

// "a\nb" gives "a\n" and "b", "a\n" gives just "a\n", and empty text gives no lines. Joining the
// result restores the input exactly.
std::vector<std::string> keptLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

std::string markdownRenderKey(const FileDiff& diff) { return diffVersionKey(diff); }

// Toggles at every fence line, so an odd number of them means open. A count past the end is cut to
// the number of lines.
bool MarkdownDiffPage::insideFence(const std::vector<std::string>& lines, std::size_t count) {
    bool open = false;
    for (std::size_t i = 0; i < std::min(count, lines.size()); ++i) {
        const std::string& line = lines[i];
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (line.compare(first, 3, "```") == 0 || line.compare(first, 3, "~~~") == 0) open = !open;
    }
    return open;
}

MarkdownDiffPage MarkdownDiffPage::build(const std::string& path, const std::string& old, const std::string& new_,
                                         const MarkdownBlockRenderer& renderer) {
    MarkdownDiffPage page;
    page.html = joined(renderer.renderBlocks(new_, path));
    const std::vector<std::string> oldLines = keptLines(old);
    const std::vector<std::string> newLines = keptLines(new_);
    const std::vector<LineDiff::Change> changes = LineDiff::changes(oldLines, newLines, 1000);
    for (const LineDiff::Change& c : changes) {
        // A pure removal leaves no new line to mark; it shows up in olds instead.
        if (c.new_.isEmpty()) continue;
        // The change's range is half-open while a mark's last line is inclusive: 4 up to 7 becomes
        // first 4, last 6.
        page.marks.push_back({c.new_.lowerBound, std::max(c.new_.lowerBound, c.new_.upperBound - 1),
                              c.old.isEmpty() ? "add" : "mod"});
    }
    for (const LineDiff::Change& c : changes) {
        // A pure insertion has no old text. The upper bound is tested here because the loop below
        // indexes oldLines unchecked.
        if (c.old.isEmpty() || c.old.upperBound > std::int64_t(oldLines.size())) continue;
        std::string text;
        for (std::int64_t i = c.old.lowerBound; i < c.old.upperBound; ++i) text += oldLines[std::size_t(i)];
        // Dropping blank text also guarantees that text.back() below has a character to read.
        if (blank(text)) continue;
        // Removed lines inside an open fence render as the code they were.
        if (insideFence(oldLines, std::size_t(c.old.lowerBound))) {
            // The last line of a file may lack its LF, and the closing fence must start on a line
            // of its own.
            if (text.back() != '\n') text += '\n';
            text = "```\n" + text + "```\n";
        }
        page.olds.push_back({c.new_.lowerBound, joined(renderer.renderBlocks(text, path))});
    }
    return page;
}

Json MarkdownDiffPage::marksJson() const {
    Json::Array out;
    // Line numbers are stored as doubles, which hold whole numbers exactly up to 2^53.
    for (const Mark& m : marks) out.push_back(Json(Json::Array{Json(double(m.first)), Json(double(m.last)), Json(m.kind)}));
    return Json(std::move(out));
}

Json MarkdownDiffPage::oldsJson() const {
    Json::Array out;
    for (const Old& o : olds) out.push_back(Json(Json::Array{Json(double(o.line)), Json(o.html)}));
    return Json(std::move(out));
}

MarkdownVersions loadMarkdownVersions(const FileDiff& diff, const std::string& root, const GitProcess& runner) {
    const FileChange& file = diff.file();
    MarkdownVersions v;
    if (diff.area() == ChangeArea::staged) {
        // HEAD still knows a renamed file by its earlier path, while the index entry below uses
        // the present one.
        v.old = blobText(runner, "HEAD:" + file.originalPath.value_or(file.path));
        v.new_ = blobText(runner, ":" + file.path);
        return v;
    }
    // An untracked file has no index entry, so old stays empty and the whole text counts as added.
    if (!file.isUntracked()) v.old = blobText(runner, ":" + file.path);
    // The work-tree file, only inside the work tree and never through a link.
    if (const std::optional<std::string> local = safeWorkingFileURL(file.path, root)) {
        // Reads with a limit of 67,108,864 bytes; a read that is not ok leaves new_ empty.
        BoundedRead read = readFileBounded(*local, 64 * 1024 * 1024);
        if (read.ok()) v.new_ = decoded(std::move(read.data));
    }
    return v;
}

} // namespace tovak
