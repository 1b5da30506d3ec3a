#pragma once
// Which of the stored review comments belong to the repository open now. The model keeps every
// project's comments in one list; the window's comment menu and the model's comment operations
// read the open repository's share of it through here, so both agree on what counts.
#include "Tovak/model/TovakModel.h"

#include <vector>

namespace tovak::review {

// Whether the comment was made in the open repository; false with none open.
bool ofOpenProject(const TovakModel& model, const ReviewComment& comment);
// The open repository's comments in stored order, outdated ones included; none without a
// repository.
std::vector<ReviewComment> projectReviewComments(const TovakModel& model);

} // namespace tovak::review
