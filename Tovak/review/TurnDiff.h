#pragma once
// What one agent turn did to one file, for the review page's read-only comparison: the file as
// the hook saved it before the turn's first edit against the file as the turn left it (or, when
// the turn left no end state for it, against the file now, with a note saying so). Nothing is
// kept: every call reads the snapshot folders and the work tree afresh and makes a new diff, so
// the caller holds the result for as long as it shows it. Failures become notes, never errors.
#include "Tovak/model/Deferred.h"
#include "Tovak/model/TovakModel.h"

#include <optional>
#include <string>

namespace tovak::review {

struct TurnDiff {
    std::optional<FileDiff> diff;
    std::optional<std::string> note;
};

inline constexpr const char* turnGoneNote = "这一轮的记录已经不在了。";
inline constexpr const char* shellEditNote =
    "这个文件是用命令行（Bash）改的，钩子没有存下改之前的内容，只能在「全部改动」里看现在的差异。";
inline constexpr const char* runningTurnNote = "这一轮还没结束，右边是文件现在的样子。";
inline constexpr const char* noEndStateNote = "右边是文件现在的样子（这一轮结束时没有留下快照）。";

// The checks and file reads run now, on the main thread; the diff on the runner's background
// pool. `path` is repository-relative, `batch` a turn's id.
Deferred<TurnDiff> turnDiff(TovakModel& model, const std::string& path, const std::string& batch);

} // namespace tovak::review
