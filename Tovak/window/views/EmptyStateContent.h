#pragma once
// The three stacked elements of an empty-state placeholder: the symbol (26 pt, light), the title
// (13 pt, medium) and the detail (10 pt, centred, wrapping to show every line; an empty detail
// still takes its line so the spacing below the title stays). The shared empty-state view places
// them in its centred column (spacing 10, secondary colour, 24 pt padding); this adds them to it.
#include <QString>

class QBoxLayout;

namespace tovak {

void addEmptyStateContent(QBoxLayout* column, const QString& symbol, const QString& title, const QString& detail);

} // namespace tovak
