#pragma once
// The vertical layout of a whole diff list as one column of blocks (file header, notices,
// captions, context gaps, hunk bars, row canvases, fold rows, fallback text, dividers) with
// their tops kept as prefix sums. One scroll area paints the list from it: the blocks a visible
// stretch meets are found by binary search, a block's rows by division by the row height, and
// a scroll anchor (a hunk, a row) is a y offset without measuring any text. Only an expanded
// gap or a measured block changes a height; the sums after it are updated then.
#include "Tovak/diff/DiffEditPoint.h"
#include "Tovak/diff/FileSection.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// Heights of the fixed parts, in points; the views set them from their fonts once.
struct DiffListMetrics {
    double fileHeader = 52;
    double notice = 30;
    double captions = FileSection::captionsHeight;
    double gapToggle = 24;
    double hunkBar = FileSection::hunkBarHeight;
    double foldRow = 28;
    double fallbackLine = 16;
    double fallbackPadding = 24;
    double divider = 1;
    double comment = 40;
};

// A review comment as the list shows it: the file-level list, or under the header of its hunk.
struct ListComment {
    std::string id;
    std::string body;
    std::int64_t firstLine = 1;
    std::int64_t lastLine = 1;
};

class DiffListLayout {
public:
    enum class Kind {
        commentNotice, fileHeader, diffNotice, planNotice, comment, captions, gap, hunkBar, revealedComment, rows,
        foldRow, fallbackText, preview, divider, inset, pending
    };

    struct Block {
        Kind kind;
        size_t file = 0;
        std::optional<size_t> section;  // index into the plan's sections; absent for untracked rows
        double height = 0;
        size_t item = 0;  // a comment block's index into its file's comments
    };

    struct File {
        std::shared_ptr<const SideBySideDisplayBudget::Plan> plan;
        FileSectionSettings settings;
        bool previewable = false;
        // Every comment of the file; one of them may stand under its hunk instead of in the list.
        std::vector<ListComment> comments;
        std::optional<std::pair<std::string, std::string>> revealedComment;  // comment id, hunk id
        // The file's plan is not made yet (`plan` holds its diff and no sections): below its
        // header and inset it stands as one block of this estimated height until the owner
        // lays it out with its plan.
        std::optional<double> pendingHeight;
    };

    // `commentNotice`: a comment was asked for whose change is not shown; the list opens with
    // the notice that says so.
    void build(std::vector<File> files, const DiffListMetrics& metrics, double previewHeight, bool commentNotice = false);

    const std::vector<Block>& blocks() const { return blocks_; }
    const File& file(size_t index) const { return files_[index]; }
    double top(size_t block) const { return tops_[block]; }
    double height() const { return tops_.empty() ? 0 : tops_.back(); }
    // The block that holds y (the last one for y past the end); nothing for an empty list.
    std::optional<size_t> blockAt(double y) const;
    // The blocks that meet [top, bottom).
    std::pair<size_t, size_t> blocksIn(double top, double bottom) const;
    // A measured or expanded block gets its new height; the tops after it move.
    void setHeight(size_t block, double height);

    // The rows a rows block draws.
    const std::vector<DiffRow>& rows(const Block& block) const;
    // Scroll targets: a hunk bar by its anchor (file key "#" hunk id), a file by its key, a row
    // of a rows block by index.
    std::optional<double> anchorTop(const std::string& anchor) const;
    // The block a scroll target names: a hunk's bar, a file's first block.
    std::optional<size_t> anchorBlock(const std::string& anchor) const;
    double rowTop(size_t block, std::int64_t row) const { return tops_[block] + static_cast<double>(row) * 22; }
    // The return point's row: the first rows block of its file holding the line.
    std::optional<double> returnRowTop(const DiffEditReturn& reveal) const;

private:
    void push(Kind kind, size_t file, std::optional<size_t> section, double height, size_t item = 0);

    std::vector<File> files_;
    std::vector<Block> blocks_;
    std::vector<double> tops_;  // tops_[i] = sum of heights before block i; one more entry at the end
    std::map<std::string, size_t> anchors_;
};

} // namespace tovak
