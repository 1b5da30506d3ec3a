#pragma once
// The logic of one file's section in a diff view: its captions, what its body shows, when a
// hunk is folded into one row for a white-space-only change, what the rows of each hunk get
// (key, selection, edit action), where the search and return anchors stand (row index × 22),
// and the heights a list lays the section out by without measuring text.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/diff/DiffEditPoint.h"
#include "Tovak/diff/DiffSearchHit.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovak {

struct FileSectionSettings {
    bool showsHeader = false;
    bool allowsLineSelection = false;
    bool readOnly = false;
    bool busy = false;
    bool unified = false;
    bool foldWhitespace = false;
    std::optional<std::pair<std::string, std::string>> sideTitles;
    std::optional<std::string> revealedCommentHunk;
    std::optional<DiffSearchHit> searchHit;
    std::optional<DiffEditReturn> editReveal;
    std::set<std::string> openedWhitespace;
    // Hunks whose whole stage or unstage was just pressed: drawn collapsed until cleared.
    std::set<std::string> leavingHunks;
    // Room the list's owner fills with a view of its own above the file's hunks (none: 0).
    double insetHeight = 0;
};

class FileSection {
public:
    static constexpr double hunkBarHeight = 34;
    static constexpr double captionsHeight = 28;

    enum class Body { hunks, untrackedRows, fallbackText, preview };

    FileSection(std::shared_ptr<const SideBySideDisplayBudget::Plan> plan, FileSectionSettings settings);

    const SideBySideDisplayBudget::Plan& plan() const { return *plan_; }
    std::string oldCaption() const;
    std::string newCaption() const;
    // `previewable`: the file's path names an image or document kind.
    Body body(bool previewable) const;
    std::string fallbackText() const;

    bool foldsWhitespace(const SideBySideDisplayBudget::HunkSection& section) const;
    static std::string foldLabel(const DiffHunk& hunk);
    bool rowsSelectable() const;
    bool rowsEditable() const;
    // The edit point of a row's line; nothing when the line gives none.
    std::optional<DiffEditPoint> rowEditPoint(const SideBySideDisplayBudget::HunkSection* section, std::int64_t lineID) const;
    static std::string rowsKey(const FileDiff& diff, const std::optional<std::string>& hunkID, size_t rowCount);
    // The rows height a host gives one hunk's canvas.
    double rowsHeight(const std::vector<DiffRow>& rows) const;
    std::optional<std::int64_t> searchAnchorRow(const SideBySideDisplayBudget::HunkSection* section) const;
    std::optional<std::int64_t> returnAnchorRow(const std::vector<DiffRow>& rows) const;
    // The gap after the last shown row, when the plan was not cut and the last section has rows.
    std::optional<DiffContextGap> trailingGap() const;

private:
    std::shared_ptr<const SideBySideDisplayBudget::Plan> plan_;
    FileSectionSettings settings_;
};

} // namespace tovak
