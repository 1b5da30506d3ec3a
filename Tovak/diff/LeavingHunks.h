#pragma once
// The short life of a hunk whose whole stage or unstage was just pressed: it is drawn leaving,
// the action reaches the owner 0.3 seconds later (when the theme animates it), and all leaving
// marks of the file go away together 2 seconds after the last one was added, or at once when
// the diff's content changes. Timing comes from the app's clock, so tests run it without waiting.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/model/Clock.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class LeavingHunks {
public:
    static constexpr Clock::Duration applyDelay{300};
    static constexpr Clock::Duration clearDelay{2000};

    LeavingHunks(Clock& clock, std::string fingerprint);
    // Delivers every whole-hunk action still waiting: a pressed button is never lost.
    ~LeavingHunks();
    LeavingHunks(const LeavingHunks&) = delete;
    LeavingHunks& operator=(const LeavingHunks&) = delete;

    // The whole-hunk button. `animated`: the theme plays the leaving animation and motion is
    // not reduced; otherwise the action runs at once.
    void stageHunk(const DiffHunk& hunk, std::shared_ptr<const FileDiff> diff, DiffActions& actions, bool animated);
    // A diff read again: a new fingerprint empties the set at once.
    void diffChanged(const std::string& fingerprint);

    const std::set<std::string>& leaving() const { return leaving_; }
    // Told after the set changed (a hunk began leaving, or the marks went away).
    std::function<void()> onChange;
    bool isLeaving(const std::string& hunkID) const { return leaving_.count(hunkID) > 0; }

private:
    struct Pending {
        DiffHunk hunk;
        std::shared_ptr<const FileDiff> diff;
        DiffActions* actions = nullptr;
        ScheduledCall call;
    };
    void restartClear();

    Clock& clock_;
    std::string fingerprint_;
    std::set<std::string> leaving_;
    std::vector<std::shared_ptr<Pending>> pending_;
    ScheduledCall clear_;
};

} // namespace tovak
