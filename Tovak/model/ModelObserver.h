#pragma once
// How a view follows the model: it names the property ids it reads, and any number of changes
// of them within one turn of the event loop become one queued refresh, never a repaint per
// property. Destroying the observer (or its parent) ends it.
#include "Tovak/model/TovakModel.h"

#include <QObject>

#include <functional>
#include <initializer_list>
#include <set>

namespace tovak {

class ModelObserver final : public QObject {
    Q_OBJECT

public:
    ModelObserver(TovakModel& model, std::initializer_list<PropertyId> ids, std::function<void()> refresh,
                  QObject* parent = nullptr);
    // Adds ids read by a part of the view that appeared later.
    void watch(PropertyId id) { ids_.insert(id); }
    bool refreshQueued() const { return queued_; }

private:
    void changed(PropertyId id);

    std::set<PropertyId> ids_;
    std::function<void()> refresh_;
    bool queued_ = false;
};

} // namespace tovak
