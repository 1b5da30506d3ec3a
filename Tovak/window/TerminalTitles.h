#pragma once
// The titles of the terminal card's tabs: every title that occurs more than once gets a space and
// a running number from its second occurrence on, so tabs of the same program stay apart.
#include <string>
#include <vector>

namespace tovak {

std::vector<std::string> uniqueTerminalTitles(const std::vector<std::string>& titles);
// Whether a pane this wide has room to be split into two columns.
bool paneHasSplitRoom(double width);

} // namespace tovak
