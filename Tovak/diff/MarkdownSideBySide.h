#pragma once
// A Markdown document shown twice in the editor pane: its source in the left column, where it
// is edited, and its rendered reader in the right one, which follows the source's top line. The
// pair is two ordinary editor columns showing the same document; these operations decide when
// the pair can be made, split a column for it when there is no partner yet, and set the modes.
#include "Tovak/model/TovakModel.h"

#include <optional>
#include <string>

namespace tovak {

// Why the column cannot be shown side by side, or nothing (also when the pair exists already).
std::optional<std::string> markdownSideBySideBlocker(const TovakModel& model, const std::string& column);
void openMarkdownSideBySide(TovakModel& model, const std::string& column);

} // namespace tovak
