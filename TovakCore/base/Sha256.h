#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovak {

// Streaming SHA-256 over OpenSSL's EVP interface.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, size_t size);
    Digest finish();
    std::string finishHex();

    static Digest digest(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// SHA-256 of a file's content read in pieces; nothing when it cannot be read.
bool sha256File(const std::string& path, std::string& hexOut);

std::string hexEncode(const void* data, size_t size, bool upper = false);
inline std::string hexEncode(std::string_view bytes, bool upper = false) { return hexEncode(bytes.data(), bytes.size(), upper); }
std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; nothing on malformed input.
bool base64Decode(std::string_view text, std::string& out);

} // namespace tovak
