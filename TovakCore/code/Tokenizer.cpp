/*
 * Splits source bytes into tokens in one forward pass that keeps no syntax tree. run() calls
 * step() until the input ends; each step either skips blanks or a comment, or recognizes one token
 * and hands it to emit(), with longer literals read by the scan methods. They share the read
 * position, the line count and the start of the current line, so whatever passes a line feed must
 * report it through newline(). For JavaScript two more pieces of context matter: the previous
 * token, which tells a regular expression from a division, and a stack of open braces, which tells
 * where a template literal resumes.
 */
#include "TovakCore/code/Tokenizer.h"

#include "TovakCore/base/Utf8.h"

#include <array>
#include <cstdint>

namespace tovak {

namespace {

enum : uint8_t { classWhitespace = 1, classIdentStart = 2, classDigit = 4 };

// Built at compile time, so classifying a byte is one table lookup. Bytes from 128 up count as
// identifier starts, which keeps a multi-byte UTF-8 name in one token without decoding it here.
constexpr auto byteClasses = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        uint8_t v = 0;
        // The line feed is left out on purpose: step() has to see it to count lines.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') v |= classWhitespace;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '_' || c >= 128) v |= classIdentStart;
        if (c >= '0' && c <= '9') v |= classDigit;
        table[c] = v;
    }
    return table;
}();

inline bool isWhitespaceByte(unsigned char c) { return byteClasses[c] & classWhitespace; }
inline bool isIdentStart(unsigned char c) { return byteClasses[c] & classIdentStart; }
inline bool isIdentByte(unsigned char c) { return byteClasses[c] & (classIdentStart | classDigit); }
inline bool isDigitByte(unsigned char c) { return byteClasses[c] & classDigit; }

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The words after which "/" opens a regular-expression literal rather than dividing.
bool isRegexPrecedingWord(std::string_view w) {
    // Grouping by length leaves at most three comparisons for a word.
    switch (w.size()) {
    case 2: return w == "do" || w == "in" || w == "of";
    case 3: return w == "new";
    case 4: return w == "case" || w == "else" || w == "void";
    case 5: return w == "throw" || w == "yield" || w == "await";
    case 6: return w == "return" || w == "typeof" || w == "delete";
    default: return false;
    }
}

class Tokenizer {
public:
    Tokenizer(std::string_view bytes, bool python) : s_(bytes), python_(python) {
        // Tokens average well over four bytes in real code; one reservation avoids most regrowth.
        tokens_.reserve(bytes.size() / 5 + 16);
    }

    std::vector<SourceToken> run() {
        // A UTF-8 byte-order mark is an encoding signature, not part of the first name: gluing it
        // to the first identifier would lose the file's first import or definition.
        if (s_.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) pos_ = 3;
        while (pos_ < s_.size()) step();
        return std::move(tokens_);
    }

private:
    unsigned char at(size_t i) const { return static_cast<unsigned char>(s_[i]); }
    bool has(size_t i) const { return i < s_.size(); }

    // Must be called exactly once for each line feed passed, inside literals and comments too, or
    // later lines and columns drift.
    void newline(size_t lineFeedPos) {
        ++line_;
        lineStart_ = lineFeedPos + 1;
    }

    // The line and column are where the token starts, while line_ must already be where it ends,
    // so callers scan first and emit afterwards.
    void emit(SourceToken::Kind kind, std::string_view text, int line, int column) {
        SourceToken t;
        t.kind = kind;
        // ASCII is already valid UTF-8, so the common case is a plain copy.
        if (isAscii(text)) t.text.assign(text.data(), text.size());
        else t.text = decodeUtf8Lossy(text);
        t.line = line;
        t.column = column;
        t.firstOnLine = line != lastEndLine_;
        lastEndLine_ = line_;
        tokens_.push_back(std::move(t));
    }

    // Valid only for a position on the current line. Scans that may cross a line feed therefore
    // take the column before they begin.
    int columnOf(size_t p) const { return static_cast<int>(p - lineStart_); }

