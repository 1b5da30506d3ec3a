#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// One token of a source file. Lines are 1-based and count line-feed bytes; columns are 0-based
// byte offsets within the line.
struct SourceToken {
    enum class Kind { identifier, string, punct, number };

    Kind kind = Kind::punct;
    // Identifier, number, punctuation: the token's bytes. String-like literal: its content without
    // prefix and quotes, escapes as written. Regular-expression literal: empty. Invalid UTF-8
    // becomes U+FFFD.
    std::string text;
    int line = 1;
    int column = 0;
    // The token starts on another line than the one the previous token ended on.
    bool firstOnLine = false;

    bool is(Kind k, std::string_view t) const { return kind == k && text == t; }
    bool operator==(const SourceToken&) const = default;
};

// The tokens of a file's bytes, by the JavaScript rules or, with `python`, the Python rules.
// Never fails: any byte sequence yields a token list.
std::vector<SourceToken> tokenize(std::string_view bytes, bool python);

} // namespace tovak
