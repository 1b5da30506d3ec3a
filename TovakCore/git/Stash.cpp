#include "TovakCore/git/Stash.h"

#include "TovakCore/base/Text.h"

#include <cmath>

namespace tovak {

std::vector<StashEntry> parseStashList(std::string_view text) {
    std::vector<StashEntry> out;
    std::int64_t index = 0;
    for (std::string_view record : splitView(text, std::string_view("\0", 1))) {
        if (record.empty()) continue;
        std::int64_t position = index++;
        std::vector<std::string_view> fields = splitView(record, "\x01");
        if (fields.size() != 3) continue;
        StashEntry e;
        e.id = std::string(trimWhitespaceAndNewlines(fields[0]));
        e.index = position;
        // The whole field must be a number: a leading blank or trailing junk means 1970.
        std::string_view time = fields[1];
        if (!time.empty() && time.front() != ' ' && time.front() != '\t') {
            double d = parseDouble(time).value_or(0);
            e.date = std::isfinite(d) ? d : 0;
        }
        std::string_view subject = fields[2];
        std::string_view rest;
        bool prefixed = false;
        if (startsWith(subject, "WIP on ")) { rest = subject.substr(7); prefixed = true; }
        else if (startsWith(subject, "On ")) { rest = subject.substr(3); prefixed = true; }
        size_t colon = prefixed ? rest.find(':') : std::string_view::npos;
        if (colon != std::string_view::npos) {
            e.branch = std::string(rest.substr(0, colon));
            e.message = std::string(trimWhitespace(rest.substr(colon + 1)));
        } else {
            e.message = std::string(subject);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::string stashStoreMessage(const StashEntry& e) {
    if (e.branch.empty()) return e.message;
    return "On " + e.branch + ": " + e.message;
}

} // namespace tovak
