// Capture and write-back of index entries, the recapture the undo stack compares with, and the
// reads of HEAD and of the checked-out branch.
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/Staging.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"

#include <sys/stat.h>

#include <cerrno>

namespace tovak {

namespace {

constexpr std::uint32_t intentToAddFlag = 0x20000000;  // git's CE_INTENT_TO_ADD in the index flags

// Returns nothing for empty text, a non-hex character or more than eight digits. The length limit
// is what keeps the 32-bit value from overflowing, since the loop itself checks nothing.
std::optional<std::uint32_t> parseHex32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 8 || !isAsciiHex(text)) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        // The bit 0x20 folds upper case onto lower case, so "A" and "a" both give 10. This holds
        // only because isAsciiHex has already refused every other character.
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

} // namespace

// Holds the empty blob's id in both object formats, so a lookup works without knowing which one
// the repository uses. The set is built on the first call and shared afterwards.
const std::set<std::string>& emptyBlobIds() {
    static const std::set<std::string> ids = [] {
        // The explicit length 7 keeps the NUL that ends a blob header; without it the string would
        // stop after "blob 0" and hash to a different id.
        const std::string header("blob 0\0", 7);
        // SHA-1 is used by git only as an object name here; it is the well-known id of the empty
        // blob, so it is written out rather than computed with a second digest library.
        return std::set<std::string>{"e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", sha256Hex(header)};
    }();
    return ids;
}

// An intent-to-add entry carries the empty blob's id, so any other object is answered without
// starting git. An entry for a truly empty file has the same id, and only the flags tell the two
// apart: 20004000 has the bit, 4000 does not.
bool isIntentToAdd(const std::string& path, const std::string& object, const GitProcess& runner) {
    if (!emptyBlobIds().count(object)) return false;
    GitOutput out = runner.run({"ls-files", "--debug", "--", path});
    std::vector<std::string> lines = splitNonEmpty(out.text(), '\n');
    if (lines.empty()) return false;
    std::string_view last = lines.back();
    constexpr std::string_view marker = "\tflags: ";
    size_t at = last.rfind(marker);
    std::string_view flags = at == std::string_view::npos ? last : last.substr(at + marker.size());
    std::optional<std::uint32_t> value = parseHex32(flags);
    return value && (*value & intentToAddFlag) != 0;
}

UndoStep GitRepository::captureWorktree(const std::vector<std::string>& paths, bool allowLargeFiles) {
    Operation op(*this);
    removeLeftoversOfEndedProcessesOnce();
    GitProcess r = runner();
    return UndoStep::worktree(captureWorktreeFiles(paths, r.directory, allowLargeFiles));
}

UndoStep GitRepository::captureIndex(const std::vector<std::string>& paths) {
    Operation op(*this);
    return readIndexCapture(paths, runner());
}

// Runs one listing per distinct path, in byte order. A path without an entry still yields a
// snapshot, with no mode or object, which restoreIndex turns into a removal.
UndoStep GitRepository::readIndexCapture(const std::vector<std::string>& paths, const GitProcess& r) {
    std::set<std::string> unique(paths.begin(), paths.end());
    std::vector<IndexSnapshot> out;
    for (const std::string& path : unique) {
        // With -z git leaves names unquoted, so the byte comparison below also holds for names
        // with tabs or non-ASCII characters.
        GitOutput listed = r.run({"ls-files", "-s", "-z", "--", path});
        std::vector<std::string> records;
        for (const std::string& record : splitNonEmpty(listed.stdout_, '\0')) {
            size_t tab = record.find('\t');
            if (tab == std::string::npos) continue;
            // A folder path lists the files inside it; only the path's own entry counts.
            if (std::string_view(record).substr(tab + 1) == path) records.push_back(record.substr(0, tab));
        }
        IndexSnapshot snapshot{path, std::nullopt, std::nullopt, false};
        if (records.size() > 1) throw TovakError::unsupported(path + " 处于冲突状态，无法记录撤销。");
        if (records.size() == 1) {
            std::vector<std::string> fields = splitNonEmpty(records.front(), ' ');
            // A conflict can leave a single record too, for instance only stage 1 when both sides
            // deleted the file, so the stage is checked as well as the count.
            if (fields.size() != 3 || fields[2] != "0") throw TovakError::unsupported(path + " 处于冲突状态，无法记录撤销。");
            snapshot.mode = fields[0];
            snapshot.object = fields[1];
            snapshot.intentToAdd = isIntentToAdd(path, fields[1], r);
        }
        out.push_back(std::move(snapshot));
    }
    return UndoStep::index(std::move(out));
}

