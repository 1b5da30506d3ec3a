#pragma once
// The quit's question about unsaved edits, asked modally over the window so that the quit can
// go on or stop at once: its three answers in the order the user reads them, the first the
// default and Esc the same as cancelling (closing the question keeps the edits too).
#include "Tovak/shell/QuitFlow.h"

#include <string>

class QWidget;

namespace tovak {

QuitHost::UnsavedAnswer askAboutUnsavedChanges(QWidget* parent, const std::string& message,
                                               const std::string& informativeText);

} // namespace tovak
