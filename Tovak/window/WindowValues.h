#pragma once
// Values the main window's views derive from the model: the staged-file count shared by commit
// and review controls, the unpushed commits not waiting in review, the review comments of the
// open repository, and the count title of the editor card. Pure reads of model state.
#include "Tovak/model/TovakModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

// Files of the snapshot with changes in the index, each counted once; 0 without a snapshot.
std::int64_t stagedFileCount(const TovakModel& model);
// The snapshot's unpushed count (0 when absent) less the commits in review, never below 0.
std::int64_t unpushedNotInReview(const TovakModel& model);
// The review comments of the open repository in stored order; none without a repository.
std::vector<ReviewComment> projectReviewComments(const TovakModel& model);
// The editor card's count title for the current content mode, or none.
std::optional<std::string> editorCardTitle(const TovakModel& model);

} // namespace tovak
