#pragma once
// Finding a query in the text the diff views show, and the words of a changed line that its
// paired line does not have. The search walks the same plan rows, in the same unified order and
// display form as the canvas draws them, so a hit is highlighted without any conversion.
#include "Tovak/diff/DiffRow.h"
#include "Tovak/diff/DiffSearchHit.h"

#include "TovakCore/git/DiffTypes.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct DiffSearch {
    static constexpr size_t hitLimit = 10000;
    static constexpr size_t tokenLimit = 128;

    struct Result {
        std::vector<DiffSearchHit> hits;
        bool limited = false;  // more than hitLimit occurrences; hits holds the first ones
    };

    // Every occurrence of `query` in the shown lines of the diffs: literal, case-insensitive
    // (simple Unicode case folding, no diacritic folding), not overlapping. Builds each file's
    // plan afresh, so it may run on a worker thread. Throws CancelledError when stopped.
    static Result search(std::string_view query, const std::vector<std::shared_ptr<const FileDiff>>& diffs,
                         std::stop_token stop = {});

    // The search of one list of rows; false when the hit limit was exceeded.
    static bool collectHits(const std::vector<DiffRow>& rows, const std::optional<std::string>& hunkID,
                            std::string_view query, std::vector<DiffSearchHit>& hits, const std::string& fileKey,
                            std::stop_token stop = {});

    // The UTF-16 ranges of the tokens of `text` that do not occur, in order, in `partner`.
    static std::vector<Utf16Range> changedRanges(std::string_view text, std::string_view partner);

    struct Token {
        std::string_view text;
        Utf16Range range;
    };
    static std::vector<Token> tokens(std::string_view text);
};

} // namespace tovak
