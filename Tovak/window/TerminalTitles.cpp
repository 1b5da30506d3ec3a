/*
 * Lets a pane split from a width of 480, giving columns of at least 240.
 */
#include "Tovak/window/TerminalTitles.h"

#include <map>

namespace tovak {

bool paneHasSplitRoom(double width) { return width * 0.5 >= 240; }

} // namespace tovak
