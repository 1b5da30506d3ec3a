/*
 * Hashes bytes with SHA-256 through OpenSSL, and converts bytes to hexadecimal and to and from
 * Base64. A Sha256 object owns one EVP context that update feeds and finish reads and restarts, so
 * the object can go on to another message. The static digest takes a shorter way for whole texts,
 * with a digest fetched once and a context kept per thread, and falls back to a Sha256 object when
 * the fetch failed. sha256File streams a file through such an object.
 */
#include "TovakCore/base/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <openssl/evp.h>

namespace tovak {

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
}

Sha256::~Sha256() {
    if (context_ && context_->ctx) EVP_MD_CTX_free(context_->ctx);
}

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void Sha256::update(const void* data, size_t size) {
    // Nothing is hashed for a zero size, so an empty view with a null pointer is accepted.
    if (size) EVP_DigestUpdate(context_->ctx, data, size);
}

Sha256::Digest Sha256::finish() {
    Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(context_->ctx, d.data(), &len);
    // A finalised context takes no more data; starting it again makes the object ready for the
    // next message.
    EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr);
    return d;
}

std::string Sha256::finishHex() {
    Digest d = finish();
    return hexEncode(d.data(), d.size());
}

namespace {

// Fetched once: naming the digest by EVP_sha256() looks it up again, under a lock shared by every
// thread, on each initialisation, which costs more than hashing a short text.
const EVP_MD* fetchedSha256() {
    // Initialised once even when threads race for it, and kept until the process ends. A failed
    // fetch is remembered as null too, which sends every later digest call down the fallback.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

} // namespace

Sha256::Digest Sha256::digest(std::string_view bytes) {
    const EVP_MD* md = fetchedSha256();
    if (!md) {
        Sha256 h;
        h.update(bytes);
        return h.finish();
    }
    // One context per thread, kept: short texts are hashed by the ten thousand.
    struct Context {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Context context;
    Digest d{};
    unsigned int len = 0;
    // Initialising on each call discards whatever state the thread's previous call left, even one
    // that failed halfway. The tests run in order and stop at the first failure.
    if (!context.ctx || EVP_DigestInit_ex2(context.ctx, md, nullptr) != 1 || EVP_DigestUpdate(context.ctx, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.ctx, d.data(), &len) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    return d;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256::Digest d = Sha256::digest(bytes);
    return hexEncode(d.data(), d.size());
}

bool sha256File(const std::string& path, std::string& hexOut) {
    // O_NOFOLLOW refuses a path whose last component is a symbolic link, and O_NONBLOCK keeps the
    // open from waiting on a FIFO with no writer. A directory opens but then fails at the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    Sha256 h;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is made again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ::close(fd); return false; }
        if (n == 0) break;
        h.update(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Written only on success, so a caller's string is unchanged when false is returned.
    hexOut = h.finishHex();
    return true;
}

std::string hexEncode(const void* data, size_t size, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Unsigned, because a byte from 0x80 up held in a signed char would give a negative index.
    // 0xAF becomes digits 10 and 15, "af".
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes are joined into 24 bits and cut into four 6-bit indexes: "Man" gives 19, 22,
        // 5, 46, which is "TWFu".
        unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        out += table[v >> 18]; out += table[(v >> 12) & 63]; out += table[(v >> 6) & 63]; out += table[v & 63];
    }
    // One byte left fills two characters and two "=", as "M" gives "TQ=="; two bytes left fill
    // three and one "=", as "Ma" gives "TWE=".
    if (bytes.size() - i == 1) {
        unsigned v = b(i) << 16;
        out += table[v >> 18]; out += table[(v >> 12) & 63]; out += "==";
    } else if (bytes.size() - i == 2) {
        unsigned v = b(i) << 16 | b(i + 1) << 8;
        out += table[v >> 18]; out += table[(v >> 12) & 63]; out += table[(v >> 6) & 63]; out += '=';
    }
    return out;
}

bool base64Decode(std::string_view text, std::string& out) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Refused before out is touched; malformed text found later leaves out with the groups decoded
    // so far. Empty text succeeds with an empty result.
    if (text.size() % 4) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // "=" counts as padding only in the last two places of the final group. Anywhere else
            // value() rejects it, and the next test refuses a character that follows it.
            if (c == '=' && i + 4 == text.size() && k >= 2) { v[k] = 0; ++pad; continue; }
            if (pad) return false;
            v[k] = value(c);
            if (v[k] < 0) return false;
        }
        // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000; with pad 2 only the top byte, "M", is
        // written.
        unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out += static_cast<char>(n >> 16);
        if (pad < 2) out += static_cast<char>((n >> 8) & 255);
        if (pad < 1) out += static_cast<char>(n & 255);
    }
    return true;
}

} // namespace tovak
