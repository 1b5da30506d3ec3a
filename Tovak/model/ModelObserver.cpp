/*
 * Turns watched property changes into one queued callback, with `queued_` holding back further
 * changes until it runs.
 */
#include "Tovak/model/ModelObserver.h"

#include <QMetaObject>

namespace tovak {

ModelObserver::ModelObserver(TovakModel& model, std::initializer_list<PropertyId> ids, std::function<void()> refresh,
                             QObject* parent)
    : QObject(parent), ids_(ids), refresh_(std::move(refresh)) {
    connect(&model, &TovakModel::propertyChanged, this, &ModelObserver::changed);
}

void ModelObserver::changed(PropertyId id) {
    if (queued_ || !ids_.count(id)) return;
    queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the callback, so a watched change made inside `refresh_` queues
            // another run instead of being lost.
            queued_ = false;
            refresh_();
        },
        Qt::QueuedConnection);
}

} // namespace tovak
