/*
 * Filters the stored review comments by comparing each one's projectPath with the open
 * repository's URL as exact text, without resolving either path.
 */
#include "Tovak/review/ProjectComments.h"

namespace tovak::review {

bool ofOpenProject(const TovakModel& model, const ReviewComment& comment) {
    const OptionalText& url = model.project.repositoryURL;
    return url && comment.projectPath == *url;
}

std::vector<ReviewComment> projectReviewComments(const TovakModel& model) {
    std::vector<ReviewComment> out;
    for (const ReviewComment& c : model.review.reviewComments.get())
        if (ofOpenProject(model, c)) out.push_back(c);
    return out;
}

} // namespace tovak::review
