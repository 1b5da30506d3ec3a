#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// A UUID held as its 16 bytes, in the order of its text form (the first byte is the first two
// hexadecimal digits). Session ids travel as text in JSON and as these raw bytes in byte frames.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A new random (version 4) id.
    static Uuid random();
    // The 36-character 8-4-4-4-12 form, hexadecimal digits in either case; nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text);
    // Exactly 16 raw bytes.
    static std::optional<Uuid> fromBytes(std::string_view raw);

    // Canonical text with upper-case A to F.
    std::string text() const;
    const Bytes& bytes() const { return bytes_; }
    std::string_view rawView() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

} // namespace tovak

template <>
struct std::hash<tovak::Uuid> {
    size_t operator()(const tovak::Uuid& id) const noexcept {
        return std::hash<std::string_view>()(id.rawView());
    }
};
