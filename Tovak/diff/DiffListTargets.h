#pragma once
// Where the diff list scrolls on request: to the hunk of a review comment (or the notice that
// its change is not shown), and back to the place left for the editor. The review comment
// itself is the review model's; the list needs only what is asked of it here.
#include "Tovak/diff/DiffEditPoint.h"

#include "TovakCore/git/DiffTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

inline constexpr const char* commentUnavailableAnchor = "review-comment-unavailable";
inline constexpr const char* commentUnavailableText = "当前差异预览里找不到这条评论对应的改动。";

struct CommentRequest {
    std::string requestID;
    std::string commentID;
    std::string path;
    ChangeArea area = ChangeArea::working;
};

// The comment as the repository's comments hold it now.
struct CurrentComment {
    bool outdated = false;
    // The id of the diff's hunk the comment points to, if any.
    std::function<std::optional<std::string>(const FileDiff&)> hunkID;
};

struct CommentTarget {
    std::string requestID;
    std::string commentID;
    std::string fileKey;
    std::optional<std::string> hunkID;  // absent: the notice is shown and scrolled to
    friend bool operator==(const CommentTarget&, const CommentTarget&) = default;
    // The scroll anchor: the hunk header, else the notice.
    std::string anchor() const;
};

// Nothing when the file is not listed, or the comment is gone or outdated. A hunk the display
// plan cut counts as not found.
std::optional<CommentTarget> resolveCommentTarget(const std::vector<std::shared_ptr<const FileDiff>>& diffs,
                                                  const CommentRequest& request,
                                                  const std::optional<CurrentComment>& current);

// The index of the listed diff the return point belongs to.
std::optional<size_t> resolveEditTarget(const std::vector<std::shared_ptr<const FileDiff>>& diffs, const DiffEditReturn& reveal);

// The anchor to put at the top first (the hunk, else the file), and whether the row itself is
// centred after that (only under the same fingerprint and with a line id).
struct EditReturnScroll {
    std::string topAnchor;
    bool centreRow = false;
};
EditReturnScroll editReturnScroll(const FileDiff& diff, const DiffEditReturn& reveal);

} // namespace tovak
