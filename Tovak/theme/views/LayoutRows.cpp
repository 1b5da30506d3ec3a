/*
 * Empties a layout from the front, detaching each widget before freeing its item.
 */
#include "Tovak/theme/views/LayoutRows.h"

#include <QLayout>
#include <QWidget>

namespace tovak {

void removeLayoutRows(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // `takeAt` passes ownership to the caller; deleting a widget's item leaves the widget
        // itself alive.
        delete item;
    }
}

} // namespace tovak
