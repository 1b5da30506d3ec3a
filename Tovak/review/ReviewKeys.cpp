/*
 * Derives content keys from parsed diffs, patch text and plain text, and compares them with the
 * keys already seen. The line keys from these sources come from one occurrence counter, which is
 * what makes them comparable: the same path, sign, text and position among equals give the same
 * key. Lines must therefore be fed in file order, with a fresh or cleared counter for each file.
 * The unseen check and the tally build on the line keys and on the whole-file key for diffs
 * without hunks.
 */
#include "Tovak/review/ReviewKeys.h"

#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <unordered_map>

namespace tovak {

namespace review {
std::string sha256Hex(std::string_view text) {
    Sha256::Digest digest = Sha256::digest(text);
    return hexEncode(digest.data(), 8);
}
} // namespace review

namespace {

// Counts occurrences of line tokens over one file and names each occurrence.
class OccurrenceKeys {
public:
    // Advances the count without producing a key; used to step over the staged occurrences.
    void count(const std::string& path, char sign, std::string_view text) { ++counts_[token(path, sign, text)]; }
    std::string next(const std::string& path, char sign, std::string_view text) {
        std::string t = token(path, sign, text);
        // A token not met before starts at 0, so two added lines "}" in one file are hashed with 0
        // and 1 and get different keys.
        std::int64_t& n = counts_[t];
        std::string key = review::sha256Hex(t + '\0' + std::to_string(n));
        ++n;
        return key;
    }
    void clear() { counts_.clear(); }

private:
    // The zero byte marks where the path ends. Without it, path "a+" with text "x" and path "a"
    // with text "+x", both added, would give the same token "a++x".
    static std::string token(const std::string& path, char sign, std::string_view text) {
        std::string t = path;
        t += '\0';
        t += sign;
        t += text;
        return t;
    }
    std::unordered_map<std::string, std::int64_t> counts_;
};

std::optional<char> signOf(DiffLineKind kind) {
    if (kind == DiffLineKind::addition) return '+';
    if (kind == DiffLineKind::deletion) return '-';
    return std::nullopt;
}

} // namespace

std::map<std::int64_t, std::string> reviewLineKeys(const FileDiff& diff, const FileDiff* staged) {
    OccurrenceKeys keys;
    const std::string& path = diff.file().path;
    // A staged diff that does not fit is ignored, not refused. When it fits and holds one added
    // "foo", the first added "foo" of the working diff gets number 1, the key it would have as the
    // second one in the index.
    if (staged && diff.area() == ChangeArea::working && staged->area() == ChangeArea::staged && staged->file().path == path) {
        for (const DiffHunk& h : staged->hunks()) {
            for (const DiffLine& l : h.lines) {
                if (auto sign = signOf(l.kind)) keys.count(path, *sign, l.text);
            }
        }
    }
    std::map<std::int64_t, std::string> out;
    for (const DiffHunk& h : diff.hunks()) {
        for (const DiffLine& l : h.lines) {
            if (auto sign = signOf(l.kind)) out[l.id] = keys.next(path, *sign, l.text);
        }
    }
    return out;
}

std::optional<std::string> reviewFileKey(const FileDiff& diff) {
    if (!diff.hunks().empty()) return std::nullopt;
    const FileChange& f = diff.file();
    // With no lines to name, the key covers the path, both status codes and the raw patch, so a
    // change in any of them makes the file unseen again.
    return review::sha256Hex("file" + f.path + '\0' + f.indexCode + f.worktreeCode + '\0' + diff.rawPatch());
}

std::vector<PatchHunkKeys> patchHunkKeys(std::string_view patch) {
    std::string oldPath, newPath;
    OccurrenceKeys keys;
    std::vector<PatchHunkKeys> entries;
    bool inHunk = false;
    for (std::string_view line : splitView(patch, "\n")) {
        if (startsWith(line, "diff --git ")) {
            oldPath.clear();
            newPath.clear();
            // Occurrences are counted per file; the entries collected so far stay.
            keys.clear();
            inHunk = false;
        } else if (!inHunk) {
            // File headers are looked for just before the first hunk. Inside a hunk, a removed
            // line whose text is "-- x" reads "--- x" and has to count as a deletion.
            if (startsWith(line, "--- ")) {
                oldPath = startsWith(line, "--- a/") ? std::string(line.substr(6)) : std::string();
            } else if (startsWith(line, "+++ ")) {
                // A deleted file has "+++ /dev/null": its lines keep the old path.
                newPath = startsWith(line, "+++ b/") ? std::string(line.substr(6)) : oldPath;
            } else if (startsWith(line, "@@")) {
                entries.push_back({newPath, {}});
                inHunk = true;
            }
        } else if (startsWith(line, "@@")) {
            // A later hunk of the same file gets its own entry, but the counter runs on, as it
            // does in `reviewLineKeys`.
            entries.push_back({newPath, {}});
        } else if (!line.empty() && (line[0] == '+' || line[0] == '-')) {
            entries.back().keys.push_back(keys.next(newPath, line[0], line.substr(1)));
        }
    }
    std::erase_if(entries, [](const PatchHunkKeys& e) { return e.keys.empty(); });
    return entries;
}

std::vector<std::string> addedLineKeys(const std::string& path, std::string_view text) {
    std::vector<std::string_view> pieces = splitView(text, "\n");
    // A final line break leaves an empty last piece that is not a line: "a\nb\n" gives two keys.
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    OccurrenceKeys keys;
    std::vector<std::string> out;
    for (std::string_view piece : pieces) out.push_back(keys.next(path, '+', piece));
    return out;
}

bool hasUnseenChanges(const FileDiff& diff, const ReviewLedger& ledger) {
    if (diff.area() != ChangeArea::staged) return false;
    if (auto key = reviewFileKey(diff)) return !ledger.contains(*key);
    // No staged diff is passed since this one is the staged diff itself, so its counts start at 0.
    for (const auto& [id, key] : reviewLineKeys(diff)) {
        if (!ledger.contains(key)) return true;
    }
    return false;
}

std::optional<std::vector<std::string>> textLines(std::string_view bytes) {
    constexpr size_t limit = size_t(8) << 20;
    // Checked on the raw bytes, before the cost of decoding; exactly 8 MiB is still accepted.
    if (bytes.size() > limit || bytes.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text = decodeUtf8Lossy(bytes);
    std::vector<std::string> lines;
    for (std::string_view piece : splitView(text, "\n")) {
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        lines.emplace_back(piece);
    }
    return lines;
}

ReviewTally tallyReview(const std::vector<FileDiff>& diffs, const std::set<std::string>& seenKeys) {
    ReviewTally tally;
    std::int64_t& hunks = tally.hunks;
    std::int64_t& seen = tally.seen;
    auto changed = [](const DiffHunk& h) {
        for (const DiffLine& l : h.lines) {
            if (signOf(l.kind)) return true;
        }
        return false;
    };
    // With nothing seen, the items can be counted without hashing a line. This has to count the
    // same items as the full pass below, or the total would jump once the first key is seen.
    if (seenKeys.empty()) {
        for (const FileDiff& d : diffs) {
            if (d.hunks().empty()) {
                ++hunks;
                continue;
            }
            for (const DiffHunk& h : d.hunks()) hunks += changed(h) ? 1 : 0;
        }
        return tally;
    }
    std::map<std::string, const FileDiff*> stagedByPath;
    for (const FileDiff& d : diffs) {
        if (d.area() == ChangeArea::staged) stagedByPath.emplace(d.file().path, &d);
    }
    for (const FileDiff& d : diffs) {
        if (d.hunks().empty()) {
            ++hunks;
            if (auto key = reviewFileKey(d); key && seenKeys.count(*key)) ++seen;
            continue;
        }
        const FileDiff* counterpart = nullptr;
        // The staged diff of the same path seeds the counts, so a working line equal to a staged
        // one is not taken for it.
        if (d.area() == ChangeArea::working) {
            auto it = stagedByPath.find(d.file().path);
            if (it != stagedByPath.end()) counterpart = it->second;
        }
        std::map<std::int64_t, std::string> keys = reviewLineKeys(d, counterpart);
        for (const DiffHunk& h : d.hunks()) {
            bool any = false, all = true;
            for (const DiffLine& l : h.lines) {
                auto it = keys.find(l.id);
                if (it == keys.end()) continue;
                any = true;
                // A hunk counts as seen when none of its changed lines is missing: with two
                // changed lines and one seen, it adds to `hunks` but not to `seen`.
                all = all && seenKeys.count(it->second);
            }
            if (!any) continue;
            ++hunks;
            if (all) ++seen;
        }
    }
    return tally;
}

} // namespace tovak
