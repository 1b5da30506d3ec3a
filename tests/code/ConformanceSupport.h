/*
 * Gathers differences between expected and actual items over many files and judges them together
 * at the end. A test builds one ConformanceReport, calls file() or skippedFile() as it goes,
 * passes the items of each category to compare(), and calls finish() last. Nothing fails before
 * finish(), so leaving that call out would let a test pass whatever compare() found.
 */
#pragma once
// Counting and reporting for the conformance tests that hold outlines against outside readers.
// Every difference is a line "path<TAB>category<TAB>missing|extra<TAB>item"; differences listed in
// the committed allow-list are tolerated, any other fails the test. Set TOVAK_CONFORMANCE_DUMP to a
// file name to write every current difference there (the way to renew an allow-list).
#include "TovakCore/base/Json.h"
#include "tests/code/OutlineText.h"
#include "TovakCore/base/Text.h"

#include <array>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tovak::test {

// The returned views point into text, which must outlive them. Empty lines are dropped, so
// "a\n\nb\n" gives a and b.
inline std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool readWholeFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    // When the file cannot be opened, out keeps its old content.
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

class ConformanceReport {
public:
    ConformanceReport(std::string name, const std::string& allowListPath) : name_(std::move(name)) {
        std::string text;
        // A missing allow-list is no error: the set stays empty, and each difference then counts
        // as unexpected.
        if (readWholeFile(allowListPath, text))
            for (std::string_view line : splitLines(text))
                if (!line.empty() && line[0] != '#') allowed_.insert(std::string(line));
    }

    void file() { ++files_; }
    void skippedFile(const std::string&) { ++skippedFiles_; }

    // Compares two multisets of items of one category of one file.
    void compare(const std::string& path, const std::string& category, std::vector<std::string> expected,
                 std::vector<std::string> actual) {
        // std::set_difference needs both ranges sorted, which is why the lists are taken by value.
        // It respects repeats: expected a, a against actual a leaves one a missing, so one of the
        // two counts as matched.
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        std::vector<std::string> missing, extra;
        std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
        std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        auto& c = counts_[category];
        c.expected += expected.size();
        c.matched += expected.size() - missing.size();
        for (const auto& m : missing) difference(path + "\t" + category + "\tmissing\t" + m, c);
        for (const auto& e : extra) difference(path + "\t" + category + "\textra\t" + e, c);
    }

    void finish() {
        std::ostringstream out;
        out << "[" << name_ << " conformance] files " << files_ << ", skipped " << skippedFiles_ << "\n";
        for (const auto& [category, c] : counts_)
            out << "  " << category << ": expected " << c.expected << ", matched " << c.matched << ", differences "
                << c.differences << " (allowed " << c.allowed << ")\n";
        // Allowed lines that did not turn up in this run are only reported. They do not fail the
        // test.
        size_t stale = 0;
        for (const auto& a : allowed_)
            if (!seen_.count(a)) ++stale;
        if (stale) out << "  allow-list entries no longer seen: " << stale << "\n";
        std::cout << out.str();
        ::testing::Test::RecordProperty("summary", out.str());
        if (const char* dump = std::getenv("TOVAK_CONFORMANCE_DUMP")) {
            // Opened for appending, so several reports can share one file. Lines from an earlier
            // run stay in it, so begin with a fresh file when renewing a list.
            std::ofstream f(dump, std::ios::app);
            for (const auto& d : all_) f << d << "\n";
        }
        std::string shown;
        size_t count = 0;
        // At most 60 lines are shown, but the failure message still gives the full number.
        for (const auto& u : unexpected_)
            if (count++ < 60) shown += u + "\n";
        EXPECT_TRUE(unexpected_.empty()) << unexpected_.size() << " differences outside the allow-list:\n" << shown;
    }

private:
    struct Counts {
        size_t expected = 0, matched = 0, differences = 0, allowed = 0;
    };

    void difference(const std::string& line, Counts& c) {
        ++c.differences;
        all_.push_back(line);
        // The allow-list is a set, so one entry tolerates any number of repeats of the same line,
        // and each repeat still adds to the counts.
        if (allowed_.count(line)) {
            ++c.allowed;
            seen_.insert(line);
        } else {
            unexpected_.push_back(line);
        }
    }

    std::string name_;
    std::set<std::string> allowed_, seen_;
    std::vector<std::string> unexpected_, all_;
    std::map<std::string, Counts> counts_;
    size_t files_ = 0, skippedFiles_ = 0;
};

} // namespace tovak::test
