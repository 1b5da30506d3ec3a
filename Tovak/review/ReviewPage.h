#pragma once
// What the review page reads of the model: its page data (narrowed to the paths of the agent
// turn the filter names), the page's review progress cached against the ledger revision, and the
// tally of all current changes.
#include "Tovak/model/AllChangesPageData.h"
#include "Tovak/model/TovakModel.h"

#include <memory>

namespace tovak::review {

std::shared_ptr<AllChangesPageData> reviewPage(TovakModel& model);
const AllChangesPageData::Progress& pageProgress(TovakModel& model, AllChangesPageData& page);
// Builds the index behind the page's progress ahead of the first seen mark, at a quiet moment
// (once the page's keys are in), so that mark recounts only the files it touches. Nothing
// when the index is there already.
void preparePageProgress(TovakModel& model, AllChangesPageData& page);
ReviewTally reviewTally(TovakModel& model);

} // namespace tovak::review
