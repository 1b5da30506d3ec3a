#pragma once
// Values the main window's views derive from the model: the staged-file count shared by commit
// and review controls and the count title of the editor card. Pure reads of model state.
#include "Tovak/model/TovakModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovak {

// Files of the snapshot with changes in the index, each counted once; 0 without a snapshot.
std::int64_t stagedFileCount(const TovakModel& model);
// The editor card's count title for the current content mode, or none.
std::optional<std::string> editorCardTitle(const TovakModel& model);

} // namespace tovak
