/*
 * Turns a list of project paths into an index of Markdown headings and tasks. The scan filters the
 * paths, takes over the previous entry of a file whose size and modification time are unchanged,
 * and otherwise reads and parses the file line by line. The finished file map is then hashed into
 * a revision, which lets a caller see that nothing changed without comparing entries. The line
 * helpers are pure functions that return no value for a line that does not fit.
 */
#include "Tovak/layout/MarkdownIndexScan.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>

#include <cstring>

namespace tovak {

namespace {

// Leading blanks of at most three columns, as a block marker may carry.
std::string_view indentUpTo3(std::string_view line, bool& ok) {
    // Only spaces count, not tabs. The rest of the line is returned even when the indent is too
    // deep, so callers must check ok.
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    ok = n <= 3;
    return line.substr(n);
}

bool isFence(std::string_view line) {
    bool ok = false;
    std::string_view rest = indentUpTo3(line, ok);
    return ok && (startsWith(rest, "```") || startsWith(rest, "~~~"));
}

std::optional<MarkdownIndex::Entry> heading(std::string_view line) {
    bool ok = false;
    std::string_view rest = indentUpTo3(line, ok);
    if (!ok) return std::nullopt;
    std::size_t level = 0;
    while (level < rest.size() && rest[level] == '#') ++level;
    if (level == 0 || level > 6) return std::nullopt;
    rest.remove_prefix(level);
    // A blank must follow the marks, so "#tag" is no heading. A bare "#" gets past this test and
    // is dropped further down because its title is empty.
    if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
    std::string_view text = trimWhitespace(rest);
    // A closing run of '#' after a blank is not part of the title.
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '#') --end;
    // "## Title ##" becomes "Title", while "# C#" keeps its mark because no blank stands before
    // it. For "## ##" the closing run is the whole text, end is 0 and no heading results.
    if (end < text.size() && (end == 0 || text[end - 1] == ' ' || text[end - 1] == '\t')) text = trimWhitespace(text.substr(0, end));
    if (text.empty()) return std::nullopt;
    MarkdownIndex::Entry entry;
    entry.kind = MarkdownIndex::Entry::Kind::heading;
    entry.level = static_cast<std::int64_t>(level);
    entry.text = std::string(text);
    return entry;
}

// Takes "<marker> <date>" out of the text; the date is the word after the marker.
std::optional<std::string> takeDate(std::string& text, std::string_view marker) {
    // With the calendar marker, "Pay 📅 friday now" yields "friday" and leaves "Pay now". The word
    // is not checked to be a date. If no word follows the marker, the text stays as it was, marker
    // included.
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    std::size_t start = at + marker.size();
    while (start < text.size() && text[start] == ' ') ++start;
    std::size_t stop = start;
    while (stop < text.size() && text[stop] != ' ' && text[stop] != '\t') ++stop;
    if (stop == start) return std::nullopt;
    std::string date = text.substr(start, stop - start);
    // Both halves are copied out before text is assigned, because the views point into it.
    const std::string before(trimWhitespace(std::string_view(text).substr(0, at)));
    const std::string after(trimWhitespace(std::string_view(text).substr(stop)));
    text = before + (!before.empty() && !after.empty() ? " " : "") + after;
    return date;
}

// Unlike a heading, a task may be indented to any depth, so items of nested lists are found too.
std::optional<MarkdownIndex::Entry> task(std::string_view line) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    if (rest.front() == '-' || rest.front() == '*' || rest.front() == '+') {
        rest.remove_prefix(1);
    } else {
        std::size_t digits = 0;
        while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // With ten or more digits the character at this position is another digit, not '.' or ')',
        // and the line is rejected.
        if (digits == 0 || digits >= rest.size() || (rest[digits] != '.' && rest[digits] != ')')) return std::nullopt;
        rest.remove_prefix(digits + 1);
    }
    if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) return std::nullopt;
    rest = trimWhitespace(rest);
    if (rest.size() < 3 || rest[0] != '[' || rest[2] != ']') return std::nullopt;
    // A blank or the end must follow the box, which keeps a link such as "- [x](page)" from being
    // read as a task.
    if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\t') return std::nullopt;
    MarkdownIndex::Entry entry;
    entry.kind = MarkdownIndex::Entry::Kind::task;
    switch (rest[1]) {
    case ' ': entry.status = MarkdownIndex::TaskStatus::open; break;
    case 'x':
    case 'X': entry.status = MarkdownIndex::TaskStatus::done; break;
    case '/': entry.status = MarkdownIndex::TaskStatus::inProgress; break;
    case '-': entry.status = MarkdownIndex::TaskStatus::cancelled; break;
    default: return std::nullopt;
    }
    // A cancelled task counts as done here; status still tells the two apart.
    entry.done = entry.status == MarkdownIndex::TaskStatus::done || entry.status == MarkdownIndex::TaskStatus::cancelled;
    std::string text(trimWhitespace(rest.substr(3)));
    // Each call removes its marker and word from text before the next one looks. A task made of
    // nothing but dates ends up with empty text and is dropped.
    entry.dates.due = takeDate(text, "\U0001F4C5");
    entry.dates.scheduled = takeDate(text, "\u23F3");
    entry.dates.done = takeDate(text, "\u2705");
    if (text.empty()) return std::nullopt;
    entry.text = std::move(text);
    return entry;
}