    // The order of the tests matters: comments are ruled out before a "/" is tried as a regular
    // expression, and the single-byte fallback comes last.
    void step() {
        unsigned char c = at(pos_);
        if (isWhitespaceByte(c)) {
            ++pos_;
            return;
        }
        if (c == '\n') {
            newline(pos_);
            ++pos_;
            return;
        }
        // Stops in front of the line feed, which the next step then counts.
        if (python_ && c == '#') {
            while (pos_ < s_.size() && at(pos_) != '\n') ++pos_;
            return;
        }
        if (!python_ && c == '/' && has(pos_ + 1)) {
            unsigned char d = at(pos_ + 1);
            if (d == '*') {
                size_t p = pos_ + 2;
                while (p < s_.size()) {
                    if (at(p) == '*' && has(p + 1) && at(p + 1) == '/') {
                        p += 2;
                        pos_ = p;
                        return;
                    }
                    if (at(p) == '\n') newline(p);
                    ++p;
                }
                pos_ = p;
                return;
            }
            if (d == '/') {
                while (pos_ < s_.size() && at(pos_) != '\n') ++pos_;
                return;
            }
            // When the previous token rules a regular expression out, control falls through to the
            // end of step() and the "/" becomes punctuation.
            if (regexAllowed()) {
                scanRegex();
                return;
            }
        }
        if (isIdentStart(c)) {
            size_t start = pos_;
            size_t p = pos_;
            while (p < s_.size() && isIdentByte(at(p))) ++p;
            // A prefix belongs to the string, not to a name: rb"x" gives one string token with
            // text x and the column of the r.
            if (python_ && p - start <= 2 && has(p) && (at(p) == '\'' || at(p) == '"') && isStringPrefix(start, p)) {
                int line = line_;
                int column = columnOf(start);
                pos_ = p;
                scanPythonString(line, column);
                return;
            }
            pos_ = p;
            emit(SourceToken::Kind::identifier, s_.substr(start, p - start), line_, columnOf(start));
            return;
        }
        // Deliberately loose: 0xFF, 1_000 and 1.5 are one token each, while 1e-5 comes out as 1e,
        // - and 5.
        if (isDigitByte(c)) {
            size_t start = pos_;
            size_t p = pos_;
            while (p < s_.size() && (isIdentByte(at(p)) || at(p) == '.')) ++p;
            pos_ = p;
            emit(SourceToken::Kind::number, s_.substr(start, p - start), line_, columnOf(start));
            return;
        }
        if (c == '\'' || c == '"') {
            if (python_) scanPythonString(line_, columnOf(pos_));
            else scanQuoted();
            return;
        }
        if (!python_) {
            // Plain braces are pushed as well, so that an object inside a substitution does not
            // end it. In `a${ {b:1} }c` the stack grows to true, false; the first "}" pops false
            // and is punctuation, the second pops true and resumes the template at "c".
            if (c == '{') {
                braces_.push_back(false);
                emitPunct(1);
                return;
            }
            if (c == '}') {
                // A "}" with no open brace finds the stack empty and is emitted as punctuation.
                bool substitution = false;
                if (!braces_.empty()) {
                    substitution = braces_.back();
                    braces_.pop_back();
                }
                if (!substitution) {
                    emitPunct(1);
                    return;
                }
                int line = line_;
                int column = columnOf(pos_);
                ++pos_;
                scanTemplate(line, column);
                return;
            }
            if (c == '`') {
                int line = line_;
                int column = columnOf(pos_);
                ++pos_;
                scanTemplate(line, column);
                return;
            }
        }
        if (c == '.' && has(pos_ + 2) && at(pos_ + 1) == '.' && at(pos_ + 2) == '.') {
            emitPunct(3);
            return;
        }
        // With a digit behind it, "?." is a conditional followed by a fraction: a?.5:b gives "?"
        // and "." separately.
        if (c == '?' && has(pos_ + 1) && at(pos_ + 1) == '.' && !(has(pos_ + 2) && isDigitByte(at(pos_ + 2)))) {
            emitPunct(2);
            return;
        }
        // Apart from "...", "?." and "=>", operators come out one byte at a time, so "===" is
        // three tokens.
        if (c == '=' && has(pos_ + 1) && at(pos_ + 1) == '>') {
            emitPunct(2);
            return;
        }
        // Takes whatever byte is left, known or not, which is what keeps the scan moving on
        // arbitrary input.
        emitPunct(1);
    }

    void emitPunct(size_t length) {
        size_t start = pos_;
        pos_ += length;
        emit(SourceToken::Kind::punct, s_.substr(start, length), line_, columnOf(start));
    }

    // Checks the letters only, not whether their combination is a valid prefix.
    bool isStringPrefix(size_t start, size_t end) const {
        for (size_t i = start; i < end; ++i) {
            switch (at(i)) {
            case 'b': case 'B': case 'f': case 'F': case 'r': case 'R': case 'u': case 'U': break;
            default: return false;
            }
        }
        return true;
    }

    // Judges by the previous token alone. After a value, such as a name, number, string or closing
    // bracket, "/" divides; at the start of the file, after the listed words or after other
    // punctuation it opens a literal. "<" is excluded so that the slash of a closing tag like
    // </div> stays punctuation.
    bool regexAllowed() const {
        if (tokens_.empty()) return true;
        const SourceToken& last = tokens_.back();
        switch (last.kind) {
        case SourceToken::Kind::identifier: return isRegexPrecedingWord(last.text);
        case SourceToken::Kind::punct:
            return !(last.text == ")" || last.text == "]" || last.text == "}" || last.text == "<");
        default: return false;
        }
    }

    // A backslash skips the byte after it; a skipped line feed still counts as a line.
    void skipEscaped(size_t& p) {
        ++p;
        if (p < s_.size()) {
            if (at(p) == '\n') newline(p);
            ++p;
        }
    }

