#pragma once
// One tracked property of the model. A write that changes the value (or any write of a property
// whose type has no equality, or that is declared always-notify) tells the host once, after the
// property's after-set action has run; the action runs on every write, equal or not. In-place
// changes go through modify(), which always tells. Untracked state is a plain field instead.
//
// Shaped as a member object so that each property is one line in its group: `busy = true`,
// `bool b = busy`, `snapshot->root`. Only the main thread touches properties.
#include "Tovak/model/PropertyId.h"

#include <functional>
#include <utility>

namespace tovak {

class PropertyHost {
public:
    virtual ~PropertyHost() = default;
    virtual void propertyDidChange(PropertyId id) = 0;
};

enum class Notify { onChange, always };

template <class T, Notify N = Notify::onChange>
class Property {
public:
    using AfterSet = std::function<void(const T& previous)>;

    Property(PropertyHost& host, PropertyId id, T initial = T{}) : host_(host), id_(id), value_(std::move(initial)) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    PropertyId id() const { return id_; }
    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    Property& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Stores `value`; returns whether the readers were told.
    bool set(T value) {
        bool differs = true;
        if constexpr (N == Notify::onChange) differs = !(value_ == value);
        T previous(std::move(value_));
        value_ = std::move(value);
        if (afterSet_) afterSet_(previous);
        if (differs) host_.propertyDidChange(id_);
        return differs;
    }

    // Changes part of the value in place; always tells the readers, never runs the action.
    template <class F>
    void modify(F&& change) {
        std::forward<F>(change)(value_);
        host_.propertyDidChange(id_);
    }

    // The action that runs after every write; set once by the model at construction.
    void setAfterSet(AfterSet action) { afterSet_ = std::move(action); }

private:
    PropertyHost& host_;
    PropertyId id_;
    T value_;
    AfterSet afterSet_;
};

} // namespace tovak
