#include "TovakCore/git/Stash.h"
#include "TovakCore/git/GitRepository.h"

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

// ---------------------------------------------------------------------------------------------
// The stash list and dropping one stash by id

namespace {

const char* const stashListFormat = "--format=%H%x01%ct%x01%gs";

GitOutput listStashes(const GitProcess& runner) {
    GitRunOptions allow;
    allow.allowFailure = true;
    return runner.run({"stash", "list", "-z", stashListFormat}, allow);
}

// The subject each listed stash is stored under, exactly as the list holds it.
std::string listedSubject(std::string_view listing, const std::string& id) {
    for (std::string_view record : splitView(listing, std::string_view("\0", 1))) {
        std::vector<std::string_view> fields = splitView(record, "\x01");
        if (fields.size() == 3 && trimWhitespaceAndNewlines(fields[0]) == id) return std::string(fields[2]);
    }
    return {};
}

// The id inside the last parentheses of git's "Dropped refs/stash@{n} (<id>)".
std::optional<std::string> droppedID(std::string_view report) {
    size_t close = report.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    size_t open = report.rfind('(', close);
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view id = report.substr(open + 1, close - open - 1);
    if (id.empty() || !isAsciiHex(id)) return std::nullopt;
    return std::string(id);
}

} // namespace

std::vector<StashEntry> readStashList(const GitProcess& runner) { return parseStashList(listStashes(runner).text()); }

void dropStashEntry(const std::string& id, const GitProcess& runner) {
    // Another program may push or drop between the list read and the drop, so the entry git
    // reports as dropped is checked; one dropped by mistake is stored back and the drop retried.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string listing = listStashes(runner).text();
        std::optional<StashEntry> entry;
        for (StashEntry& e : parseStashList(listing)) {
            if (e.id == id) {
                entry = std::move(e);
                break;
            }
        }
        if (!entry) return;
        GitOutput out = runner.run({"stash", "drop", "stash@{" + std::to_string(entry->index) + "}"});
        std::optional<std::string> dropped = droppedID(out.text());
        if (!dropped) {
            // An unreadable report: the list tells whether the right one went.
            for (const StashEntry& e : readStashList(runner)) {
                if (e.id == id) throw TovakError::staleSnapshot();
            }
            return;
        }
        if (*dropped == id) return;
        std::string subject = listedSubject(listing, *dropped);
        if (subject.empty()) subject = std::string(trimWhitespaceAndNewlines(runner.run({"log", "-1", "--format=%s", *dropped, "--"}).text()));
        runner.run({"stash", "store", "--message", subject, *dropped});
    }
    throw TovakError::staleSnapshot();
}

std::vector<StashEntry> GitRepository::stashes() {
    Operation op(*this);
    return readStashList(runner());
}

} // namespace tovak