    // Reads up to the closing "/", or to the end of the line if there is none. The flags behind it
    // are swallowed too, so the g of /a/g does not turn into an identifier.
    void scanRegex() {
        size_t p = pos_ + 1;
        bool inClass = false;
        while (p < s_.size()) {
            unsigned char c = at(p);
            if (c == '\\') {
                skipEscaped(p);
                continue;
            }
            if (c == '\n') break;
            // Inside a character class "/" is ordinary: /[/]x/ ends at its last slash, not at the
            // one in brackets.
            if (c == '[') inClass = true;
            else if (c == ']') inClass = false;
            else if (c == '/' && !inClass) {
                ++p;
                break;
            }
            ++p;
        }
        while (p < s_.size() && isIdentByte(at(p))) ++p;
        pos_ = p;
        emit(SourceToken::Kind::string, {}, line_, columnOf(p));
    }

    // An unclosed quote ends at the line feed, which is left unread for step() to count, so the
    // damage stays within one line.
    void scanQuoted() {
        unsigned char q = at(pos_);
        int line = line_;
        int column = columnOf(pos_);
        size_t start = pos_ + 1;
        size_t p = start;
        size_t end;
        while (true) {
            if (p >= s_.size()) {
                end = p;
                break;
            }
            unsigned char c = at(p);
            if (c == '\\') {
                skipEscaped(p);
                continue;
            }
            if (c == '\n') {
                end = p;
                break;
            }
            if (c == q) {
                end = p;
                ++p;
                break;
            }
            ++p;
        }
        pos_ = p;
        emit(SourceToken::Kind::string, s_.substr(start, end - start), line, column);
    }

    // The caller passes the start because a prefix may lie before pos_, which must be at the
    // opening quote.
    void scanPythonString(int line, int column) {
        unsigned char q = at(pos_);
        // Two quotes followed by anything else are an empty ordinary string, not the start of a
        // triple one.
        bool triple = has(pos_ + 2) && at(pos_ + 1) == q && at(pos_ + 2) == q;
        size_t start = pos_ + (triple ? 3 : 1);
        size_t p = start;
        size_t end;
        while (true) {
            if (p >= s_.size()) {
                end = p;
                break;
            }
            unsigned char c = at(p);
            if (c == '\\') {
                skipEscaped(p);
                continue;
            }
            if (c == '\n') {
                if (!triple) {
                    end = p;
                    break;
                }
                newline(p);
                ++p;
                continue;
            }
            if (c == q) {
                if (!triple) {
                    end = p;
                    ++p;
                    break;
                }
                // One or two quotes inside a triple-quoted string are content: """a"b""" has the
                // text a"b.
                if (has(p + 2) && at(p + 1) == q && at(p + 2) == q) {
                    end = p;
                    p += 3;
                    break;
                }
            }
            ++p;
        }
        if (end > s_.size()) end = s_.size();
        pos_ = p > s_.size() ? s_.size() : p;
        emit(SourceToken::Kind::string, s_.substr(start, end - start), line, column);
    }

    // Reads one literal piece, starting just behind the opening backtick or behind the "}" that
    // closed a substitution. A template with n substitutions thus gives n + 1 strings, possibly
    // empty, with the expression tokens between them: `a${x}b` yields a, x, b.
    void scanTemplate(int line, int column) {
        size_t start = pos_;
        size_t p = pos_;
        while (p < s_.size()) {
            unsigned char c = at(p);
            if (c == '\n') {
                newline(p);
                ++p;
                continue;
            }
            if (c == '\\') {
                skipEscaped(p);
                continue;
            }
            // Neither "${" nor its "}" becomes a token; the pushed true is the only record that a
            // template waits to be resumed.
            if (c == '$' && has(p + 1) && at(p + 1) == '{') {
                emit(SourceToken::Kind::string, s_.substr(start, p - start), line, column);
                braces_.push_back(true);
                pos_ = p + 2;
                return;
            }
            if (c == '`') {
                emit(SourceToken::Kind::string, s_.substr(start, p - start), line, column);
                pos_ = p + 1;
                return;
            }
            ++p;
        }
        // An unclosed template takes the rest of the input as its last piece.
        size_t end = p > s_.size() ? s_.size() : p;
        emit(SourceToken::Kind::string, s_.substr(start, end - start), line, column);
        pos_ = end;
    }

    std::string_view s_;
    bool python_;
    std::vector<SourceToken> tokens_;
    size_t pos_ = 0;
    int line_ = 1;
    // Offset of the current line's first byte; columns are measured from it.
    size_t lineStart_ = 0;
    // The line the previous token ended on. Starting at 0, which is no real line, makes the first
    // token first on its line.
    int lastEndLine_ = 0;
    std::vector<bool> braces_; // true: a template substitution "${", false: a plain "{"
};

} // namespace

// Tokens own their text, so the bytes need to live only for the duration of this call.
std::vector<SourceToken> tokenize(std::string_view bytes, bool python) { return Tokenizer(bytes, python).run(); }

} // namespace tovak
