#pragma once
// The trip from a diff row into the editor and back, as model operations. Editing reads the new
// side of the file (the index copy for a staged diff) off the main thread, refuses a file that
// no longer is what the diff showed, opens it beside the diff column at the mapped line and
// records the way back; only the latest request acts, and only while the repository and page
// are still those it started on. Returning goes to the same change on the diff page or on the
// review page, which then reveals the same hunk and line.
#include "Tovak/diff/DiffEditPoint.h"
#include "Tovak/model/TovakModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// Larger files are not opened from a diff: they cannot be checked against it in time.
inline constexpr std::int64_t diffEditReadLimit = 2'097'152;

// The text of file bytes as the editor edits it: a UTF-8 byte-order mark dropped, every line
// ending read as "\n"; nothing for bytes with NUL or that are not UTF-8.
std::optional<std::string> decodeEditableText(std::string_view bytes);

// Starts the edit; returns before the read. `expectedText`: the text the file must hold now
// (the rendered Markdown diff passes what it rendered).
void editFromDiff(TovakModel& model, const DiffEditPoint& point, const FileDiff& diff,
                  const std::optional<std::string>& expectedText = std::nullopt);
// Back to the change the last edit started from; nothing without one.
void returnToDiff(TovakModel& model);

} // namespace tovak
