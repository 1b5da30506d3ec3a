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

namespace {

// ahead and behind from git's "%(upstream:track,nobracket)" text; "gone" when the upstream went.
void readTrack(std::string_view text, BranchOverview::Ref& ref) {
    if (text == "gone") {
        ref.ahead.reset();
        ref.behind.reset();
        ref.upstreamGone = true;
        return;
    }
    ref.ahead = 0;
    ref.behind = 0;
    ref.upstreamGone = false;
    for (const std::string& segment : splitNonEmpty(text, ',')) {
        std::vector<std::string> words = splitNonEmpty(segment, ' ');
        if (words.size() != 2) continue;
        std::string_view number = words[1];
        std::string_view digits = (!number.empty() && (number[0] == '+' || number[0] == '-')) ? number.substr(1) : number;
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        auto value = parseInt(number);
        if (!value) continue;
        if (words[0] == "ahead") ref.ahead = *value;
        else if (words[0] == "behind") ref.behind = *value;
    }
}

BranchOverview buildBranchOverview(std::string_view listing, std::vector<std::string> remotes,
                                   const std::optional<std::string>& current) {
    std::stable_sort(remotes.begin(), remotes.end(),
                     [](const std::string& a, const std::string& b) { return graphemeCount(a) > graphemeCount(b); });
    BranchOverview overview;
    std::map<std::string, std::string> defaults;  // remote name -> its default branch's full name
    for (const std::string& line : splitNonEmpty(listing, '\n')) {
        std::vector<std::string_view> f = splitView(line, std::string_view("\0", 1));
        if (f.size() != 7) continue;
        std::string_view name = f[0];
        BranchOverview::Ref ref;
        ref.ref = std::string(name);
        ref.commit = std::string(f[2].empty() ? f[1] : f[2]);
        ref.date = wholeNumber(f[3]);
        if (startsWith(name, "refs/heads/")) {
            ref.kind = BranchOverview::Ref::Kind::local;
            ref.branch = std::string(name.substr(11));
            if (!f[4].empty()) ref.upstream = std::string(f[4]);
            readTrack(f[5], ref);
        } else if (startsWith(name, "refs/remotes/")) {
            std::string_view rest = name.substr(13);
            const std::string* owner = nullptr;
            for (const std::string& remote : remotes) {
                if (rest.size() > remote.size() && startsWith(rest, remote) && rest[remote.size()] == '/') {
                    owner = &remote;
                    break;
                }
            }
            if (!owner) continue;
            std::string branch(rest.substr(owner->size() + 1));
            if (!f[6].empty()) {
                if (branch == "HEAD") defaults[*owner] = std::string(f[6]);
                continue;
            }
            ref.kind = BranchOverview::Ref::Kind::remote;
            ref.remote = *owner;
            ref.branch = std::move(branch);
        } else if (startsWith(name, "refs/tags/")) {
            ref.kind = BranchOverview::Ref::Kind::tag;
            ref.branch = std::string(name.substr(10));
        } else {
            continue;
        }
        overview.refs.push_back(std::move(ref));
    }

    std::set<std::string, std::less<>> known;
    for (const auto& r : overview.refs) known.insert(r.ref);
    auto add = [&](const std::string& name) {
        if (known.count(name) && std::find(overview.focus.begin(), overview.focus.end(), name) == overview.focus.end()) {
            overview.focus.push_back(name);
        }
    };
    bool complete = false;
    if (current && known.count(*current)) {
        overview.current = *current;
        add(*current);
        const BranchOverview::Ref* own = overview.ref(*current);
        if (own && own->upstream) {
            std::string upstream = *own->upstream;
            add(upstream);
            const BranchOverview::Ref* up = overview.ref(upstream);
            if (up && up->remote) {
                auto it = defaults.find(*up->remote);
                if (it != defaults.end()) {
                    add(it->second);
                    complete = true;
                }
            }
        }
    }
    if (!complete) {
        auto origin = defaults.find("origin");
        if (origin != defaults.end()) add(origin->second);
        else if (!defaults.empty()) add(defaults.begin()->second);
        else if (known.count("refs/heads/main")) add("refs/heads/main");
        else if (known.count("refs/heads/master")) add("refs/heads/master");
    }
    return overview;
}

} // namespace

BranchOverview GitRepository::readBranchOverview(const GitProcess& runner) {
    std::vector<ParallelCommand> commands = {
        {{"for-each-ref",
          "--format=%(refname)%00%(objectname)%00%(*objectname)%00%(creatordate:unix)%00%(upstream)%00%(upstream:track,"
          "nobracket)%00%(symref)",
          "refs/heads/", "refs/remotes/", "refs/tags/"},
         false},
        {{"remote"}, false},
        {{"symbolic-ref", "-q", "HEAD"}, true},
    };
    std::vector<std::string> texts = runReads(commands, runner);
    std::vector<std::string> remotes = splitNonEmpty(texts[1], '\n');
    std::optional<std::string> current;
    std::string_view trimmed = trimWhitespaceAndNewlines(texts[2]);
    if (!trimmed.empty()) current = std::string(trimmed);
    return buildBranchOverview(texts[0], std::move(remotes), current);
}

} // namespace tovak