// A relative path that stays inside the root.
bool staysInside(std::string_view path) {
    // Judges the text of the path alone, so "docs/../a.md" is refused even though it would resolve
    // inside the root. Links on disk are dealt with in scanMarkdownIndex.
    if (path.empty() || path.front() == '/') return false;
    for (std::string_view part : splitView(path, "/"))
        if (part == ".." || part.empty() || part == ".") return false;
    return true;
}

// The map is sorted, so the order of the input paths does not matter. Entries are not hashed: the
// value follows from paths, sizes and times alone.
std::int64_t fingerprint(const std::map<std::string, MarkdownIndex::FileInfo>& files) {
    Sha256 hash;
    for (const auto& [path, info] : files) {
        hash.update(path);
        // A path cannot contain a zero byte, so this marks where it ends and the size bytes begin.
        hash.update("\0", 1);
        hash.update(&info.size, sizeof info.size);
        hash.update(&info.modified, sizeof info.modified);
    }
    Sha256::Digest digest = hash.finish();
    std::uint64_t value = 0;
    std::memcpy(&value, digest.data(), sizeof value);
    // Positive, and never 0, which a fresh value of the type holds.
    return static_cast<std::int64_t>(value >> 1) | 1;
}

} // namespace

std::vector<MarkdownIndex::Entry> parseMarkdownEntries(const std::string& path, std::string_view text) {
    std::vector<MarkdownIndex::Entry> entries;
    bool inFence = false;
    std::int64_t number = 0;
    for (std::string_view line : splitView(text, "\n")) {
        // Line numbers start at 0 and also count blank and fenced lines, so they match positions
        // in the file.
        const std::int64_t at = number++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (isFence(line)) {
            // A fence that is not closed hides the rest of the file from the index.
            inFence = !inFence;
            continue;
        }
        if (inFence) continue;
        std::optional<MarkdownIndex::Entry> entry = heading(line);
        if (!entry) entry = task(line);
        if (!entry) continue;
        entry->path = path;
        entry->line = at;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

MarkdownIndex scanMarkdownIndex(const MarkdownIndex* previous, const std::vector<std::string>& paths,
                                const std::string& root) {
    MarkdownIndex index;
    const std::optional<std::string> realRoot = resolvedPath(root);
    // The trailing slash makes the prefix test stop at a folder boundary: with root /work/app,
    // /work/app-old/a.md does not match. The root "/" already ends in one.
    const std::string inside = realRoot && *realRoot != "/" ? *realRoot + "/" : "/";
    for (const std::string& path : paths) {
        if (!isMarkdownPath(path) || !staysInside(path) || index.files.count(path)) continue;
        const std::string full = joinPath(root, path);
        struct stat info {};
        // A link is not followed, nor a linked folder on the way: either could lead anywhere
        // outside the project.
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // lstat examines just the last component, so linked folders are handled by comparing the
        // resolved path with the resolved root.
        const std::optional<std::string> real = resolvedPath(full);
        if (!realRoot || !real || !startsWith(*real, inside)) continue;
        MarkdownIndex::FileInfo file;
        file.size = static_cast<std::int64_t>(info.st_size);
        file.modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        if (previous) {
            auto old = previous->files.find(path);
            // Both values must be equal; the old entries are then copied without opening the file.
            if (old != previous->files.end() && old->second.size == file.size && old->second.modified == file.modified) {
                index.files.emplace(path, old->second);
                continue;
            }
        }
        // A file that is too large or cannot be read is still recorded, without entries, and so
        // still counts in the revision. The read has its own limit because the file may grow after
        // lstat.
        if (static_cast<std::size_t>(info.st_size) <= markdownIndexFileLimit) {
            BoundedRead read = readFileBounded(full, markdownIndexFileLimit);
            if (read.ok()) file.entries = parseMarkdownEntries(path, decodeUtf8Lossy(read.data));
        }
        index.files.emplace(path, std::move(file));
    }
    index.revision = fingerprint(index.files);
    return index;
}

// Entries come out sorted by path and, within a file, in line order.
std::vector<MarkdownIndex::Entry> allMarkdownEntries(const MarkdownIndex& index) {
    std::vector<MarkdownIndex::Entry> entries;
    for (const auto& [path, file] : index.files) entries.insert(entries.end(), file.entries.begin(), file.entries.end());
    return entries;
}

} // namespace tovak
