// Conflict files: the marker parser, the resolved texts, and reading, resolving and staging a
// conflicted work-tree file.
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>

namespace tovak {

namespace {

// Cut after every line feed; a carriage return alone does not end a line.
std::vector<std::string_view> cutLines(std::string_view text) {
    // The pieces keep their line feeds, so joining them gives back the exact text: "a\nb" becomes
    // "a\n" and "b", and empty text gives no lines. The views point into the argument, which must
    // outlive them.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The length is set even when the answer is false. It is the byte length of the code point at pos,
// which can be more than 1 for Unicode line separators.
bool isNewlineAt(std::string_view text, size_t pos, size_t& length) {
    size_t p = pos;
    char32_t c = nextCodePoint(text, p);
    length = p - pos;
    return isNewline(c);
}

// The line without newline characters at either end.
std::string_view stripNewlines(std::string_view line) {
    size_t length = 0;
    while (!line.empty() && isNewlineAt(line, 0, length)) line.remove_prefix(length);
    while (!line.empty()) {
        // Walk back to the start of the last code point.
        size_t start = line.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
        // The code point must end exactly at the end of the line; with malformed bytes it may not,
        // and stripping stops. For "\r\n" the loop runs twice, so markers are also recognised in
        // files with CRLF endings.
        if (!isNewlineAt(line, start, length) || start + length != line.size()) break;
        line.remove_suffix(length);
    }
    return line;
}

// Whether the form begins with seven user-perceived characters that are all `c` (a combining mark
// on the seventh makes it another character).
bool hasMarker(std::string_view form, char c) {
    // The byte comparison settles almost all lines cheaply, and the grapheme check is reached just
    // for those that start with seven marker bytes.
    if (form.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i) {
        if (form[i] != c) return false;
    }
    return form.size() == 7 || graphemePrefix(form, 7).size() == 7;
}

// Needs a form of at least seven bytes, which hasMarker has established for its callers; substr
// throws on a shorter one.
std::string markerLabel(std::string_view form) { return std::string(trimWhitespace(form.substr(7))); }

// Stricter than the base and closing tests: after the seven characters comes a space or nothing.
// Eight "<" in a row therefore do not open a block, while eight ">" can close one.
bool isOpening(std::string_view form) {
    if (!hasMarker(form, '<')) return false;
    return form.size() == 7 || graphemePrefix(form.substr(7), 1) == " ";
}
bool isBase(std::string_view form) { return hasMarker(form, '|'); }
// An exact match, so "=======" followed by other text stays content.
bool isSeparator(std::string_view form) { return form == "======="; }
bool isClosing(std::string_view form) { return hasMarker(form, '>'); }

// Keeps the last line of the first text from running into the second: "a" and "b" give "a\nb". An
// empty first text adds no blank line.
std::string joinWithBreak(const std::string& first, const std::string& second) {
    std::string out = first;
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out += second;
    return out;
}

} // namespace

// A line-by-line state machine that splits the text into plain segments and conflict blocks. A
// block moves from ours, through an optional base, to theirs, and is stored when its closing
// marker arrives. Until then it stays in open, with its original lines in raw.
ConflictFile::ConflictFile(std::string_view text) {
    enum class Section { ours, base, theirs };
    std::string pending;
    std::optional<ConflictBlock> open;
    Section section = Section::ours;
    std::int64_t blocks = 0;

    for (std::string_view line : cutLines(text)) {
        std::string_view form = stripNewlines(line);
        if (!open) {
            if (isOpening(form)) {
                // Text before the block is flushed first to keep segments in file order. Two
                // adjacent blocks get no empty text segment between them.
                if (!pending.empty()) segments_.push_back(Segment::makeText(std::move(pending)));
                pending.clear();
                open = ConflictBlock{};
                open->oursLabel = markerLabel(form);
                open->raw = std::string(line);
                section = Section::ours;
            } else {
                pending.append(line);
            }
            continue;
        }
        // Marker lines go into raw as well, so an unfinished block can be put back unchanged.
        open->raw.append(line);
        // A marker counts only in the section where it is expected. A second "=======" within
        // theirs, or a new opening line inside an open block, falls through to the branches below
        // and is kept as content.
        if (section == Section::ours && isBase(form)) {
            // An empty string differs from no value: the file had a base section, even if nothing
            // stands in it.
            open->base = std::string();
            section = Section::base;
        } else if ((section == Section::ours || section == Section::base) && isSeparator(form)) {
            section = Section::theirs;
        } else if (section == Section::theirs && isClosing(form)) {
            open->theirsLabel = markerLabel(form);
            // Numbers are given on closing, so they run 0, 1, 2 in file order without gaps, and an
            // unterminated block takes none.
            open->index = blocks++;
            segments_.push_back(Segment::makeConflict(std::move(*open)));
            open.reset();
        } else if (section == Section::ours) {
            open->ours.append(line);
        } else if (section == Section::base) {
            open->base->append(line);
        } else {
            open->theirs.append(line);
        }
    }
    // An unterminated block is plain text.
    if (open) pending.append(open->raw);
    if (!pending.empty()) segments_.push_back(Segment::makeText(std::move(pending)));
}

std::vector<ConflictBlock> ConflictFile::blocks() const {
    std::vector<ConflictBlock> out;
    for (const Segment& s : segments_) {
        if (s.kind == Segment::Kind::conflict) out.push_back(s.block);
    }
    return out;
}

// Returns the whole file with one block replaced and the others put back through fileText, or
// nullopt if no block has that index. Parsing the result numbers the blocks afresh: once block 0
// of two is resolved, the former block 1 becomes block 0.
std::optional<std::string> ConflictFile::resolving(std::int64_t index, Choice choice) const {
    bool found = false;
    std::string out;
    for (const Segment& s : segments_) {
        if (s.kind == Segment::Kind::conflict && s.block.index == index) {
            found = true;
            out += s.block.text(choice);
        } else {
            out += s.fileText();
        }
    }
    if (!found) return std::nullopt;
    return out;
}

// Text without conflicts comes back as it is.
std::string ConflictFile::resolvingAll(Choice choice) const {
    std::string out;
    for (const Segment& s : segments_) out += s.kind == Segment::Kind::conflict ? s.block.text(choice) : s.text;
    return out;
}

std::string ConflictBlock::text(ConflictFile::Choice choice) const {
    switch (choice) {
    case ConflictFile::Choice::ours: return ours;
    case ConflictFile::Choice::theirs: return theirs;
    case ConflictFile::Choice::oursThenTheirs: return joinWithBreak(ours, theirs);
    case ConflictFile::Choice::theirsThenOurs: return joinWithBreak(theirs, ours);
    }
    // Reached just for a value outside the enumeration.
    return ours;
}

// Lines up the two sides as a diff in which ours is the old text and theirs the new one, so lines
// found only in ours appear as deletions. The base section plays no part.
std::vector<AlignedDiffRow> ConflictBlock::alignedSides() const {
    std::vector<std::string> left, right;
    // Line endings are removed before comparing, so lines that differ only in CRLF against LF
    // count as equal.
    for (std::string_view l : cutLines(ours)) left.emplace_back(stripNewlines(l));
    for (std::string_view l : cutLines(theirs)) right.emplace_back(stripNewlines(l));
    std::vector<LineDiff::Change> changes = LineDiff::changes(left, right, 1000);

    std::vector<DiffLine> lines;
    auto add = [&](const std::string& text, DiffLineKind kind) {
        // A line's id is its position in this list, which is why the size is read before the line
        // is added.
        lines.emplace_back(static_cast<std::int64_t>(lines.size()), text, kind);
    };
    std::int64_t cursor = 0;
    for (const LineDiff::Change& c : changes) {
        // Unchanged lines before a change are copied from the left. For ours a, b, c and theirs a,
        // x, c the change covers position 1 on both sides: a is context, b a deletion, x an
        // addition. The cursor is then 2, and the loop after this one adds c.
        for (; cursor < c.old.lowerBound; ++cursor) add(left[static_cast<size_t>(cursor)], DiffLineKind::context);
        for (std::int64_t i = c.old.lowerBound; i < c.old.upperBound; ++i) add(left[static_cast<size_t>(i)], DiffLineKind::deletion);
        for (std::int64_t i = c.new_.lowerBound; i < c.new_.upperBound; ++i) {
            add(right[static_cast<size_t>(i)], DiffLineKind::addition);
        }
        cursor = c.old.upperBound;
    }
    for (; cursor < static_cast<std::int64_t>(left.size()); ++cursor) add(left[static_cast<size_t>(cursor)], DiffLineKind::context);
    // The header is fixed, so row numbers are not positions in the real file.
    return alignedRows("@@ -1 +1 @@", lines);
}

// ---------------------------------------------------------------------------------------------
// Repository operations

std::optional<ConflictFile> GitRepository::conflictFile(const std::string& path) {
    Operation op(*this);
    GitProcess r = runner();
    WorktreeFile file = captureWorktreeFile(path, r.directory, false);
    // No readable content and text that is not UTF-8 both give nullopt, so the caller cannot tell
    // them apart.
    if (!file.data) return std::nullopt;
    std::optional<std::string> text = UTF8Text::decode(*file.data);
    if (!text) return std::nullopt;
    return ConflictFile(*text);
}

std::optional<std::string> GitRepository::conflictAncestor(const std::string& path) {
    Operation op(*this);
    GitProcess r = runner();
    GitRunOptions allow;
    allow.allowFailure = true;
    // Stage 1 of an unmerged index entry is the common ancestor. A file added on both sides has
    // none; the command then fails, and the answer is nullopt.
    GitOutput out = r.run({"cat-file", "blob", ":1:" + path}, allow);
    // A NUL byte marks the content as binary.
    if (out.status != 0 || out.stdout_.find('\0') != std::string::npos) return std::nullopt;
    return UTF8Text::decode(out.stdout_);
}

// Writes the resolved text to the work-tree file and leaves the index alone; markResolved does the
// staging. Without a block number all conflicts get the same choice.
void GitRepository::resolveConflict(const std::string& path, std::optional<std::int64_t> block, ConflictFile::Choice choice,
                                    const ConflictFile& expected) {
    Operation op(*this);
    GitProcess r = runner();
    WorktreeFile file = captureWorktreeFile(path, r.directory, false);
    std::optional<std::string> text = file.data ? UTF8Text::decode(*file.data) : std::nullopt;
    // The segments hold the file's bytes, so this comparison is byte for byte: a file whose text
    // was rewritten in another normalization form is a different file, not the one shown.
    if (!text || ConflictFile(*text) != expected) throw TovakError::staleSnapshot();
    std::string resolved;
    if (!block) {
        resolved = expected.resolvingAll(choice);
    } else {
        std::optional<std::string> one = expected.resolving(*block, choice);
        // The file matched what the caller saw, so an unknown index is a wrong selection and not a
        // stale snapshot.
        if (!one) throw TovakError::invalidSelection();
        resolved = std::move(*one);
    }
    // The permissions captured with the content are handed on, which lets an executable file stay
    // executable.
    writeWorktreeFile(WorktreeFile(path, std::move(resolved), file.permissions), r.directory);
}

void GitRepository::markResolved(const std::string& path) {
    // conflictFile opens an Operation of its own while this one is held, so Operation has to allow
    // nesting on the same repository.
    Operation op(*this);
    std::optional<ConflictFile> file = conflictFile(path);
    // A file that is gone or is not UTF-8 yields no value here and passes without a marker check.
    if (file) {
        size_t remaining = file->blocks().size();
        if (remaining > 0) throw TovakError::unsupported(path + " 里还有 " + std::to_string(remaining) + " 处冲突没处理。");
    }
    GitProcess r = runner();
    struct stat st;
    // Links are followed: a link whose target is gone counts as gone.
    bool exists = ::stat(projectFileURL(path, r.directory).c_str(), &st) == 0;
    // Adding an existing file replaces its unmerged entries with its present content. For a
    // missing one, rm --cached records the deletion.
    if (exists) r.run({"add", "--", path});
    else r.run({"rm", "--cached", "--quiet", "--", path});
}

} // namespace tovak
