#pragma once
// Decides whether a change of a shown value animates: never the first value to appear, a value
// that follows nothing, or a change that comes with a change of scope (another repository, say);
// later changes within one scope do. Under reduce motion nothing animates, yet the record keeps
// following, so the first change after reduce motion is turned off animates. One per view.
#include <optional>

namespace tovak {

template <typename Value, typename Scope>
class MotionAfterFirst {
public:
    // Takes the value now shown; true when its change should animate.
    bool update(const std::optional<Value>& value, const Scope& scope, bool reduceMotion) {
        const bool animate = !reduceMotion && value && shownValue_ && shownScope_ && *shownScope_ == scope;
        if (shownValue_ != value || !shownScope_ || !(*shownScope_ == scope)) {
            shownValue_ = value;
            shownScope_ = scope;
        }
        return animate;
    }

private:
    std::optional<Value> shownValue_;
    std::optional<Scope> shownScope_;
};

} // namespace tovak
