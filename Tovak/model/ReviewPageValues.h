#pragma once
// Small requests and records of the review pages the model holds: the tally of a review, a place
// to return to after editing a diff line, a jump to a file of the review page, and the last
// accept that can be undone. The review areas make them; the model stores and resets them.
#include "Tovak/model/ModelValues.h"

#include "TovakCore/git/RepositoryTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovak {

// Reviewable items (hunks with changed lines, plus files without hunks) and how many are seen.
struct ReviewTally {
    std::int64_t hunks = 0;
    std::int64_t seen = 0;
    friend bool operator==(const ReviewTally&, const ReviewTally&) = default;
};

// Where to come back to after a diff line was opened in the editor.
struct DiffEditReturn {
    std::string path;
    ChangeArea area = ChangeArea::working;
    TovakContent content = TovakContent::diff;
    std::string fingerprint;
    std::optional<std::string> hunkID;
    std::optional<std::string> hunkHeader;
    std::int64_t line = 1;  // 1-based
    std::optional<std::int64_t> lineID;
    std::string id;  // a fresh UUID per request
    friend bool operator==(const DiffEditReturn&, const DiffEditReturn&) = default;
};

// Scroll the review page to a file ("staged:path" or "working:path"), and to a hunk and line.
struct ReviewFileJump {
    std::string key;
    std::optional<std::string> hunkID;
    std::optional<std::int64_t> lineID;
    std::string id;  // a fresh UUID per request, so a repeat is a new request
    friend bool operator==(const ReviewFileJump&, const ReviewFileJump&) = default;
};

// The last accept of the review page, which it offers to undo.
struct RecentAccept {
    std::string id;  // fresh for every accept
    std::string path;
    std::string scope;
    friend bool operator==(const RecentAccept&, const RecentAccept&) = default;
};

// A discard waiting for the user's confirmation, shown by the main window as an alert. The
// confirm action carries everything the discard needs and re-checks the model when it runs.
struct DiscardPrompt {
    std::string id;  // fresh per prompt: two prompts with the same texts still differ
    std::string title;
    std::string message;
    std::string action;
    std::function<void()> confirm;
    friend bool operator==(const DiscardPrompt& a, const DiscardPrompt& b) { return a.id == b.id; }
};

} // namespace tovak
