#pragma once
// The conflict resolver page's reading of one unmerged file: what the two sides are called under
// the operation in progress, on which line each block's opening marker stands, the caption, and
// the activity texts of a resolution. The rewriting itself goes through the repository's conflict
// operations behind ConflictResolving, so the page never parses or writes a file of its own.
#include "TovakCore/git/GitRepository.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct ConflictSideNames {
    std::string ours;
    std::string theirs;
    // A rebase replays your commits onto upstream, so "ours" is what upstream already had.
    static ConflictSideNames forOperation(const std::optional<RepositoryOperation>& operation);
    friend bool operator==(const ConflictSideNames&, const ConflictSideNames&) = default;
};

// The model operations the page calls; the changes area answers them with undoable git steps.
class ConflictResolving {
public:
    virtual ~ConflictResolving() = default;
    virtual bool busy() const = 0;
    // One block (none: every block) with the choice, provided the file still parses to `expected`.
    virtual void resolveConflict(const std::string& path, std::optional<std::int64_t> block, ConflictFile::Choice choice,
                                 const ConflictFile& expected) = 0;
    // Stages the file as resolved; records no undo entry.
    virtual void markConflictResolved(const std::string& path) = 0;
    virtual void editPath(const std::string& path) = 0;
};

namespace conflictpage {

// 1-based line of each block's opening marker, in block order; "\r\n" counts as one break.
std::vector<std::int64_t> blockLines(const ConflictFile& file);
// "冲突文件" before a readable file, "N 处冲突：…" with blocks, "冲突都处理了" without.
std::string caption(const std::optional<ConflictFile>& file);
std::string resolveTitle(const std::string& path);   // "处理冲突 a.txt"
std::string markTitle(const std::string& path);      // "标记已解决 a.txt"
// After a resolution: how many blocks remain in the re-read file (none: not text any more).
std::string resolvedMessage(const std::string& path, const std::optional<ConflictFile>& reread);
std::string markedMessage(const std::string& path);
// The card's header: "第 1 处 · 第 12 行".
std::string blockHeader(const ConflictBlock& block, std::int64_t line);
std::string chooseLabel(const std::string& sideName);          // "用当前分支的"
std::string bothFirstLabel(const std::string& sideName);       // "当前分支的在前"
// The text of a side column: its own lines joined by single breaks, tabs as four blanks, lines
// cut at 4096 UTF-16 units; "（这一边是空的）" for a side without lines.
struct SideLine {
    std::string text;
    bool changed = false;  // not shared with the other side: highlighted
    std::string partner;   // the other side's line in the same row, for the word ranges
};
std::vector<SideLine> sideLines(const ConflictBlock& block, bool oursSide);
// The ancestor panel's text: none → "共同祖先中没有可显示的文本。", empty → "（这一处为空）".
std::string ancestorText(const std::optional<std::string>& text);

} // namespace conflictpage
} // namespace tovak
