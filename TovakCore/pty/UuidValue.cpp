/*
 * Makes, reads and prints UUIDs as 16 bytes in text order. Each factory fills a local byte array
 * and wraps it, and the two that take input return nothing unless its shape is right.
 */
#include "TovakCore/pty/UuidValue.h"

#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Uuid.h"

#include <cstring>

namespace tovak {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

Uuid Uuid::random() {
    Bytes b;
    randomBytes(b.data(), b.size());
    // Only the version and variant bits are fixed: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF
    // below.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (!isUuidText(text)) return std::nullopt;
    Bytes b;
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        // No bounds or digit checks are needed here: isUuidText has already accepted the text, so
        // digits come in pairs.
        b[out++] = static_cast<std::uint8_t>(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
        i += 2;
    }
    return Uuid(b);
}

std::optional<Uuid> Uuid::fromBytes(std::string_view raw) {
    if (raw.size() != 16) return std::nullopt;
    Bytes b;
    std::memcpy(b.data(), raw.data(), 16);
    return Uuid(b);
}

std::string Uuid::text() const {
    std::string hex = hexEncode(bytes_.data(), bytes_.size(), true);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

} // namespace tovak
