#include "TovakHook/Guard.h"

#include "TovakCore/base/Utf8.h"

#include <unicode/uchar.h>

#include <utility>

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

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSeparator(char c) { return c == ';' || c == '&' || c == '|'; }

// The command read in place, one code point at a time. Positions are byte offsets at code point
// boundaries; every word the rows spell is ASCII, and an ASCII byte is never part of another
// code point (ill-formed bytes are one U+FFFD each, as the decoder gives), so words are compared
// byte by byte. Nothing is stored per position: each row is one forward pass.
class Scan {
public:
    explicit Scan(std::string_view command) : text_(command), n_(command.size()) {}

    size_t size() const { return n_; }
    char byte(size_t i) const { return i < n_ ? text_[i] : '\0'; }
    size_t next(size_t i) const {
        if (i >= n_) return n_;
        if (static_cast<unsigned char>(text_[i]) < 0x80) return i + 1;
        size_t pos = i;
        nextCodePoint(text_, pos);
        return pos;
    }
    char32_t at(size_t i) const {
        if (i >= n_) return 0;
        if (static_cast<unsigned char>(text_[i]) < 0x80) return static_cast<char32_t>(text_[i]);
        size_t pos = i;
        return nextCodePoint(text_, pos);
    }
    bool space(size_t i) const { return i < n_ && isSpace(at(i)); }
    bool word(size_t i) const { return i < n_ && isWord(at(i)); }
    // First position at or after i that is not white space.
    size_t afterSpaces(size_t i) const {
        while (i < n_ && space(i)) i = next(i);
        return i;
    }
    // First position at or after i that is white space (or the end).
    size_t afterNonSpaces(size_t i) const {
        while (i < n_ && !space(i)) i = next(i);
        return i;
    }
    bool literal(size_t i, std::string_view word) const { return i <= n_ && text_.substr(i, word.size()) == word; }

    // `(?:\s|$|;|&)` at i.
    bool terminator(size_t i) const { return i >= n_ || byte(i) == ';' || byte(i) == '&' || space(i); }

    // Calls `visit` with every place a git subcommand could begin, in order: after `\bgit\s+`,
    // and after `\bgit\s+-C\s+\S+\s+`; true as soon as `visit` is. The places never go back,
    // since each lies past the `git` that gives it and past the places of earlier ones.
    template <class F>
    bool anySubcommand(F&& visit) const {
        bool previousWord = false;
        size_t last = std::string_view::npos;
        auto offer = [&](size_t c) {
            if (c == last) return false;
            last = c;
            return visit(c);
        };
        for (size_t p = 0; p < n_;) {
            size_t following = next(p);
            if (!previousWord && text_[p] == 'g' && literal(p, "git") && space(p + 3)) {
                size_t q = afterSpaces(p + 3);
                if (offer(q)) return true;
                if (literal(q, "-C") && space(q + 2)) {
                    size_t a = afterSpaces(q + 2);
                    if (a < n_) {
                        size_t b = afterNonSpaces(a);
                        if (space(b) && offer(afterSpaces(b))) return true;
                    }
                }
            }
            char c = text_[p];
            previousWord = following == p + 1 ? (c == '_' || (c >= '0' && c <= '9') || isAsciiLetter(c)) : isWord(at(p));
            p = following;
        }
        return false;
    }

private:
    std::string_view text_;
    size_t n_;
};

// The first position at or after a given one where `found` holds, remembered between calls so
// that a pass whose questions move forward reads each position once.
template <class F>
class NextPlace {
public:
    NextPlace(const Scan& scan, F found) : scan_(scan), found_(std::move(found)) {}

    size_t from(size_t i) {
        if (asked_ != std::string_view::npos && i >= asked_ && i <= answer_) return answer_;
        asked_ = i;
        while (i < scan_.size() && !found_(i)) i = scan_.next(i);
        answer_ = i;
        return i;
    }

private:
    const Scan& scan_;
    F found_;
    size_t asked_ = std::string_view::npos;
    size_t answer_ = 0;
};

// `SUB\s+[^;&|]*TAIL` at c: TAIL lies wholly between the space after SUB and the next separator,
// since no tail holds a separator.
template <class Tail, class Separator>
bool subcommandThenTail(const Scan& scan, size_t c, std::string_view sub, Tail& tail, Separator& separator) {
    if (!scan.literal(c, sub)) return false;
    size_t e = c + sub.size();
    if (!scan.space(e)) return false;
    size_t from = scan.next(e);
    return tail.from(from) < separator.from(from);
}

// `(?:--\S+\s+)*\.(?:\s|$|;|&)` at r.
bool optionsThenDot(const Scan& scan, size_t r) {
    const size_t n = scan.size();
    for (;;) {
        if (r < n && scan.byte(r) == '.' && scan.terminator(r + 1)) return true;
        if (!scan.literal(r, "--") || r + 2 >= n || scan.space(r + 2)) return false;
        size_t t = scan.afterNonSpaces(r + 2);
        if (!scan.space(t)) return false;
        r = scan.afterSpaces(t);
    }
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
    const Scan scan(command);
    const auto& rows = guardRows();
    const size_t n = scan.size();

    if (scan.anySubcommand([&](size_t c) { return scan.literal(c, "push") && !scan.word(c + 4); })) return rows[0].label;

    // A row of the form `SUB\s+[^;&|]*TAIL`, TAIL found where `found` holds.
    auto tailRow = [&](std::string_view sub, auto found) {
        NextPlace tail(scan, found);
        NextPlace separator(scan, [&](size_t i) { return isSeparator(scan.byte(i)); });
        return scan.anySubcommand([&](size_t c) { return subcommandThenTail(scan, c, sub, tail, separator); });
    };
    if (tailRow("reset", [&](size_t i) { return scan.literal(i, "--hard"); })) return rows[1].label;
    // `-[a-zA-Z]*f`: a dash followed by a run of ASCII letters that holds an f.
    auto force = [&](size_t i) {
        if (scan.byte(i) != '-') return false;
        for (size_t k = i + 1; k < n && isAsciiLetter(scan.byte(k)); ++k) {
            if (scan.byte(k) == 'f') return true;
        }
        return false;
    };
    if (tailRow("clean", force)) return rows[2].label;
    if (tailRow("branch", [&](size_t i) { return scan.literal(i, "-D") && !scan.word(i + 2); })) return rows[3].label;

    auto checkoutDot = [&](size_t c) {
        if (!scan.literal(c, "checkout") || !scan.space(c + 8)) return false;
        size_t r = scan.afterSpaces(c + 8);
        if (r < n && scan.byte(r) == '.' && scan.terminator(r + 1)) return true;
        if (!scan.literal(r, "--") || !scan.space(r + 2)) return false;
        size_t r2 = scan.afterSpaces(r + 2);
        return r2 < n && scan.byte(r2) == '.' && scan.terminator(r2 + 1);
    };
    if (scan.anySubcommand(checkoutDot)) return rows[4].label;

    auto restoreDot = [&](size_t c) {
        return scan.literal(c, "restore") && scan.space(c + 7) && optionsThenDot(scan, scan.afterSpaces(c + 7));
    };
    if (scan.anySubcommand(restoreDot)) return rows[5].label;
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
