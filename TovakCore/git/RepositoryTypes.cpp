/*
 * Converts the repository's value types to and from raw text and JSON, interprets the status codes
 * of changed files and parses git's numstat output. A snapshot is written and read by handing its
 * nested lists to the conversions of their element types. Reading is strict: a required member
 * that is missing or of the wrong type fails its value, and one failed element fails the whole
 * snapshot. Optional members are written only when set and read as absent when missing or null, so
 * absence survives a round trip.
 */
#include "TovakCore/git/RepositoryTypes.h"

#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Time.h"

#include <functional>

namespace tovak {

// Must give the same words that changeAreaFromRaw accepts, or a written value cannot be read back.
std::string_view rawText(ChangeArea area) { return area == ChangeArea::working ? "working" : "staged"; }

std::optional<ChangeArea> changeAreaFromRaw(std::string_view raw) {
    if (raw == "working") return ChangeArea::working;
    if (raw == "staged") return ChangeArea::staged;
    return std::nullopt;
}

// RepositorySnapshot::toJson stores this text, so changing a word makes snapshots already written
// unreadable. title() is for display and can change freely.
std::string_view rawText(RepositoryOperation op) { return op == RepositoryOperation::rebase ? "rebase" : "merge"; }
std::string_view title(RepositoryOperation op) { return op == RepositoryOperation::rebase ? "变基" : "合并"; }

std::optional<RepositoryOperation> repositoryOperationFromRaw(std::string_view raw) {
    if (raw == "rebase") return RepositoryOperation::rebase;
    if (raw == "merge") return RepositoryOperation::merge;
    return std::nullopt;
}

// The flag is stored only when true. Passing false leaves the optional empty, so toJson writes no
// "submodule" member for an ordinary file.
FileChange::FileChange(std::string p, std::optional<std::string> original, std::string index, std::string worktree,
                       bool isSubmodule)
    : path(std::move(p)), originalPath(std::move(original)), indexCode(std::move(index)), worktreeCode(std::move(worktree)) {
    if (isSubmodule) submodule = true;
}

namespace {
// Git's two porcelain formats mark an unchanged side differently, one with a dot and the other
// with a space; both are accepted.
bool unmodified(const std::string& code) { return code == "." || code == " "; }
} // namespace

// Both sides added ("AA") or both deleted ("DD") are conflicts that carry no "U", so the pair is
// compared as a whole. A single "A" or "D" is an ordinary change.
bool FileChange::isConflict() const {
    return indexCode == "U" || worktreeCode == "U" || (indexCode + worktreeCode) == "AA" || (indexCode + worktreeCode) == "DD";
}

// An untracked file has "?" as its index code, which is not an unmodified code, so it is excluded
// by name here and counted as working below. "M" with "." is staged only, "M" with "M" is both,
// and "?" with "?" is working only.
bool FileChange::hasStaged() const { return !unmodified(indexCode) && indexCode != "?"; }
bool FileChange::hasWorking() const { return indexCode == "?" || !unmodified(worktreeCode); }
// "A" on the worktree side is how git reports a file added with intent to add: its path is in the
// index, its content is not.
bool FileChange::isNewInWorktree() const { return indexCode == "?" || worktreeCode == "A"; }

// Each step mixes in the hash so far, so order counts and swapping the two codes gives a different
// sequence. The revision is left out: changes that differ only there hash alike.
size_t FileChange::hash() const {
    size_t h = std::hash<std::string>()(path);
    auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Whether a value is present is mixed in separately, so a missing original path and an empty
    // one take different steps.
    mix(originalPath ? 1 : 0);
    if (originalPath) mix(std::hash<std::string>()(*originalPath));
    mix(std::hash<std::string>()(indexCode));
    mix(std::hash<std::string>()(worktreeCode));
    mix(submodule ? 1 : 0);
    if (submodule) mix(*submodule ? 2 : 3);
    return h;
}

Json FileChange::toJson() const {
    Json j = Json::object({{"path", Json(path)}, {"indexCode", Json(indexCode)}, {"worktreeCode", Json(worktreeCode)}});
    if (originalPath) j.set("originalPath", Json(*originalPath));
    if (submodule) j.set("submodule", Json(*submodule));
    if (revision) j.set("revision", Json(*revision));
    return j;
}

namespace {

// An optional member: missing or null is absent; present with the wrong type fails the value.
template <class T, class Read>
bool readOptional(const Json& j, std::string_view key, std::optional<T>& out, Read read) {
    const Json* v = j.find(key);
    if (!v || v->isNull()) {
        out.reset();
        return true;
    }
    auto value = read(*v);
    // The reader signals a wrong type with an empty result. The target is left as it was, and
    // callers give up on the whole value.
    if (!value) return false;
    out = std::move(*value);
    return true;
}

auto readString = [](const Json& v) { return v.string(); };
auto readInt = [](const Json& v) -> std::optional<std::int64_t> {
    auto n = v.number();
    // Rejects fractions by converting to an integer and back: 3.0 stays 3.0 and passes, while 3.5
    // becomes 3.0 and fails.
    if (!n || *n != static_cast<double>(static_cast<std::int64_t>(*n))) return std::nullopt;
    return v.integer();
};
auto readBool = [](const Json& v) { return v.boolean(); };

// Takes the pointer straight from find, so a missing member fails just as one that is not an array
// does. One element that is not a string fails the whole list.
std::optional<std::vector<std::string>> readStrings(const Json* v) {
    if (!v || !v->isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& e : *v->arrayPtr()) {
        auto s = e.string();
        if (!s) return std::nullopt;
        out.push_back(std::move(*s));
    }
    return out;
}

} // namespace

std::optional<FileChange> FileChange::fromJson(const Json& j) {
    if (!j.isObject()) return std::nullopt;
    auto path = j.stringAt("path");
    auto index = j.stringAt("indexCode");
    auto worktree = j.stringAt("worktreeCode");
    if (!path || !index || !worktree) return std::nullopt;
    // False leaves the submodule flag unset; readOptional then fills it, so a stored false is kept
    // apart from an absent one.
    FileChange c(*path, std::nullopt, *index, *worktree, false);
    if (!readOptional(j, "originalPath", c.originalPath, readString)) return std::nullopt;
    if (!readOptional(j, "submodule", c.submodule, readBool)) return std::nullopt;
    if (!readOptional(j, "revision", c.revision, readString)) return std::nullopt;
    return c;
}

// Expects NUL-separated output (numstat with -z), where a record is added, removed and path with
// tabs between them. The counts of a rename are returned under its new path.
std::vector<std::pair<std::string, LineCount>> LineCount::parseNumstat(std::string_view text) {
    std::vector<std::pair<std::string, LineCount>> out;
    // The length is given because a string_view made from the bare literal would stop at the NUL
    // and be empty.
    std::vector<std::string_view> records = splitView(text, std::string_view("\0", 1));
    size_t i = 0;
    while (i < records.size()) {
        std::string_view record = records[i];
        size_t next = i + 1;
        size_t t1 = record.find('\t');
        size_t t2 = t1 == std::string_view::npos ? std::string_view::npos : record.find('\t', t1 + 1);
        // Records without two tabs, such as an empty one at the end, carry no counts and are
        // skipped.
        if (t2 == std::string_view::npos) {
            i = next;
            continue;
        }
        std::string_view added = record.substr(0, t1);
        std::string_view removed = record.substr(t1 + 1, t2 - t1 - 1);
        // Only the first two tabs separate fields, so a path that contains tabs stays whole.
        std::string_view path = record.substr(t2 + 1);
        if (path.empty()) {
            // A rename or copy: the old and the new path follow as records of their own.
            if (i + 2 < records.size()) {
                // For "3\t1\t", "old", "new" starting at record 0, the path is record 2 and
                // reading goes on at record 3. Going on at record 1 would take the old path for a
                // record of its own.
                path = records[i + 2];
                next = i + 3;
            } else {
                // The output ends inside a rename, so nothing usable can follow.
                break;
            }
        }
        i = next;
        if (path.empty()) continue;
        auto a = parseInt(added);
        auto r = parseInt(removed);
        // Git prints "-" for both counts of a binary file; these are not numbers, so the file gets
        // no entry.
        if (!a || !r) continue;
        out.emplace_back(std::string(path), LineCount{*a, *r});
    }
    return out;
}

Json CommitSummary::toJson() const {
    Json j = Json::object({{"id", Json(id)}, {"shortID", Json(shortID)}, {"subject", Json(subject)}});
    // Stored as a plain number; fromJson must use the matching fromReferenceDate to get the same
    // moment back.
    if (date) j.set("date", Json(toReferenceDate(*date)));
    return j;
}

std::optional<CommitSummary> CommitSummary::fromJson(const Json& j) {
    if (!j.isObject()) return std::nullopt;
    auto id = j.stringAt("id");
    auto shortID = j.stringAt("shortID");
    auto subject = j.stringAt("subject");
    if (!id || !shortID || !subject) return std::nullopt;
    CommitSummary c{*id, *shortID, *subject, std::nullopt};
    std::optional<double> reference;
    // A commit without a date is accepted, but a date that is not a number fails the commit.
    if (!readOptional(j, "date", reference, [](const Json& v) { return v.number(); })) return std::nullopt;
    if (reference) c.date = fromReferenceDate(*reference);
    return c;
}

Json RemoteBranch::toJson() const {
    return Json::object({{"name", Json(name)}, {"remote", Json(remote)}, {"object", Json(object)}});
}

std::optional<RemoteBranch> RemoteBranch::fromJson(const Json& j) {
    if (!j.isObject()) return std::nullopt;
    auto name = j.stringAt("name");
    auto remote = j.stringAt("remote");
    auto object = j.stringAt("object");
    // None of the three members is optional, though an empty string still passes.
    if (!name || !remote || !object) return std::nullopt;
    return RemoteBranch{*name, *remote, *object};
}

// When no unpushed count is given, the ahead count stands in: ahead 2 without unpushed gives 2.
// fromJson sets the fields directly and does not use this constructor, so an unpushed count
// missing from JSON stays absent there.
RepositorySnapshot::RepositorySnapshot(std::string root_, std::string branch_, std::optional<std::string> head_,
                                       std::vector<FileChange> files_, std::vector<CommitSummary> commits_,
                                       std::vector<std::string> branches_, std::vector<std::string> remotes_,
                                       std::string fingerprint_, std::optional<std::string> upstream_,
                                       std::optional<std::int64_t> ahead_, std::optional<std::int64_t> behind_,
                                       std::optional<std::int64_t> unpushed_, std::optional<RepositoryOperation> operation_,
                                       std::optional<std::int64_t> stashCount_,
                                       std::optional<std::vector<RemoteBranch>> remoteBranches_)
    : root(std::move(root_)), branch(std::move(branch_)), head(std::move(head_)), files(std::move(files_)),
      commits(std::move(commits_)), branches(std::move(branches_)), remotes(std::move(remotes_)),
      remoteBranches(std::move(remoteBranches_)), fingerprint(std::move(fingerprint_)), upstream(std::move(upstream_)),
      ahead(ahead_), behind(behind_), unpushed(unpushed_ ? unpushed_ : ahead_), operation(operation_),
      stashCount(stashCount_) {}

Json RepositorySnapshot::toJson() const {
    Json j = Json::object();
    // The root is written as a file URL, not a plain path, and fromJson converts it back.
    j.set("root", Json(fileURLString(root, true)));
    j.set("branch", Json(branch));
    if (head) j.set("head", Json(*head));
    Json::Array f;
    for (const auto& c : files) f.push_back(c.toJson());
    j.set("files", Json(std::move(f)));
    Json::Array c;
    for (const auto& s : commits) c.push_back(s.toJson());
    j.set("commits", Json(std::move(c)));
    Json::Array b;
    for (const auto& s : branches) b.push_back(Json(s));
    j.set("branches", Json(std::move(b)));
    Json::Array r;
    for (const auto& s : remotes) r.push_back(Json(s));
    j.set("remotes", Json(std::move(r)));
    // An absent list and an empty one are kept apart: absent writes no member, empty writes an
    // empty array.
    if (remoteBranches) {
        Json::Array rb;
        for (const auto& s : *remoteBranches) rb.push_back(s.toJson());
        j.set("remoteBranches", Json(std::move(rb)));
    }
    j.set("fingerprint", Json(fingerprint));
    if (upstream) j.set("upstream", Json(*upstream));
    if (ahead) j.set("ahead", Json(*ahead));
    if (behind) j.set("behind", Json(*behind));
    if (unpushed) j.set("unpushed", Json(*unpushed));
    if (operation) j.set("operation", Json(std::string(rawText(*operation))));
    if (stashCount) j.set("stashCount", Json(*stashCount));
    return j;
}

// Returns a complete snapshot or nothing; the partly filled one is dropped at the first failure.
// Root, branch, fingerprint, files, commits, branches and remotes must be there, though the lists
// may be empty.
std::optional<RepositorySnapshot> RepositorySnapshot::fromJson(const Json& j) {
    if (!j.isObject()) return std::nullopt;
    RepositorySnapshot s;
    auto rootURL = j.stringAt("root");
    if (!rootURL) return std::nullopt;
    auto root = pathFromFileURL(*rootURL);
    if (!root) return std::nullopt;
    s.root = *root;
    auto branch = j.stringAt("branch");
    auto fingerprint = j.stringAt("fingerprint");
    if (!branch || !fingerprint) return std::nullopt;
    s.branch = *branch;
    s.fingerprint = *fingerprint;
    if (!readOptional(j, "head", s.head, readString)) return std::nullopt;
    const Json* files = j.find("files");
    const Json* commits = j.find("commits");
    if (!files || !files->isArray() || !commits || !commits->isArray()) return std::nullopt;
    for (const Json& e : *files->arrayPtr()) {
        auto c = FileChange::fromJson(e);
        if (!c) return std::nullopt;
        s.files.push_back(std::move(*c));
    }
    for (const Json& e : *commits->arrayPtr()) {
        auto c = CommitSummary::fromJson(e);
        if (!c) return std::nullopt;
        s.commits.push_back(std::move(*c));
    }
    auto branches = readStrings(j.find("branches"));
    auto remotes = readStrings(j.find("remotes"));
    if (!branches || !remotes) return std::nullopt;
    s.branches = std::move(*branches);
    s.remotes = std::move(*remotes);
    const Json* rb = j.find("remoteBranches");
    // Follows the same rule as readOptional, written out because the elements are objects with a
    // conversion of their own. The list is assigned only after every element has been read.
    if (rb && !rb->isNull()) {
        if (!rb->isArray()) return std::nullopt;
        std::vector<RemoteBranch> list;
        for (const Json& e : *rb->arrayPtr()) {
            auto b = RemoteBranch::fromJson(e);
            if (!b) return std::nullopt;
            list.push_back(std::move(*b));
        }
        s.remoteBranches = std::move(list);
    }
    if (!readOptional(j, "upstream", s.upstream, readString)) return std::nullopt;
    if (!readOptional(j, "ahead", s.ahead, readInt)) return std::nullopt;
    if (!readOptional(j, "behind", s.behind, readInt)) return std::nullopt;
    if (!readOptional(j, "unpushed", s.unpushed, readInt)) return std::nullopt;
    if (!readOptional(j, "stashCount", s.stashCount, readInt)) return std::nullopt;
    // An unknown word gives an empty result, which readOptional treats as a wrong type, so the
    // snapshot fails rather than losing the operation silently.
    if (!readOptional(j, "operation", s.operation,
                      [](const Json& v) -> std::optional<RepositoryOperation> {
                          auto t = v.string();
                          return t ? repositoryOperationFromRaw(*t) : std::nullopt;
                      })) {
        return std::nullopt;
    }
    return s;
}

} // namespace tovak
