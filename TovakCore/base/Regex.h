#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A compiled PCRE2 pattern, always in UTF mode with Unicode properties (UCP), so \w, \d and \b
// follow Unicode as the platform's regular expressions do. Subjects with invalid UTF-8 are
// matched (invalid bytes never match) instead of failing. Safe to share between threads.
class Regex {
public:
    enum Option : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        multiline = 1u << 1,     // ^ and $ at line breaks
        dotAll = 1u << 2,        // . matches line breaks
        extended = 1u << 3,      // whitespace and # comments in the pattern are ignored
    };

    struct Match {
        // Byte offset and length of each group; offset npos for a group that took no part.
        std::vector<std::pair<size_t, size_t>> groups;
        size_t start() const { return groups[0].first; }
        size_t end() const { return groups[0].first + groups[0].second; }
        bool has(size_t group) const { return group < groups.size() && groups[group].first != std::string_view::npos; }
        std::string_view group(size_t group, std::string_view subject) const {
            if (!has(group)) return {};
            return subject.substr(groups[group].first, groups[group].second);
        }
    };

    explicit Regex(std::string_view pattern, unsigned options = none); // throws RegexError
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // First match at or after byte `start`. Throws RegexError when the engine gives up (match or
    // depth limit), so callers that must not fail open can tell "no match" from "unknown".
    std::optional<Match> search(std::string_view subject, size_t start = 0) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }
    // Whether the whole subject matches.
    bool fullMatch(std::string_view subject) const;
    std::vector<Match> findAll(std::string_view subject) const;
    // Replaces every match; "$1".."$9" and "${name}" in `replacement` insert groups.
    std::string replaceAll(std::string_view subject, std::string_view replacement) const;

    size_t groupCount() const;
    // Number of the named group, or -1.
    int groupNumber(std::string_view name) const;

    // Escapes every character that has a meaning in a pattern.
    static std::string escape(std::string_view literal);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tovak