// Checks the intent-to-add paths first, then feeds all entries to one update-index, and marks the
// intent-to-add paths last.
void GitRepository::restoreIndex(const std::vector<IndexSnapshot>& entries) {
    Operation op(*this);
    if (entries.empty()) return;
    GitProcess r = runner();
    GitOutput format = r.run({"rev-parse", "--show-object-format"});
    // The null id must be as long as the repository's ids: 64 digits for SHA-256, 40 for SHA-1.
    const std::string nullID(format.stdout_ == "sha256\n" ? 64 : 40, '0');

    std::vector<std::string> intentToAdd;
    // Done before the index is touched: git add needs an existing item, and finding it missing
    // later would leave the entries already rewritten.
    for (const IndexSnapshot& e : entries) {
        if (!e.intentToAdd) continue;
        std::string url = checkedFileURL(e.path, r.directory);
        struct stat st;
        bool usable = ::lstat(url.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
        if (!usable) throw TovakError::unsupported("找不到 " + e.path + "，无法恢复它的预添加状态。");
        intentToAdd.push_back(e.path);
    }

    std::string input;
    for (const IndexSnapshot& e : entries) {
        // Mode 0 removes the path. A normal entry then follows as a second record, such as "100644
        // id TAB a.txt"; an absent or intent-to-add one stops at the removal.
        input += "0 " + nullID + "\t" + e.path;
        input.push_back('\0');
        if (!e.intentToAdd && e.mode && e.object) {
            input += *e.mode + " " + *e.object + "\t" + e.path;
            input.push_back('\0');
        }
    }
    GitRunOptions feed;
    feed.input = std::move(input);
    r.run({"update-index", "-z", "--index-info"}, feed);

    if (!intentToAdd.empty()) {
        GitRunOptions paths;
        paths.input = pathspecInput(intentToAdd);
        // Without --force git would refuse a path that an ignore rule matches.
        r.run({"add", "--force", "--intent-to-add", "--pathspec-from-file=-", "--pathspec-file-nul"}, paths);
    }
}

// Reads the present state of the paths a step names, keeping its kind and the nesting of groups;
// any other kind comes back unchanged. Operation is entered again through captureIndex and the
// recursion, so it has to allow nesting.
UndoStep GitRepository::recapture(const UndoStep& step) {
    Operation op(*this);
    if (const auto* w = step.get<UndoStep::Worktree>()) {
        GitProcess r = runner();
        std::vector<std::string> paths;
        for (const WorktreeFile& f : w->files) paths.push_back(f.path);
        // Large files are allowed here because the step being compared may itself hold a backup of
        // one.
        return UndoStep::worktree(captureWorktreeFiles(paths, r.directory, true));
    }
    if (const auto* i = step.get<UndoStep::Index>()) {
        std::vector<std::string> paths;
        for (const IndexSnapshot& e : i->entries) paths.push_back(e.path);
        return captureIndex(paths);
    }
    if (const auto* g = step.get<UndoStep::Group>()) {
        std::vector<UndoStep> members;
        members.reserve(g->steps.size());
        for (const UndoStep& member : g->steps) members.push_back(recapture(member));
        return UndoStep::group(std::move(members));
    }
    return step;
}

std::optional<std::string> GitRepository::currentHead() {
    Operation op(*this);
    GitProcess r = runner();
    GitRunOptions allow;
    allow.allowFailure = true;
    GitOutput out = r.run({"rev-parse", "--verify", "--quiet", "HEAD"}, allow);
    // A branch without commits ends here, as does any other failure of the command.
    if (out.status != 0) return std::nullopt;
    return std::string(trimWhitespaceAndNewlines(out.text()));
}

std::optional<std::string> GitRepository::currentBranchRef() {
    Operation op(*this);
    return currentBranchRef(runner());
}

// Empty when HEAD is detached. On a branch without commits it still gives the full name, such as
// "refs/heads/main", while currentHead gives nothing.
std::optional<std::string> GitRepository::currentBranchRef(const GitProcess& runner) {
    GitRunOptions allow;
    allow.allowFailure = true;
    GitOutput out = runner.run({"symbolic-ref", "-q", "HEAD"}, allow);
    if (out.status != 0) return std::nullopt;
    return std::string(trimWhitespaceAndNewlines(out.text()));
}

} // namespace tovak
