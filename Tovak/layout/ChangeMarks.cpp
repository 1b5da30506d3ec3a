/*
 * Reduces git status codes to one letter per path and tallies tasks per file, finished ones
 * included in the total.
 */
#include "Tovak/layout/ChangeMarks.h"

namespace tovak {

ChangeIndicators changeIndicators(const std::vector<FileChange>& files) {
    ChangeIndicators out;
    for (const FileChange& file : files) {
        std::string code;
        if (file.indexCode == "?") {
            code = "A";
        } else {
            // The work tree's code wins unless it says unchanged: index "A" with work tree "M"
            // gives "M", and "R" with "." also ends as "M".
            code = file.worktreeCode == "." || file.worktreeCode == " " ? file.indexCode : file.worktreeCode;
            if (code != "A" && code != "D" && code != "M") code = "M";
        }
        if (out.codes.emplace(file.path, code).second) out.paths.insert(file.path);
    }
    return out;
}

std::map<std::string, TaskCount> openTaskCounts(const std::vector<PaletteIndexEntry>& entries) {
    std::map<std::string, TaskCount> counts;
    for (const PaletteIndexEntry& entry : entries) {
        if (entry.kind != PaletteIndexEntry::Kind::task) continue;
        TaskCount& count = counts[entry.path];
        count.total += 1;
        if (entry.done) count.done += 1;
    }
    return counts;
}

} // namespace tovak
