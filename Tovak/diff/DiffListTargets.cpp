/*
 * Translates a comment request or a return from the editor into anchors of the diff list. The
 * strings built here must equal the keys DiffListLayout::build() enters, or the scroll finds no
 * block.
 */
#include "Tovak/diff/DiffListTargets.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"

namespace tovak {

std::string CommentTarget::anchor() const { return hunkID ? fileKey + "#" + *hunkID : commentUnavailableAnchor; }

std::optional<CommentTarget> resolveCommentTarget(const std::vector<std::shared_ptr<const FileDiff>>& diffs,
                                                  const CommentRequest& request,
                                                  const std::optional<CurrentComment>& current) {
    std::shared_ptr<const FileDiff> diff;
    for (const auto& d : diffs) {
        // The area is compared too, since one path can be listed once per area.
        if (d->file().path == request.path && d->area() == request.area) {
            diff = d;
            break;
        }
    }
    if (!diff || !current || current->outdated) return std::nullopt;
    CommentTarget target{request.requestID, request.commentID, fileKey(*diff), std::nullopt};
    if (current->hunkID) {
        // The callback may be empty or find no hunk; the target then keeps no hunk id and anchor()
        // leads to the notice.
        if (auto id = current->hunkID(*diff); id && SideBySideDisplayBudget::cachedPlan(diff)->section(*id)) target.hunkID = id;
    }
    return target;
}

std::optional<size_t> resolveEditTarget(const std::vector<std::shared_ptr<const FileDiff>>& diffs, const DiffEditReturn& reveal) {
    const std::string key = fileKey(reveal.area, reveal.path);
    for (size_t i = 0; i < diffs.size(); ++i) {
        if (fileKey(*diffs[i]) == key) return i;
    }
    return std::nullopt;
}

EditReturnScroll editReturnScroll(const FileDiff& diff, const DiffEditReturn& reveal) {
    EditReturnScroll scroll;
    const std::string key = fileKey(reveal.area, reveal.path);
    const DiffHunk* hunk = revealedHunk(reveal, diff);
    // Without a matching hunk the file key alone is used, which scrolls to the file's first block.
    scroll.topAnchor = hunk ? key + "#" + hunk->id : key;
    // These are the same two conditions DiffListLayout::returnRowTop() sets before it looks for a
    // row.
    scroll.centreRow = diff.fingerprint() == reveal.fingerprint && reveal.lineID.has_value();
    return scroll;
}

} // namespace tovak
