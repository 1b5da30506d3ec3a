#pragma once
// The terminal card's tab titles (the terminal area's rule: repeated titles get a running number)
// and whether a pane has room to be split.
#include "Tovak/terminal/AllTerminals.h"

namespace tovak {

// Whether a pane this wide has room to be split into two columns.
bool paneHasSplitRoom(double width);

} // namespace tovak
