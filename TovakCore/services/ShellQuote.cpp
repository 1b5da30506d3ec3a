/*
 * Decides whether an argument can stand bare in a shell command and wraps it in single quotes when
 * it cannot. The check reads whole code points, and one doubtful character sends the entire
 * argument to quoting.
 */
#include "TovakCore/services/ShellQuote.h"

#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

namespace tovak {

namespace {

bool isSafeWord(std::string_view word) {
    // Left bare, an empty argument would vanish from the command line.
    if (word.empty()) return false;
    // Ill-formed UTF-8 is never safe: the shell would see bytes we cannot vouch for.
    if (!isValidUtf8(word)) return false;
    size_t pos = 0;
    while (pos < word.size()) {
        char32_t c = nextCodePoint(word, pos);
        if (c < 0x80) {
            bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!safe) {
                switch (c) {
                case '-': case '_': case '.': case '/': case ':': case '=': case '@': case '%': case '+': case ',':
                    safe = true;
                    break;
                default: break;
                }
            }
            if (!safe) return false;
        } else if (!isAlphanumeric(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ShellQuote::quote(std::string_view argument) {
    if (isSafeWord(argument)) return std::string(argument);
    std::string out;
    out.reserve(argument.size() + 2);
    out.push_back('\'');
    for (char c : argument) {
        // Nothing can be escaped inside single quotes, so the quoted run is closed, an escaped
        // quote added and a new run opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

} // namespace tovak
