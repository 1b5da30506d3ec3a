#pragma once
// The names the diff views give files, hunks and rows: a file key is the area word, ":" and the
// path; scroll anchors and search hits are keyed by it.
#include "TovakCore/git/DiffTypes.h"

#include <string>
#include <string_view>

namespace tovak {

inline std::string areaWord(ChangeArea area) { return std::string(rawText(area)); }
inline std::string fileKey(ChangeArea area, std::string_view path) { return areaWord(area) + ":" + std::string(path); }
inline std::string fileKey(const FileDiff& diff) { return fileKey(diff.area(), diff.file().path); }
inline std::string hunkAnchor(const FileDiff& diff, std::string_view hunkID) { return fileKey(diff) + "#" + std::string(hunkID); }

} // namespace tovak
