#include "TovakCore/git/HistoryTypes.h"

#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace tovak {

size_t CommitFileChange::hash() const {
    size_t h = std::hash<std::string>()(path);
    h ^= std::hash<std::string>()(status) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

const BranchOverview::Ref* BranchOverview::ref(std::string_view name) const {
    for (const Ref& r : refs) {
        if (r.ref == name) return &r;
    }
    return nullptr;
}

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
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return 0;
    return value;
}

CommitNode buildCommit(const std::string_view (&fields)[8], bool& skip) {
    CommitNode node;
    std::string id = decodeUtf8Lossy(fields[0]);
    node.id = std::string(trimWhitespaceAndNewlines(id));
    skip = node.id.empty();
    if (skip) return node;
    for (std::string& parent : splitNonEmpty(decodeUtf8Lossy(fields[1]), ' ')) node.parents.push_back(std::move(parent));
    node.shortID = decodeUtf8Lossy(fields[2]);
    node.author = decodeUtf8Lossy(fields[3]);
    node.email = decodeUtf8Lossy(fields[4]);
    node.date = wholeNumber(decodeUtf8Lossy(fields[5]));
    for (std::string& ref : split(decodeUtf8Lossy(fields[6]), std::string_view(", "))) {
        if (!ref.empty()) node.refs.push_back(std::move(ref));
    }
    node.subject = decodeUtf8Lossy(fields[7]);
    return node;
}

} // namespace

std::vector<CommitNode> parseCommitLog(std::string_view bytes) {
    std::vector<CommitNode> result;
    std::string_view fields[8];
    size_t field = 0;
    size_t start = 0;
    bool skip = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        fields[field++] = bytes.substr(start, i - start);
        start = i + 1;
        if (field == 8) {
            CommitNode node = buildCommit(fields, skip);
            if (!skip) result.push_back(std::move(node));
            field = 0;
        }
    }
    if (field == 7) {
        fields[7] = bytes.substr(start);
        CommitNode node = buildCommit(fields, skip);
        if (!skip) result.push_back(std::move(node));
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Branch overview: what the history reader needs of it (every ref with its full name and commit,
// and the focus list). The branch tools complete the rest of the overview.

} // namespace tovak
