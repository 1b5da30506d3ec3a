#pragma once
// Empties a layout whose rows are rebuilt from the model. The old rows leave the view at once, so
// nothing of them is drawn again, but are deleted later: the press that asked for the rebuild may
// come from one of them, and deleting it inside its own signal would pull it from under Qt.
class QLayout;

namespace tovak {

void removeLayoutRows(QLayout* layout);

} // namespace tovak
