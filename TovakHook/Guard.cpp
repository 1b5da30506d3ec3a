#include "TovakHook/Guard.h"

#include "TovakCore/base/Utf8.h"

#include <unicode/uchar.h>

#include <functional>
#include <vector>

namespace tovak::hook {

namespace {

// The character classes of the patterns as PCRE2 reads them in UTF mode with Unicode properties:
// \s is a separator (Z) or one of PCRE2's horizontal and vertical spaces; \w is a letter, a number
// or the underscore.
bool isSpace(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        break;
    }
    if (c < 0x80) return false;
    if (c >= 0x2000 && c <= 0x200A) return true;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWord(char32_t c) {
    if (c < 0x80) return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSeparator(char32_t c) { return c == ';' || c == '&' || c == '|'; }

// The command as code points with the per-position facts every row reads, each computed once
// from the end, so that no row ever scans the same stretch twice.
class Scan {
public:
    explicit Scan(std::string_view command) {
        size_t pos = 0;
        while (pos < command.size()) text_.push_back(nextCodePoint(command, pos));
        n_ = text_.size();
        space_.assign(n_ + 1, 0);
        word_.assign(n_ + 1, 0);
        for (size_t i = 0; i < n_; ++i) {
            space_[i] = isSpace(text_[i]);
            word_[i] = isWord(text_[i]);
        }
        spaceEnd_.assign(n_ + 1, n_);
        wordEnd_.assign(n_ + 1, n_);
        for (size_t i = n_; i-- > 0;) {
            spaceEnd_[i] = space_[i] ? spaceEnd_[i + 1] : i;
            wordEnd_[i] = space_[i] ? i : wordEnd_[i + 1];
        }
    }

    size_t size() const { return n_; }
    char32_t at(size_t i) const { return i < n_ ? text_[i] : 0; }
    bool space(size_t i) const { return i < n_ && space_[i]; }
    bool word(size_t i) const { return i < n_ && word_[i]; }
    // First position at or after i that is not white space.
    size_t afterSpaces(size_t i) const { return i < n_ ? spaceEnd_[i] : n_; }
    // First position at or after i that is white space (or the end).
    size_t afterNonSpaces(size_t i) const { return i < n_ ? wordEnd_[i] : n_; }

    bool literal(size_t i, std::string_view word) const {
        if (i + word.size() > n_) return false;
        for (size_t k = 0; k < word.size(); ++k) {
            if (text_[i + k] != static_cast<char32_t>(word[k])) return false;
        }
        return true;
    }

    // Where each git subcommand could begin: after `\bgit\s+`, and after `\bgit\s+-C\s+\S+\s+`.
    const std::vector<size_t>& subcommandStarts() {
        if (startsReady_) return starts_;
        startsReady_ = true;
        for (size_t p = 0; p + 3 < n_; ++p) {
            if (!literal(p, "git") || (p > 0 && word_[p - 1]) || !space_[p + 3]) continue;
            size_t q = afterSpaces(p + 3);
            starts_.push_back(q);
            if (literal(q, "-C") && space(q + 2)) {
                size_t a = afterSpaces(q + 2);
                if (a < n_) {
                    size_t b = afterNonSpaces(a);
                    if (space(b)) starts_.push_back(afterSpaces(b));
                }
            }
        }
        return starts_;
    }

    // nextSep()[i]: the first ";", "&" or "|" at or after i (n when none). The span that
    // `[^;&|]*` may cover from i ends there.
    const std::vector<size_t>& nextSeparator() {
        if (nextSeparator_.empty()) {
            nextSeparator_.assign(n_ + 1, n_);
            for (size_t i = n_; i-- > 0;) nextSeparator_[i] = isSeparator(text_[i]) ? i : nextSeparator_[i + 1];
        }
        return nextSeparator_;
    }

    // The first position at or after i where `found(i)` holds, for every i.
    template <class F>
    std::vector<size_t> nextWhere(F&& found) const {
        std::vector<size_t> next(n_ + 1, n_);
        for (size_t i = n_; i-- > 0;) next[i] = found(i) ? i : next[i + 1];
        return next;
    }

    // `(?:\s|$|;|&)` at i.
    bool terminator(size_t i) const {
        if (i >= n_) return true;
        char32_t c = text_[i];
        return space_[i] || c == ';' || c == '&';
    }

private:
    std::vector<char32_t> text_;
    size_t n_ = 0;
    std::vector<unsigned char> space_;
    std::vector<unsigned char> word_;
    std::vector<size_t> spaceEnd_;
    std::vector<size_t> wordEnd_;
    std::vector<size_t> starts_;
    bool startsReady_ = false;
    std::vector<size_t> nextSeparator_;
};

// `SUB\s+[^;&|]*TAIL` at c, where next[i] is the first place at or after i where TAIL matches.
bool subcommandThenTail(Scan& scan, size_t c, std::string_view sub, const std::vector<size_t>& next) {
    if (!scan.literal(c, sub)) return false;
    size_t e = c + sub.size();
    if (!scan.space(e)) return false;
    const auto& sep = scan.nextSeparator();
    return next[e + 1] < sep[e + 1];
}

bool anyStart(Scan& scan, const std::function<bool(size_t)>& matches) {
    for (size_t c : scan.subcommandStarts()) {
        if (matches(c)) return true;
    }
    return false;
}

} // namespace

const std::array<GuardRow, 6>& guardRows() {
    static const std::array<GuardRow, 6> rows = {{
        {R"(\bgit\s+(?:-C\s+\S+\s+)?push\b)", "git push"},
        {R"(\bgit\s+(?:-C\s+\S+\s+)?reset\s+[^;&|]*--hard)", "git reset --hard"},
        {R"(\bgit\s+(?:-C\s+\S+\s+)?clean\s+[^;&|]*-[a-zA-Z]*f)", "git clean -f"},
        {R"(\bgit\s+(?:-C\s+\S+\s+)?branch\s+[^;&|]*-D\b)", "git branch -D"},
        {R"(\bgit\s+(?:-C\s+\S+\s+)?checkout\s+(?:--\s+)?\.(?:\s|$|;|&))", "git checkout ."},
        {R"(\bgit\s+(?:-C\s+\S+\s+)?restore\s+(?:--\S+\s+)*\.(?:\s|$|;|&))", "git restore ."},
    }};
    return rows;
}

std::optional<std::string_view> guardLabel(std::string_view command) {
    // Every row begins with the word git: most commands are done here.
    if (command.find("git") == std::string_view::npos) return std::nullopt;
    Scan scan(command);
    if (scan.subcommandStarts().empty()) return std::nullopt;
    const auto& rows = guardRows();
    const size_t n = scan.size();

    if (anyStart(scan, [&](size_t c) { return scan.literal(c, "push") && !scan.word(c + 4); })) return rows[0].label;

    auto hard = scan.nextWhere([&](size_t i) { return scan.literal(i, "--hard"); });
    if (anyStart(scan, [&](size_t c) { return subcommandThenTail(scan, c, "reset", hard); })) return rows[1].label;

    // `-[a-zA-Z]*f`: a dash followed by a run of ASCII letters that holds an f.
    std::vector<unsigned char> runHoldsF(n + 1, 0);
    for (size_t i = n; i-- > 0;) {
        char32_t ch = scan.at(i);
        runHoldsF[i] = ch == 'f' || (isAsciiLetter(ch) && runHoldsF[i + 1]);
    }
    auto force = scan.nextWhere([&](size_t i) { return scan.at(i) == '-' && runHoldsF[i + 1]; });
    if (anyStart(scan, [&](size_t c) { return subcommandThenTail(scan, c, "clean", force); })) return rows[2].label;

    auto deleteBranch = scan.nextWhere([&](size_t i) { return scan.literal(i, "-D") && !scan.word(i + 2); });
    if (anyStart(scan, [&](size_t c) { return subcommandThenTail(scan, c, "branch", deleteBranch); })) return rows[3].label;

    auto checkoutDot = [&](size_t c) {
        if (!scan.literal(c, "checkout") || !scan.space(c + 8)) return false;
        size_t r = scan.afterSpaces(c + 8);
        if (scan.at(r) == '.' && r < n && scan.terminator(r + 1)) return true;
        if (!scan.literal(r, "--") || !scan.space(r + 2)) return false;
        size_t r2 = scan.afterSpaces(r + 2);
        return r2 < n && scan.at(r2) == '.' && scan.terminator(r2 + 1);
    };
    if (anyStart(scan, checkoutDot)) return rows[4].label;

    // `(?:--\S+\s+)*\.(?:\s|$|;|&)` from each position, worked out from the end.
    std::vector<unsigned char> optionsThenDot(n + 1, 0);
    for (size_t r = n; r-- > 0;) {
        if (scan.at(r) == '.' && scan.terminator(r + 1)) {
            optionsThenDot[r] = true;
        } else if (scan.literal(r, "--") && r + 2 < n && !scan.space(r + 2)) {
            size_t t = scan.afterNonSpaces(r + 2);
            optionsThenDot[r] = scan.space(t) && optionsThenDot[scan.afterSpaces(t)];
        }
    }
    auto restoreDot = [&](size_t c) {
        return scan.literal(c, "restore") && scan.space(c + 7) && optionsThenDot[scan.afterSpaces(c + 7)];
    };
    if (anyStart(scan, restoreDot)) return rows[5].label;
    return std::nullopt;
}

std::optional<std::string_view> possibleLabel(std::string_view command) {
    static constexpr std::string_view words[] = {"push", "reset", "clean", "branch", "checkout", "restore"};
    if (command.find("git") == std::string_view::npos) return std::nullopt;
    for (size_t row = 0; row < std::size(words); ++row) {
        if (command.find(words[row]) != std::string_view::npos) return guardRows()[row].label;
    }
    return std::nullopt;
}

std::string refusalText(std::string_view label) {
    return "已拦截：" + std::string(label) + " 需要用户在 Tovak或终端里亲自执行（Tovak guardrails）。\n";
}

} // namespace tovak::hook
