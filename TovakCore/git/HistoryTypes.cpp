/*
 * Parses commit log bytes, eight NUL-terminated fields to a commit, into CommitNode values, and
 * answers a few lookups on branches and file changes. CommitLogReader accepts pieces cut at any
 * byte: feed hands out the commits that are complete and keeps the open one in pending_, with
 * fields_ counting the NULs already in it. finish must follow the last piece to settle that
 * remainder. parseCommitLog sends a whole buffer through the same two calls.
 */
#include "TovakCore/git/HistoryTypes.h"

#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace tovak {

size_t CommitFileChange::hash() const {
    size_t h = std::hash<std::string>()(path);
    h ^= std::hash<std::string>()(status) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// The result points into `refs`, so it is good only while that list stays unchanged.
const BranchOverview::Ref* BranchOverview::ref(std::string_view name) const {
    for (const Ref& r : refs) {
        if (r.ref == name) return &r;
    }
    return nullptr;
}

// Gives nothing when the local ref is missing, is of another kind, has no upstream, or names an
// upstream that is not in the overview. The pair holds copies of both refs.
std::optional<std::pair<BranchOverview::Ref, BranchOverview::Ref>> BranchOverview::Comparison::branches(
    const BranchOverview& overview) const {
    const Ref* local = overview.ref(localRef);
    if (!local || local->kind != Ref::Kind::local || !local->upstream) return std::nullopt;
    const Ref* upstream = overview.ref(*local->upstream);
    if (!upstream) return std::nullopt;
    return std::make_pair(*local, *upstream);
}

namespace {

// The whole text as a C-locale floating-point number (sign, digits, point, exponent), else 0.
double wholeNumber(std::string_view text) {
    if (text.empty() || isWhitespaceOrNewline(static_cast<unsigned char>(text.front()))) return 0;
    double value = 0;
    // from_chars accepts no leading plus sign, so it is stepped over.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // Trailing characters void the number: "12x" stops before the x and gives 0, not 12.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Most fields are valid UTF-8 already: copy them once instead of validating into a temporary.
std::string text(std::string_view bytes) { return isValidUtf8(bytes) ? std::string(bytes) : decodeUtf8Lossy(bytes); }

// Copies everything out of the views, so the caller may drop the buffer afterwards. An id that is
// empty after trimming sets `skip` and leaves the other fields unread.
CommitNode buildCommit(const std::string_view (&fields)[8], bool& skip) {
    CommitNode node;
    if (isValidUtf8(fields[0])) node.id = std::string(trimWhitespaceAndNewlines(fields[0]));
    else node.id = std::string(trimWhitespaceAndNewlines(decodeUtf8Lossy(fields[0])));
    skip = node.id.empty();
    if (skip) return node;
    std::string_view parents = fields[1];
    size_t p = 0;
    while (p < parents.size()) {
        size_t space = parents.find(' ', p);
        if (space == std::string_view::npos) space = parents.size();
        // Repeated spaces add no empty parent: in "a1  b2" the second space is found at p itself,
        // and p just moves on.
        if (space > p) node.parents.push_back(text(parents.substr(p, space - p)));
        p = space + 1;
    }
    node.shortID = text(fields[2]);
    node.author = text(fields[3]);
    node.email = text(fields[4]);
    node.date = wholeNumber(fields[5]);
    if (!fields[6].empty()) {
        for (std::string& ref : split(text(fields[6]), std::string_view(", "))) {
            if (!ref.empty()) node.refs.push_back(std::move(ref));
        }
    }
    node.subject = text(fields[7]);
    return node;
}

} // namespace

namespace {

// Reads the whole records of `bytes` into `out`; returns where the open record starts and counts
// its NULs into `open`.
size_t readRecords(std::string_view bytes, std::vector<CommitNode>& out, int& open) {
    std::string_view fields[8];
    size_t field = 0;
    size_t start = 0;
    size_t recordStart = 0;
    bool skip = false;
    while (start < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + start, '\0', bytes.size() - start);
        if (!hit) break;
        size_t i = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
        fields[field++] = bytes.substr(start, i - start);
        start = i + 1;
        if (field == 8) {
            CommitNode node = buildCommit(fields, skip);
            if (!skip) out.push_back(std::move(node));
            field = 0;
            // Moves on only after a full record, skipped ones included, so the bytes from here on
            // are what the caller has to keep.
            recordStart = start;
        }
    }
    open = static_cast<int>(field);
    return recordStart;
}

} // namespace

void CommitLogReader::feed(std::string_view piece, std::vector<CommitNode>& out) {
    if (fields_ > 0 || !pending_.empty()) {
        // Complete the open record first: only its remaining fields are copied.
        size_t at = 0;
        // fields_ carries over between pieces: if the open record already holds 3 NULs, this loop
        // looks for 5 more, and a piece without enough of them is stored whole.
        while (fields_ < 8) {
            const void* hit = std::memchr(piece.data() + at, '\0', piece.size() - at);
            if (!hit) {
                pending_.append(piece.substr(at));
                return;
            }
            size_t i = static_cast<size_t>(static_cast<const char*>(hit) - piece.data());
            pending_.append(piece.substr(at, i + 1 - at));
            at = i + 1;
            ++fields_;
        }
        int open = 0;
        // pending_ now ends at its eighth NUL, so this reads exactly one record.
        readRecords(pending_, out, open);
        pending_.clear();
        fields_ = 0;
        piece.remove_prefix(at);
    }
    size_t rest = readRecords(piece, out, fields_);
    pending_.assign(piece.substr(rest));
}

void CommitLogReader::finish(std::vector<CommitNode>& out) {
    // Seven NULs mean that just the subject lacks its terminator, so the record is still complete.
    // A remainder with fewer is dropped.
    if (fields_ == 7) {
        std::string_view fields[8];
        std::string_view bytes = pending_;
        for (int k = 0; k < 7; ++k) {
            // Finds a NUL on each of the seven passes, because fields_ counted them in pending_.
            size_t nul = bytes.find('\0');
            fields[k] = bytes.substr(0, nul);
            bytes.remove_prefix(nul + 1);
        }
        fields[7] = bytes;
        bool skip = false;
        CommitNode node = buildCommit(fields, skip);
        if (!skip) out.push_back(std::move(node));
    }
    pending_.clear();
    fields_ = 0;
}

std::vector<CommitNode> parseCommitLog(std::string_view bytes) {
    std::vector<CommitNode> result;
    // The divisor is a guess at the bytes per commit; a wrong one costs memory or a reallocation,
    // not correctness.
    result.reserve(bytes.size() / 160 + 1);
    CommitLogReader reader;
    reader.feed(bytes, result);
    reader.finish(result);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Branch overview: what the history reader needs of it (every ref with its full name and commit,
// and the focus list). The branch tools complete the rest of the overview.

} // namespace tovak
