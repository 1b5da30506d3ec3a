#pragma once
// The terminal's colours from the app theme: text and background are the theme's foreground and
// editor background (the terminal sits on the editor's surface), the cursor its accent, the
// selection its text-selection colour laid over the background. Of the 16 colours programs name,
// red, green, yellow, blue, magenta and cyan are the theme's own removed, added, modified, link,
// keyword and type colours; black, white and the bright row come from a table made for a light
// or a dark background, so that "white" text stays readable on a light theme.
#include "Tovak/terminal/TerminalPalette.h"
#include "Tovak/theme/ThemeColors.h"

namespace tovak {

TerminalPalette themedTerminalPalette(const ThemeColors& colors);

} // namespace tovak
