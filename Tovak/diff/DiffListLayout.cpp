/*
 * Flattens the files of a diff list into one column of blocks and answers position questions from
 * it. build() walks the files in order, and push() appends each block together with the running
 * sum of heights, while anchors map file and hunk keys to block indices. Lookups by y, by anchor
 * or by return point then read those sums. setHeight() changes heights in place, so block indices
 * and anchors stay valid until the next build().
 */
#include "Tovak/diff/DiffListLayout.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/UnifiedRows.h"

#include <algorithm>

namespace tovak {

// The last entry of tops_ is the new block's own top, and its bottom is appended after it. This
// keeps tops_ one longer than blocks_ and needs the single 0 that build() seeds.
void DiffListLayout::push(Kind kind, size_t file, std::optional<size_t> section, double height, size_t item) {
    blocks_.push_back(Block{kind, file, section, height, item});
    tops_.push_back(tops_.back() + height);
}

void DiffListLayout::build(std::vector<File> files, const DiffListMetrics& m, double previewHeight, bool commentNotice) {
    files_ = std::move(files);
    blocks_.clear();
    anchors_.clear();
    tops_.assign(1, 0.0);
    if (commentNotice) {
        // Anchors are entered before the push, when blocks_.size() is the index the coming block
        // will get.
        anchors_.emplace("review-comment-unavailable", blocks_.size());
        push(Kind::commentNotice, 0, std::nullopt, m.notice);
    }
    for (size_t f = 0; f < files_.size(); ++f) {
        const File& file = files_[f];
        const SideBySideDisplayBudget::Plan& plan = *file.plan;
        const FileDiff& diff = *plan.diff;
        // With the header switched off, the key names whichever block the file pushes first. A
        // repeated key keeps its first index, because emplace does not overwrite.
        anchors_.emplace(fileKey(diff), blocks_.size());
        if (file.settings.showsHeader) push(Kind::fileHeader, f, std::nullopt, m.fileHeader);
        // A pending file must be finished before FileSection is made, since its plan has no
        // sections yet; only the diff and the settings are read up to here.
        if (file.pendingHeight) {
            if (file.settings.insetHeight > 0) push(Kind::inset, f, std::nullopt, file.settings.insetHeight);
            push(Kind::pending, f, std::nullopt, *file.pendingHeight);
            push(Kind::divider, f, std::nullopt, m.divider);
            continue;
        }
        const FileSection section(file.plan, file.settings);
        if (diff.notice()) push(Kind::diffNotice, f, std::nullopt, m.notice);
        if (plan.notice()) push(Kind::planNotice, f, std::nullopt, m.notice);
        if (file.settings.insetHeight > 0) push(Kind::inset, f, std::nullopt, file.settings.insetHeight);
        std::optional<size_t> revealed;
        for (size_t c = 0; c < file.comments.size(); ++c) {
            // The revealed comment is held back from the file-level list by index, and is pushed
            // below the bar of its hunk once that section comes up.
            if (file.revealedComment && file.revealedComment->first == file.comments[c].id) revealed = c;
            else push(Kind::comment, f, std::nullopt, m.comment, c);
        }
        const FileSection::Body body = section.body(file.previewable);
        if (body != FileSection::Body::preview) push(Kind::captions, f, std::nullopt, m.captions);
        // Context gaps need both the old and the new version of the file.
        const bool gaps = diff.versions() && diff.versions()->old && diff.versions()->new_;
        switch (body) {
        case FileSection::Body::hunks:
            for (size_t s = 0; s < plan.sections.size(); ++s) {
                const auto& hunkSection = plan.sections[s];
                // A leaving hunk keeps its blocks at no height, so the list closes over it.
                const double shown = file.settings.leavingHunks.count(hunkSection.id()) ? 0 : 1;
                if (hunkSection.leadingGap && gaps) push(Kind::gap, f, s, m.gapToggle * shown);
                anchors_.emplace(hunkAnchor(diff, hunkSection.id()), blocks_.size());
                push(Kind::hunkBar, f, s, m.hunkBar * shown);
                if (revealed && file.revealedComment->second == hunkSection.id())
                    push(Kind::revealedComment, f, s, m.comment * shown, *revealed);
                if (section.foldsWhitespace(hunkSection)) push(Kind::foldRow, f, s, m.foldRow * shown);
                else push(Kind::rows, f, s, section.rowsHeight(hunkSection.rows) * shown);
            }
            if (gaps && section.trailingGap()) push(Kind::gap, f, std::nullopt, m.gapToggle);
            break;
        case FileSection::Body::untrackedRows:
            push(Kind::rows, f, std::nullopt, section.rowsHeight(plan.untrackedRows));
            break;
        case FileSection::Body::fallbackText: {
            const std::string text = section.fallbackText();
            // Counts newlines plus one, so "a\nb" is two lines and takes 2 * 16 + 24 = 56 points
            // with the default metrics.
            const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
            push(Kind::fallbackText, f, std::nullopt, static_cast<double>(lines) * m.fallbackLine + m.fallbackPadding);
            break;
        }
        case FileSection::Body::preview:
            push(Kind::preview, f, std::nullopt, previewHeight);
            break;
        }
        push(Kind::divider, f, std::nullopt, m.divider);
    }
}

std::optional<size_t> DiffListLayout::blockAt(double y) const {
    if (blocks_.empty()) return std::nullopt;
    // The first top beyond y belongs to the next block.
    auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    // The final total is left out of the search. With heights 52 and 30 the tops are 0 and 52: y =
    // 51 gives block 0, y = 52 gives block 1, and a negative y falls back to block 0. Where blocks
    // share a top, the last one wins, so a closed block of no height is passed over.
    if (it == tops_.begin()) return 0;
    return std::min(static_cast<size_t>(it - tops_.begin()) - 1, blocks_.size() - 1);
}

std::pair<size_t, size_t> DiffListLayout::blocksIn(double top, double bottom) const {
    const auto first = blockAt(top).value_or(0);
    // Taking off 0.001 keeps a block that starts exactly at bottom out of the range, and max()
    // keeps an empty stretch from running backwards. An empty list also yields {0, 0}, so callers
    // must check blocks() before indexing.
    const auto last = blockAt(std::max(top, bottom - 0.001)).value_or(0);
    return {first, last};
}

void DiffListLayout::setHeight(size_t block, double height) {
    const double delta = height - blocks_[block].height;
    if (delta == 0) return;
    blocks_[block].height = height;
    // Shifts every later top by the difference, the end total included, so the cost grows with the
    // number of blocks below.
    for (size_t i = block + 1; i < tops_.size(); ++i) tops_[i] += delta;
}

const std::vector<DiffRow>& DiffListLayout::rows(const Block& block) const {
    const auto& plan = *files_[block.file].plan;
    // A block without a section index falls to the untracked rows, so this is meant for rows
    // blocks.
    return block.section ? plan.sections[*block.section].rows : plan.untrackedRows;
}

std::optional<double> DiffListLayout::anchorTop(const std::string& anchor) const {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return std::nullopt;
    return tops_[it->second];
}

std::optional<size_t> DiffListLayout::anchorBlock(const std::string& anchor) const {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return std::nullopt;
    return it->second;
}

// The fingerprint must match because line ids are looked up in the diff they were taken from. A
// file has one rows block per unfolded hunk, so the search goes on until one holds the line; a
// folded hunk has no rows block and yields nothing.
std::optional<double> DiffListLayout::returnRowTop(const DiffEditReturn& reveal) const {
    if (!reveal.lineID) return std::nullopt;
    const std::string key = fileKey(reveal.area, reveal.path);
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        if (block.kind != Kind::rows) continue;
        const File& file = files_[block.file];
        if (fileKey(*file.plan->diff) != key || file.plan->diff->fingerprint() != reveal.fingerprint) continue;
        if (auto row = rowIndexOfLine(*reveal.lineID, rows(block), file.settings.unified)) return rowTop(b, *row);
    }
    return std::nullopt;
}

} // namespace tovak
