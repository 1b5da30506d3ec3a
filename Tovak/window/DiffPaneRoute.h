#pragma once
// What the diff page of the editor card shows, decided from the model: the diffs of the
// selection (in the conflict resolver, the rendered Markdown diff or the side-by-side list), an
// empty area while they load, the review-done panel for a clean working tree, or the
// placeholder; and the rules its toolbar follows (Markdown and deleted files, where "在旁边编辑"
// starts editing).
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/TextDocument.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace tovak {

enum class DiffPaneShows { diffs, loading, done, placeholder };
DiffPaneShows diffPaneShows(const TovakModel& model);

enum class DiffViewKind { conflict, renderedMarkdown, list };
// The view of the diffs shown (only meaningful while there are diffs).
DiffViewKind diffViewKind(const TovakModel& model);

bool isDeletedFile(const FileChange& file);
// Rendered only while the preference is on, and not while a comment reveal waits on the same
// path in the same area (its source lines must be shown).
bool showsRenderedMarkdownDiff(const TovakModel& model, const FileDiff& diff);
// The single diff shown, or none when several files are.
const FileDiff* singleDiff(const TovakModel& model);
// Where "在旁边编辑" starts: the hunk of the first selected line, for a text file that is neither
// a conflict nor deleted; none means the file's first change.
std::optional<std::string> editBesideHunk(const TovakModel& model, const FileDiff& diff);
// The diff's selected line ids (none when absent).
std::set<std::int64_t> selectedLinesOf(const TovakModel& model, const FileDiff& diff);
// Writing the rendered/source choice: the pending reveal goes first, then the preference is set
// and saved (also when unchanged).
void setRenderedMarkdown(TovakModel& model, bool rendered);

} // namespace tovak
