/*
 * Turns three git reads (the ref listing, the remote names and the branch HEAD names) into one
 * BranchOverview. GitRepository::branchOverview wraps readBranchOverview, which runs the reads and
 * hands their text to composeBranchOverview; that step works from its arguments alone. Refs are
 * collected first, because the focus list built afterwards admits just the names found among them.
 * Two small helpers look a ref up by its log decoration and give it a display name.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Unicode.h"

#include <algorithm>
#include <map>
#include <set>

namespace tovak {

namespace {

// A sign is optional but a digit must follow: "" and "+" fail the size test, "-3" passes.
bool isSignedDecimal(std::string_view s) {
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty or unreadable text counts as 0.
double wholeSeconds(std::string_view text) {
    auto v = parseDouble(text);
    return v ? *v : 0;
}

} // namespace

// "ahead 2, behind 1" is cut at the comma, then at spaces; the empty piece before "behind" is
// dropped, so each chunk has two words. Empty text gives 0 and 0, both for a branch level with its
// upstream and for one without any, so the caller must look at the upstream field to tell them
// apart. "gone" returns before either count is set.
UpstreamTrack parseUpstreamTrack(std::string_view track) {
    UpstreamTrack result;
    if (track == "gone") {
        result.gone = true;
        return result;
    }
    result.ahead = 0;
    result.behind = 0;
    for (const std::string& chunk : splitNonEmpty(track, ',')) {
        std::vector<std::string> words = splitNonEmpty(chunk, ' ');
        if (words.size() != 2 || !isSignedDecimal(words[1])) continue;
        auto value = parseInt(words[1]);
        if (!value) continue;  // beyond the signed 64-bit range
        if (words[0] == "ahead") result.ahead = *value;
        else if (words[0] == "behind") result.behind = *value;
    }
    return result;
}

BranchOverview composeBranchOverview(std::string_view listing, std::vector<std::string> remotes,
                                     const std::optional<std::string>& current) {
    // A remote whose name extends another's by "/" must be matched first.
    std::stable_sort(remotes.begin(), remotes.end(),
                     [](const std::string& a, const std::string& b) { return graphemeCount(a) > graphemeCount(b); });
    BranchOverview overview;
    std::map<std::string, std::string> defaults;  // remote -> the full ref its HEAD names
    for (const std::string& line : splitNonEmpty(listing, '\n')) {
        // The separator needs its explicit length: a view made from the literal alone would be
        // empty. The fields point into `line`, so whatever is kept gets copied.
        std::vector<std::string_view> f = splitView(line, std::string_view("\0", 1));
        if (f.size() != 7) continue;
        const std::string_view name = f[0];
        BranchOverview::Ref ref;
        ref.ref = std::string(name);
        // The peeled object is filled for annotated tags and wins, so that such a tag carries the
        // id of what it tags and not of the tag object.
        ref.commit = std::string(f[2].empty() ? f[1] : f[2]);
        ref.date = wholeSeconds(f[3]);
        if (startsWith(name, "refs/heads/")) {
            ref.kind = BranchOverview::Ref::Kind::local;
            ref.branch = std::string(name.substr(11));
            if (!f[4].empty()) ref.upstream = std::string(f[4]);
            UpstreamTrack track = parseUpstreamTrack(f[5]);
            ref.ahead = track.ahead;
            ref.behind = track.behind;
            ref.upstreamGone = track.gone;
        } else if (startsWith(name, "refs/remotes/")) {
            std::string_view rest = name.substr(13);
            const std::string* owner = nullptr;
            // With remotes "team" and "team/core", the ref "team/core/main" must give branch
            // "main" of "team/core", not "core/main" of "team". The size test comes first to keep
            // the index in range.
            for (const std::string& remote : remotes) {
                if (rest.size() > remote.size() && startsWith(rest, remote) && rest[remote.size()] == '/') {
                    owner = &remote;
                    break;
                }
            }
            if (!owner) continue;
            std::string branch(rest.substr(owner->size() + 1));
            // A symbolic ref is an alias and gets no entry of its own; a remote's HEAD is
            // remembered as that remote's default branch.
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
    // Focus keeps the order of these calls, without duplicates. A default whose target is not
    // listed is dropped here.
    auto add = [&](const std::string& name) {
        if (known.count(name) && std::find(overview.focus.begin(), overview.focus.end(), name) == overview.focus.end()) {
            overview.focus.push_back(name);
        }
    };
    bool complete = false;
    // A branch without a commit yet is not in the listing, so it does not become current.
    if (current && known.count(*current)) {
        overview.current = *current;
        add(*current);
        const BranchOverview::Ref* own = overview.ref(*current);
        if (own && own->upstream) {
            const std::string upstream = *own->upstream;
            add(upstream);
            const BranchOverview::Ref* up = overview.ref(upstream);
            if (up && up->remote) {
                auto it = defaults.find(*up->remote);
                if (it != defaults.end()) {
                    add(it->second);
                    // Set even when the default was already in focus, as with "main" tracking
                    // "origin/main": the upstream's own remote has answered, so no fallback is
                    // consulted.
                    complete = true;
                }
            }
        }
    }
    // Falls back to origin's default, then that of the first remote in byte order, then a local
    // "main", then "master".
    if (!complete) {
        auto origin = defaults.find("origin");
        if (origin != defaults.end()) add(origin->second);
        else if (!defaults.empty()) add(defaults.begin()->second);
        else if (known.count("refs/heads/main")) add("refs/heads/main");
        else if (known.count("refs/heads/master")) add("refs/heads/master");
    }
    return overview;
}

// A local branch wins over a remote-tracking one of the same short name. The "tag: " prefix cannot
// be part of a branch name, since ref names hold no spaces.
const BranchOverview::Ref* decoratedRef(const BranchOverview& overview, std::string_view decoration) {
    if (startsWith(decoration, "tag: ")) return overview.ref("refs/tags/" + std::string(decoration.substr(5)));
    if (const BranchOverview::Ref* local = overview.ref("refs/heads/" + std::string(decoration))) return local;
    return overview.ref("refs/remotes/" + std::string(decoration));
}

std::string refDisplayName(const BranchOverview::Ref& ref) {
    return ref.remote ? *ref.remote + "/" + ref.branch : ref.branch;
}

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
    // Results are used by position, so the order of `commands` must match the indexes below.
    std::vector<std::string> texts = runReads(commands, runner);
    std::optional<std::string> current;
    // On a detached HEAD symbolic-ref prints nothing, which leaves `current` unset.
    std::string head = gitops::trimmed(texts[2]);
    if (!head.empty()) current = std::move(head);
    return composeBranchOverview(texts[0], splitNonEmpty(texts[1], '\n'), current);
}

BranchOverview GitRepository::branchOverview(std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    BranchOverview overview = performRead([](const GitProcess& g) { return readBranchOverview(g); }, r);
    throwIfStopped(stop);
    return overview;
}

} // namespace tovak
