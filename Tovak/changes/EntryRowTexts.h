#pragma once
// What the two entry rows of the changes card say: the stash row's clean-up hint (many stashes,
// or an old one) and the review row's summary of files and unseen hunks. Plain functions of the
// values the rows read, so the wording and the thresholds are checked without a window.
#include "Tovak/model/ReviewPageValues.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovak::entryrows {

// A stash older than this (seconds) asks for a clean-up even when there are few.
inline constexpr double staleStashSeconds = 1'209'600;

// Whether the clean-up hint applies; it shows only once the oldest date is known.
bool stashHintApplies(std::int64_t count, std::optional<double> oldest, double now);
// "· 最早 3 周前，该清理了", or none while the hint does not apply or the date is unknown.
std::optional<std::string> stashHint(std::int64_t count, std::optional<double> oldest, double now);

// The review row's detail without a banner: "5 个文件 · 8 处没看过" and its two other forms.
std::string reviewSummary(std::int64_t files, const ReviewTally& tally);
// All hunks seen (and at least one).
bool reviewDone(const ReviewTally& tally);
// seen / hunks, 0 without hunks.
double reviewFraction(const ReviewTally& tally);

} // namespace tovak::entryrows
