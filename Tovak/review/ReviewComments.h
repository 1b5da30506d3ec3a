#pragma once
// Review comments anchored to diff lines: how a comment is made from the lines of a hunk or of a
// document, and how it is placed again after edits. A comment carries a few lines of the new
// side around it (its anchor); after an edit the anchor is looked for again, nearest to where it
// stood, so unrelated edits above move the comment with its lines, and a comment whose anchor
// occurs nowhere any more is outdated until its lines come back. Pure functions; any thread.
#include "Tovak/model/ModelTypes.h"
#include "Tovak/workspace/ReviewRecords.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak::review {

// Line id → 1-based line of the new side (a removed line: where its text stood, at least 1);
// none when the header carries no new-side start.
std::optional<std::map<std::int64_t, std::int64_t>> newLineNumbers(const std::string& header, const std::vector<DiffLine>& lines);

// A comment on the selected lines of a hunk (all of the hunk when none of them is selected);
// none for blank text, an unreadable header or a hunk without lines. `created` is seconds since
// 2001-01-01.
std::optional<ReviewComment> makeComment(const std::string& body, const DiffHunk& hunk, const FileDiff& diff,
                                         const std::set<std::int64_t>& selected, const std::string& projectPath, double created);
// A comment on lines of a document; `lines` are the file's lines now, when it could be read.
std::optional<ReviewComment> makeComment(const ReaderCommentDraft& draft, const std::string& body, const std::string& projectPath,
                                         const std::optional<std::vector<std::string>>& lines, double created);

// The hunk of `diff` that holds the comment's changed lines in order; none for a comment on
// context only, another file or area.
std::optional<std::string> commentHunkID(const ReviewComment& comment, const FileDiff& diff);
// "12" or "12-14".
std::string lineLabel(const ReviewComment& comment);
// A comment on a Markdown document rather than on a change.
bool isReaderComment(const ReviewComment& comment);

// Where the anchor stands in `lines` now: `near` when it still matches there, else the nearest
// exact match (the earlier one on a tie); none when it occurs nowhere or is empty.
std::optional<std::int64_t> anchorLine(const std::vector<std::string>& anchor, std::int64_t near,
                                       const std::vector<std::string>& lines);

// The comments with an anchor, each moved to where its anchor is now or marked outdated. `read`
// gives the lines of a file key ("working:path"); it is asked once per key.
std::vector<ReviewComment> recheckComments(const std::vector<ReviewComment>& comments,
                                           const std::function<std::optional<std::vector<std::string>>(const ReviewComment&)>& read);

} // namespace tovak::review
