#pragma once
// Shows a file or folder in the desktop's file manager: the FileManager1 ShowItems call over the
// session bus when a file manager offers it, else xdg-open of the parent folder. The path is
// handed over as one argument (a file URL on the bus), never through a shell.
#include <string>

namespace tovak {

void revealInFileManager(const std::string& path);

} // namespace tovak
