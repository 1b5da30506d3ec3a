/*
 * Reads the per-turn folders on disk to work out what a stopped turn left behind, and deletes old
 * ones. decideTurnEnd prefers the stored folder, which it loads through readTurnSnapshot, and
 * turns to the caller's capture only when there is no folder. pruneTurnSnapshots is independent of
 * both and goes by directory dates alone.
 */
#include "Tovak/agents/TurnSnapshots.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace tovak {

std::optional<UndoStep> readTurnSnapshot(const std::string& folder, const std::vector<std::string>& paths) {
    std::set<std::string> sorted(paths.begin(), paths.end());
    std::vector<WorktreeFile> files;
    for (const std::string& path : sorted) {
        // The marker is asked first because an absent file has no copy to read; an entry built
        // from the path alone stands for it.
        if (AIEventStore::isAbsent(path, folder)) {
            files.emplace_back(path);
            continue;
        }
        std::string file = joinPath(folder, path);
        std::string data;
        try {
            data = readFile(file);
        } catch (const std::exception&) {
            // One unreadable copy discards the whole result, so a caller never compares against a
            // state that silently lacks a path.
            return std::nullopt;
        }
        std::optional<std::uint32_t> permissions;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0) permissions = st.st_mode & 07777;
        files.emplace_back(path, std::move(data), permissions);
    }
    return UndoStep::worktree(std::move(files));
}

TurnEnd decideTurnEnd(const std::string& postFolder, const std::vector<std::string>& paths, double stoppedAt, double now,
                      const std::function<UndoStep(const std::vector<std::string>&)>& capture) {
    TurnEnd end;
    if (pathExists(postFolder)) {
        // A folder that exists but cannot be read ends as unknown; it does not fall back to
        // capture, even for a fresh stop.
        end.expected = readTurnSnapshot(postFolder, paths);
        end.resultUnknown = !end.expected;
    } else if (now - stoppedAt <= freshStopSeconds) {
        // An age of exactly 5 seconds still qualifies. If capture throws, expected stays empty and
        // resultUnknown stays false, so only failure tells this case apart.
        try {
            end.expected = capture(paths);
        } catch (const std::exception& error) {
            end.failure = error.what();
        }
    } else {
        end.resultUnknown = true;
    }
    return end;
}

void pruneTurnSnapshots(const std::string& gitDir, double now) {
    namespace fs = std::filesystem;
    struct Entry {
        fs::path path;
        double modified;
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(joinPath(AIEventStore::directory(gitDir), "batches"), error), end;
    if (error) return;
    for (; it != end; it.increment(error)) {
        if (error) return;
        struct stat st;
        double modified = -1e300; // an unreadable date counts as the distant past
        if (::lstat(it->path().c_str(), &st) == 0) modified = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        entries.push_back({it->path(), modified});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    // Either limit is enough: the entry at index 20 goes even if it is an hour old, and the one at
    // index 3 goes once it is past 604800 seconds. Removal waits until the listing is complete, so
    // the directory does not change under the iterator.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i >= keptTurnFolders || now - entries[i].modified > keptTurnFolderSeconds) removeTree(entries[i].path.string());
    }
}

} // namespace tovak
