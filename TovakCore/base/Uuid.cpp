/*
 * Draws random bytes from the Linux kernel, shapes 16 of them into UUID text, and checks text for
 * that form. A kernel error other than an interruption is thrown, so `makeUuid` can throw too.
 */
#include "TovakCore/base/Uuid.h"

#include "TovakCore/base/Sha256.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace tovak {

void randomBytes(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // `getrandom` may deliver fewer bytes than asked, so the loop continues behind those
        // already written.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

std::string makeUuid() {
    unsigned char b[16];
    randomBytes(b, sizeof b);
    // Sets the version digit to 4 and the two top variant bits to 10: FF becomes 4F here and BF in
    // byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string hex = hexEncode(b, sizeof b, true);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20);
}

bool isUuidText(std::string_view t) {
    if (t.size() != 36) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace tovak
