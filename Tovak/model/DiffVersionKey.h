#pragma once
// Which version of which file a result computed from a diff belongs to: the area, the path and
// the fingerprint the diff was read under. Caches of work done on a diff (the side-by-side row
// plans, the rendered Markdown pages) keep a result only while its key still names the diff
// shown, so a file changed since is never shown with an old result.
#include "TovakCore/git/DiffTypes.h"

#include <string>

namespace tovak {

// "staged" or "working", NUL, path, NUL, fingerprint.
std::string diffVersionKey(const FileDiff& diff);

} // namespace tovak
