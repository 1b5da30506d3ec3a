/*
 * Turns stash counts, dates and review tallies into row texts and a progress fraction, holding no
 * state. The review functions all test for fewer than one hunk, so an empty tally is neither done
 * nor a division by zero.
 */
#include "Tovak/changes/EntryRowTexts.h"

#include "Tovak/window/WorktreeSheetState.h"

namespace tovak::entryrows {

bool stashHintApplies(std::int64_t count, std::optional<double> oldest, double now) {
    // The bounds are strict: three stashes qualify at any age, while two need an oldest one more
    // than 1,209,600 seconds before now.
    return count > 2 || (oldest && now - *oldest > staleStashSeconds);
}

std::optional<std::string> stashHint(std::int64_t count, std::optional<double> oldest, double now) {
    if (!oldest || !stashHintApplies(count, oldest, now)) return std::nullopt;
    return "· 最早 " + WorktreeSheetText::relativeDate(*oldest, now) + "，该清理了";
}

std::string reviewSummary(std::int64_t files, const ReviewTally& tally) {
    if (tally.hunks < 1) return std::to_string(files) + " 个文件有改动";
    if (tally.seen == tally.hunks)
        return std::to_string(files) + " 个文件 · " + std::to_string(tally.hunks) + " 处都看过了";
    return std::to_string(files) + " 个文件 · " + std::to_string(tally.hunks - tally.seen) + " 处没看过";
}

bool reviewDone(const ReviewTally& tally) { return tally.hunks >= 1 && tally.seen == tally.hunks; }

double reviewFraction(const ReviewTally& tally) {
    return tally.hunks < 1 ? 0.0 : double(tally.seen) / double(tally.hunks);
}

} // namespace tovak::entryrows
