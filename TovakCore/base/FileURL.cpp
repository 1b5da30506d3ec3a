#include "TovakCore/base/FileURL.h"

#include "TovakCore/base/Text.h"

namespace tovak {

std::string percentEncode(std::string_view text, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would otherwise give negative indexes into hex:
        // "é" is C3 A9 and becomes "%C3%A9".
        unsigned char c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved || (c < 0x80 && keep.find(ch) != std::string_view::npos)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two digits must follow: "%2F" gives 2 << 4 | 15 = 47, "/", while "%2" at the end is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = value(text[i + 1]), lo = value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    return out;
}

std::string fileURLString(std::string_view path, bool isDirectory) {
    std::string out = "file://" + percentEncode(path, "/!$&'()*+,;=:@");
    if (isDirectory && (out.empty() || out.back() != '/')) out.push_back('/');
    return out;
}

std::optional<std::string> pathFromFileURL(std::string_view url) {
    std::string_view rest;
    if (startsWith(url, "file:///")) rest = url.substr(7);
    else if (startsWith(url, "file://localhost/")) rest = url.substr(16);
    else return std::nullopt;
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    auto decoded = percentDecode(rest);
    if (!decoded || decoded->empty()) return std::nullopt;
    while (decoded->size() > 1 && decoded->back() == '/') decoded->pop_back();
    return decoded;
}

} // namespace tovak
