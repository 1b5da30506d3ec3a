#pragma once
// A result that arrives later on the main thread: the one way the model writes multi-step flows.
// Each asynchronous step returns a Deferred; the flow chains the next step with then(), whose
// callback runs on the main thread once the value (or the failure) is there — at once when it
// already is. Resolved only on the main thread, so its state needs no lock.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tovak {

struct Done {};  // the value of a step that yields nothing

template <class T>
class Outcome {
public:
    explicit Outcome(T value) : value_(std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
    bool ok() const { return !error_; }
    std::exception_ptr error() const { return error_; }
    // The value, or the failure rethrown.
    const T& get() const {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <class T>
class Deferred {
public:
    Deferred() : state_(std::make_shared<State>()) {}

    static Deferred resolved(T value) {
        Deferred d;
        d.resolve(std::move(value));
        return d;
    }
    static Deferred failed(std::exception_ptr error) {
        Deferred d;
        d.reject(std::move(error));
        return d;
    }

    bool ready() const { return state_->outcome.has_value(); }
    void resolve(T value) { settle(Outcome<T>(std::move(value))); }
    void reject(std::exception_ptr error) { settle(Outcome<T>(std::move(error))); }

    // Runs `next` with the outcome; callbacks run in the order they were added.
    void then(std::function<void(const Outcome<T>&)> next) const {
        if (state_->outcome) next(*state_->outcome);
        else state_->waiters.push_back(std::move(next));
    }

private:
    struct State {
        std::optional<Outcome<T>> outcome;
        std::vector<std::function<void(const Outcome<T>&)>> waiters;
    };
    void settle(Outcome<T> outcome) {
        if (state_->outcome) return;
        state_->outcome = std::move(outcome);
        auto waiters = std::move(state_->waiters);
        for (auto& w : waiters) w(*state_->outcome);
    }
    std::shared_ptr<State> state_;
};

// Waits for every step of a list, then resolves (failures of the steps are not passed on).
inline Deferred<Done> whenAll(const std::vector<Deferred<Done>>& steps) {
    Deferred<Done> all;
    auto left = std::make_shared<size_t>(steps.size());
    if (steps.empty()) all.resolve(Done{});
    for (const auto& s : steps)
        s.then([all, left](const Outcome<Done>&) mutable {
            if (--*left == 0) all.resolve(Done{});
        });
    return all;
}

} // namespace tovak
