// Discarding work-tree changes of whole files, of one hunk or of chosen lines, behind the
// fingerprint guard, with everything captured before the first change.
#include "TovakCore/git/GitRepository.h"
#include "TovakCore/git/Staging.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <sys/stat.h>

#include <exception>
#include <map>

namespace tovak {

namespace {

bool isWorkingChange(const FileChange& f) { return f.indexCode == "?" || (f.worktreeCode != "." && f.worktreeCode != " "); }

bool isUnmergedOrSubmodule(const FileChange& f) {
    std::string joined = f.indexCode + f.worktreeCode;
    return f.indexCode == "U" || f.worktreeCode == "U" || joined == "AA" || joined == "DD" || f.submodule.value_or(false);
}

// One stage-0 index entry with the file size git recorded for it.
struct RecordedEntry {
    std::string mode;
    std::string object;
    std::optional<long long> size;
};

// The entries of the paths from `git ls-files -s --debug -z`: each record "<mode> <object>
// <stage>\t<path>" ends in a NUL and is followed by debug lines, one of them "  size: N\tflags: F".
// The paths go on the command line, so they are asked for in groups of bounded length.
std::map<std::string, RecordedEntry> recordedEntries(const std::vector<std::string>& paths, const GitProcess& runner) {
    std::map<std::string, RecordedEntry> out;
    for (size_t start = 0; start < paths.size();) {
        std::vector<std::string> arguments{"ls-files", "-s", "--debug", "-z", "--"};
        size_t length = 0;
        while (start < paths.size() && (length == 0 || length + paths[start].size() < 65536)) {
            length += paths[start].size() + 1;
            arguments.push_back(paths[start++]);
        }
        GitOutput listed = runner.run(arguments);
        std::string_view text = listed.stdout_;
        RecordedEntry* last = nullptr;
        while (!text.empty()) {
            if (text.front() == ' ') {
                size_t end = text.find('\n');
                std::string_view line = trimWhitespace(text.substr(0, end));
                text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
                if (last && startsWith(line, "size: ")) last->size = parseInt(line.substr(6, line.find('\t') - 6));
                continue;
            }
            size_t end = text.find('\0');
            std::string_view record = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            size_t tab = record.find('\t');
            std::vector<std::string> fields = splitNonEmpty(record.substr(0, tab), ' ');
            last = nullptr;
            if (tab == std::string_view::npos || fields.size() != 3 || fields[2] != "0") continue;
            last = &out[std::string(record.substr(tab + 1))];
            *last = RecordedEntry{fields[0], fields[1], std::nullopt};
        }
    }
    return out;
}

// Writes the index's version of each path into the work tree so that no file is ever missing or
// cut short, whenever the process ends: git checks the files out into a private folder (with
// the filters and line-ending conversion a restore applies, and the mode it would give), and each
// reaches the work tree through a temporary file beside it that is renamed over the old one.
//
// The index is left alone, so no index.lock can be left behind, with one exception: git takes a
// file whose size differs from the size it recorded for the entry as changed without looking at
// its content. A checkout that converts (line endings, a filter) can give such a size; those
// entries are set again as they are, without recorded file data, so git compares the content.
void restoreFromIndex(const std::vector<std::string>& paths, const GitProcess& runner) {
    TemporaryDirectory checkout(safetyTemporaryDirectory(), "tovak-checkout-");
    GitRunOptions options;
    options.input = pathspecInput(paths);
    runner.run({"checkout-index", "--force", "-z", "--prefix=" + checkout.path() + "/", "--stdin"}, options);
    std::map<std::string, RecordedEntry> recorded = recordedEntries(paths, runner);
    std::string reset;
    for (const std::string& path : paths) {
        copyWorktreeFile(path, checkout.path(), runner.directory);
        struct stat st;
        auto entry = recorded.find(path);
        if (entry == recorded.end() || ::lstat(joinPath(checkout.path(), path).c_str(), &st) != 0) continue;
        if (entry->second.size == static_cast<long long>(st.st_size)) continue;
        reset += entry->second.mode + " " + entry->second.object + "\t" + path;
        reset.push_back('\0');
    }
    if (reset.empty()) return;
    GitRunOptions feed;
    feed.input = std::move(reset);
    runner.run({"update-index", "-z", "--index-info"}, feed);
}

} // namespace

UndoStep GitRepository::discardFiles(const std::vector<FileChange>& files, const std::string& expectedFingerprint) {
    Operation op(*this);
    removeLeftoversOfEndedProcessesOnce();
    State state = requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    const std::string& root = r.directory;

    for (const FileChange& f : files) {
        bool listed = false;
        for (const FileChange& s : state.files) {
            if (isWorkingChange(s) && s == f) {
                listed = true;
                break;
            }
        }
        if (!listed) throw TovakError::staleSnapshot();
    }
    for (const FileChange& f : files) {
        if (isUnmergedOrSubmodule(f)) throw TovakError::unsupported("先解决冲突。子模块的改动请在子模块里处理。");
    }

    std::vector<std::string> added;
    for (const FileChange& f : files) {
        if (f.worktreeCode == "A" || f.worktreeCode == "R" || f.worktreeCode == "C" || f.worktreeCode == "D") added.push_back(f.path);
    }
    std::vector<IndexSnapshot> intentToAdd;
    std::set<std::string> intentPaths;
    if (!added.empty()) {
        UndoStep captured = captureIndex(added);
        for (const IndexSnapshot& e : captured.as<UndoStep::Index>().entries) {
            if (!e.intentToAdd) continue;
            intentToAdd.push_back(e);
            intentPaths.insert(e.path);
        }
    }
    for (const FileChange& f : files) {
        if (intentPaths.count(f.path) && f.worktreeCode == "D") throw TovakError::unsupported("预添加的文件已删除，请先取消预添加。");
    }

    std::set<std::string> tracked, untracked;
    for (const FileChange& f : files) {
        if (f.indexCode == "?" || intentPaths.count(f.path)) untracked.insert(f.path);
        else tracked.insert(f.path);
        if (f.worktreeCode == "R" && f.originalPath) tracked.insert(*f.originalPath);
    }
    std::vector<std::string> all(tracked.begin(), tracked.end());
    all.insert(all.end(), untracked.begin(), untracked.end());
    std::vector<WorktreeFile> captures = captureWorktreeFiles(all, root, true);

    // The captures must describe the state the user decided on.
    requireFingerprint(expectedFingerprint);

    std::set<std::string> touched = tracked;
    try {
        std::vector<IndexSnapshot> removal;
        for (const IndexSnapshot& e : intentToAdd) removal.push_back(IndexSnapshot{e.path, std::nullopt, std::nullopt, false});
        restoreIndex(removal);
        if (!tracked.empty()) restoreFromIndex(std::vector<std::string>(tracked.begin(), tracked.end()), r);
        for (const WorktreeFile& capture : captures) {
            if (!untracked.count(capture.path)) continue;
            if (captureWorktreeFile(capture.path, root, true) != capture) throw TovakError::staleSnapshot();
            touched.insert(capture.path);
            writeWorktreeFile(WorktreeFile(capture.path), root);
        }
        // A discard is kept only when its result can itself be captured again.
        captureWorktreeFiles(all, root, true);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        for (auto it = captures.rbegin(); it != captures.rend(); ++it) {
            if (!touched.count(it->path)) continue;
            WorktreeFile now(it->path);
            try {
                now = captureWorktreeFile(it->path, root, true);
            } catch (...) {
                // Unreadable now: counts as missing, so the capture is written back.
            }
            if (now != *it) writeWorktreeFile(*it, root);
        }
        restoreIndex(intentToAdd);
        std::rethrow_exception(failure);
    }

    UndoStep files_ = UndoStep::worktree(std::move(captures));
    if (intentToAdd.empty()) return files_;
    return UndoStep::group({UndoStep::index(std::move(intentToAdd)), std::move(files_)});
}

UndoStep GitRepository::discard(const FileDiff& diff, const std::string& hunkID,
                                const std::optional<std::set<std::int64_t>>& selectedLineIDs) {
    Operation op(*this);
    if (diff.area() != ChangeArea::working || diff.file().indexCode == "?") {
        throw TovakError::unsupported("只能丢弃工作区里已跟踪文件的改动块。");
    }
    if (!diff.isPartialSupported()) throw TovakError::unsupported(diff.notice().value_or("此文件暂不支持按块丢弃。"));

    std::string statusFingerprint;
    FileDiff fresh = currentDiff(diff.file(), ChangeArea::working, &statusFingerprint);
    requireUnchangedDiff(diff, fresh, statusFingerprint);

    const DiffHunk* hunk = nullptr;
    for (const DiffHunk& h : fresh.hunks()) {
        if (h.id == hunkID) {
            hunk = &h;
            break;
        }
    }
    if (!hunk) throw TovakError::invalidSelection();

    GitProcess r = runner();
    const std::string& root = r.directory;
    const std::string& path = diff.file().path;
    WorktreeFile before = captureWorktreeFile(path, root, false);
    std::optional<std::string> text = before.data ? UTF8Text::decode(*before.data) : std::nullopt;
    if (!text) throw TovakError::unsupported("文件不是 UTF-8 文本，无法按块丢弃。");

    std::string result;
    try {
        result = applySelectedLines(*text, hunk->header, hunk->lines, selectedLineIDs, true);
    } catch (const TovakError& e) {
        // The diff was just confirmed current, so a text that does not match it means git compared
        // a converted form of the file (line endings or a clean filter).
        if (e.kind() == TovakError::Kind::staleSnapshot) {
            throw TovakError::unsupported("文件经过换行或过滤器转换，无法安全按块丢弃；请在编辑器里修改。");
        }
        throw;
    }

    if (captureWorktreeFile(path, root, false) != before) throw TovakError::staleSnapshot();
    writeWorktreeFile(WorktreeFile(path, std::move(result), before.permissions), root);
    return UndoStep::worktree({std::move(before)});
}

} // namespace tovak
