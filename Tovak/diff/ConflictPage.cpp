/*
 * Turns one parsed conflict file, its blocks and its path into the labels, messages and line
 * entries the conflict page shows. The functions keep no state and change nothing, so they can be
 * called in whatever order the page needs. Block line numbers come from walking the file's
 * segments, and side columns from each block's aligned rows.
 */
#include "Tovak/diff/ConflictPage.h"

#include "Tovak/diff/SideBySideDisplayBudget.h"

#include "TovakCore/base/FileIO.h"

namespace tovak {

ConflictSideNames ConflictSideNames::forOperation(const std::optional<RepositoryOperation>& operation) {
    // An empty optional never equals a value, so no operation at all gets the second pair, like
    // every operation other than a rebase.
    if (operation == RepositoryOperation::rebase) return {"上游已有的", "你的提交"};
    return {"当前分支", "合进来的"};
}

namespace conflictpage {
namespace {

// "\r\n" is one break because it ends in "\n"; a lone "\r" is none.
std::int64_t lineBreaks(const std::string& text) {
    std::int64_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

} // namespace

std::vector<std::int64_t> blockLines(const ConflictFile& file) {
    std::vector<std::int64_t> lines;
    std::int64_t before = 0;
    for (const auto& segment : file.segments()) {
        if (segment.kind == ConflictFile::Segment::Kind::conflict) lines.push_back(1 + before);
        before += lineBreaks(segment.fileText());
    }
    return lines;
}

std::string caption(const std::optional<ConflictFile>& file) {
    if (!file) return "冲突文件";
    const size_t blocks = file->blocks().size();
    if (blocks == 0) return "冲突都处理了";
    return std::to_string(blocks) + " 处冲突：每处选一边，或两边都要";
}

std::string resolveTitle(const std::string& path) { return "处理冲突 " + lastPathComponent(path); }

std::string markTitle(const std::string& path) { return "标记已解决 " + lastPathComponent(path); }

std::string resolvedMessage(const std::string& path, const std::optional<ConflictFile>& reread) {
    const std::string name = lastPathComponent(path);
    const size_t left = reread ? reread->blocks().size() : 0;
    if (left > 0) return name + " 还剩 " + std::to_string(left) + " 处冲突。";
    return name + " 的冲突都处理了，看一眼再点「标记为已解决」。";
}

std::string markedMessage(const std::string& path) { return lastPathComponent(path) + " 已暂存，git 认为它的冲突解决了。"; }

std::string blockHeader(const ConflictBlock& block, std::int64_t line) {
    return "第 " + std::to_string(block.index + 1) + " 处 · 第 " + std::to_string(line) + " 行";
}

std::string chooseLabel(const std::string& sideName) { return "用" + sideName + "的"; }

std::string bothFirstLabel(const std::string& sideName) { return sideName + "的在前"; }

std::vector<SideLine> sideLines(const ConflictBlock& block, bool oursSide) {
    std::vector<SideLine> out;
    for (const AlignedDiffRow& row : block.alignedSides()) {
        const auto& cell = oursSide ? row.old : row.new_;
        // A row without a cell here exists only on the other side. Skipping it means an index into
        // the result is not a row index, which is why each entry carries its partner along.
        if (!cell) continue;
        const auto& other = oursSide ? row.new_ : row.old;
        SideLine line;
        line.text = SideBySideDisplayBudget::shownText(cell->line.text);
        // Keeps the shown text from ever being empty; partner gets no such filler.
        if (line.text.empty()) line.text = " ";
        line.changed = cell->line.kind != DiffLineKind::context;
        if (line.changed && other) line.partner = SideBySideDisplayBudget::shownText(other->line.text);
        out.push_back(std::move(line));
    }
    return out;
}

std::string ancestorText(const std::optional<std::string>& text) {
    if (!text) return "共同祖先中没有可显示的文本。";
    if (text->empty()) return "（这一处为空）";
    return *text;
}

} // namespace conflictpage
} // namespace tovak
