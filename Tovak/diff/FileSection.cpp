/*
 * Answers what the view of one file's diff should show, from a shared plan and a copy of the view
 * settings. body chooses the kind of content first; the other methods then serve the parts of that
 * choice: whether a hunk is folded, whether its rows can be selected or edited, how tall they are
 * and which row to scroll to. The methods here change neither plan nor settings, so an answer
 * holds for as long as those two do.
 */
#include "Tovak/diff/FileSection.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/UnifiedRows.h"

#include "TovakCore/base/Text.h"

namespace tovak {

FileSection::FileSection(std::shared_ptr<const SideBySideDisplayBudget::Plan> plan, FileSectionSettings settings)
    : plan_(std::move(plan)), settings_(std::move(settings)) {}

// Titles from the settings win. Otherwise a staged diff compares HEAD with the index, and any
// other diff the index with the working tree.
std::string FileSection::oldCaption() const {
    if (settings_.sideTitles) return settings_.sideTitles->first;
    return plan_->diff->area() == ChangeArea::staged ? "HEAD（旧）" : "暂存区（旧）";
}

std::string FileSection::newCaption() const {
    if (settings_.sideTitles) return settings_.sideTitles->second;
    return plan_->diff->area() == ChangeArea::staged ? "暂存区（新）" : "工作区（新）";
}

// The order matters: hunks win over everything, then the text rows of an untracked file, and a
// preview is considered only when neither applies.
FileSection::Body FileSection::body(bool previewable) const {
    const FileDiff& diff = *plan_->diff;
    if (!diff.hunks().empty()) return Body::hunks;
    // Recognised by the wording of the notice, so changing that text changes which body is chosen.
    const bool binaryNotice = diff.notice() && contains(*diff.notice(), "二进制");
    if (diff.file().isUntracked() && !diff.rawPatch().empty() && !binaryNotice) return Body::untrackedRows;
    const bool preview = diff.versions() && plan_->untrackedRows.empty() && (diff.isBinary() || diff.file().isUntracked()) && previewable;
    return preview ? Body::preview : Body::fallbackText;
}

std::string FileSection::fallbackText() const {
    return plan_->fallbackText.empty() ? "没有可显示的文本差异" : plan_->fallbackText;
}

// A whitespace-only hunk stays open once the user has opened it, or while it holds the search hit
// or the revealed comment, so that a scroll target is not hidden.
bool FileSection::foldsWhitespace(const SideBySideDisplayBudget::HunkSection& section) const {
    const std::string& id = section.id();
    return settings_.foldWhitespace && section.hunk->isWhitespaceOnly() && !settings_.openedWhitespace.count(id) &&
           !(settings_.searchHit && settings_.searchHit->hunkID == id) && settings_.revealedCommentHunk != id;
}

// Counts both sides, so one replaced line is reported as 2.
std::string FileSection::foldLabel(const DiffHunk& hunk) {
    size_t changed = 0;
    for (const DiffLine& line : hunk.lines) changed += line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion;
    return "只改了空白（" + std::to_string(changed) + " 行）· 点开看";
}

bool FileSection::rowsSelectable() const { return settings_.allowsLineSelection && plan_->partialAllowed && !settings_.busy; }

// "D" in either status column marks a deleted file, which leaves nothing to edit.
bool FileSection::rowsEditable() const {
    const FileDiff& diff = *plan_->diff;
    const FileChange& f = diff.file();
    return !settings_.readOnly && !settings_.busy && !diff.isBinary() && !f.isConflict() && f.indexCode != "D" &&
           f.worktreeCode != "D";
}

std::optional<DiffEditPoint> FileSection::rowEditPoint(const SideBySideDisplayBudget::HunkSection* section,
                                                       std::int64_t lineID) const {
    if (!rowsEditable()) return std::nullopt;
    if (section) return DiffEditPoint::make(*section->hunk, {}, lineID);
    // There is no hunk to work from, so the first value comes from the line id alone: id 4 gives
    // 5.
    if (plan_->diff->file().isUntracked()) return DiffEditPoint{lineID + 1, std::nullopt, lineID};
    return std::nullopt;
}

// The NUL separators keep the parts from running together, and the row count gives the same hunk a
// new key when more of its rows are shown.
std::string FileSection::rowsKey(const FileDiff& diff, const std::optional<std::string>& hunkID, size_t rowCount) {
    std::string key = diff.fingerprint();
    key += '\0';
    key += hunkID.value_or("untracked");
    key += '\0';
    key += std::to_string(rowCount);
    return key;
}

// Must agree with rowHeight and contentHeight of DiffRowsModel: 10 rows give 232.
double FileSection::rowsHeight(const std::vector<DiffRow>& rows) const {
    return static_cast<double>(rowCount(rows, settings_.unified)) * 22 + 12;
}

std::optional<std::int64_t> FileSection::searchAnchorRow(const SideBySideDisplayBudget::HunkSection* section) const {
    if (!settings_.searchHit) return std::nullopt;
    // Without a section the id is empty, which equals the empty hunkID of a hit in untracked rows.
    // The hit's fileKey is not compared here.
    const std::optional<std::string> id = section ? std::optional<std::string>(section->id()) : std::nullopt;
    if (settings_.searchHit->hunkID != id) return std::nullopt;
    return rowIndex(*settings_.searchHit, section ? section->rows : plan_->untrackedRows, settings_.unified);
}

std::optional<std::int64_t> FileSection::returnAnchorRow(const std::vector<DiffRow>& rows) const {
    const auto& reveal = settings_.editReveal;
    // A reveal recorded for other diff content is ignored, since its line id may now mean another
    // line.
    if (!reveal || reveal->fingerprint != plan_->diff->fingerprint() || !reveal->lineID) return std::nullopt;
    return rowIndexOfLine(*reveal->lineID, rows, settings_.unified);
}

std::optional<DiffContextGap> FileSection::trailingGap() const {
    // With limited rows the last one shown need not be the end of the hunk, so no gap can be
    // measured from it. The empty checks also protect the back() calls below.
    if (plan_->rowsLimited || plan_->sections.empty() || plan_->sections.back().rows.empty()) return std::nullopt;
    return DiffContextGap::make(plan_->sections.back().rows.back().aligned(), std::nullopt);
}

} // namespace tovak
