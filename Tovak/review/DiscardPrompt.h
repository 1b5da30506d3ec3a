#pragma once
// The texts of the confirmation that every discard asks first, and the reasons a discard is not
// offered at all. Discarding destroys edits, so nothing is discarded on the first click; the
// confirmed discard itself is review::discardFiles or review::rejectChange (ReviewFlow.h).
// The model holds the prompt with its confirm action; this is the part that depends on nothing else.
#include "TovakCore/git/DiffTypes.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

struct DiscardPromptText {
    std::string title;    // a question ending in "？"
    std::string message;  // which files, what happens, how to undo
    std::string action;   // the destructive button
    friend bool operator==(const DiscardPromptText&, const DiscardPromptText&) = default;
};

// Why these files cannot be discarded now, or nothing. `unsavedDocuments` are the paths of open
// editor documents whose text differs from what was last loaded or saved (empty without an editor).
std::optional<std::string> discardBlocker(const std::vector<FileChange>& files, const std::set<std::string>& unsavedDocuments);

// A file that is deleted rather than restored by a discard: untracked or added with intent to add.
bool isNewFile(const FileChange& file);
// "删除新文件" when every file is new, otherwise "丢弃改动".
std::string discardVerb(const std::vector<FileChange>& files);
// The single file's path, or "<n> 个文件".
std::string discardName(const std::vector<FileChange>& files);

DiscardPromptText discardFilesPrompt(const std::vector<FileChange>& files);
// For a diff with partial support; others fall back to discardFilesPrompt of their file.
DiscardPromptText discardHunkPrompt(const FileDiff& diff, const std::optional<std::set<std::int64_t>>& lines);

} // namespace tovak
