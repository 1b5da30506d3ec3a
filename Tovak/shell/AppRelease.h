#pragma once
// One release of the app as the release feed lists it, and the reading of the feed: the newest
// usable release (not a draft, a tag of exactly three numbers, a Linux archive ".tar.gz" with its
// checksum asset of the same name plus ".sha256"). Versions compare as numbers, never as text,
// so 1.4.10 is newer than 1.4.2.
#include "TovakCore/base/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

struct AppRelease {
    std::string version; // the tag without one leading "v"
    std::string archiveURL;
    std::string checksumURL;
    std::optional<std::string> pageURL;
    std::string notes;
    friend bool operator==(const AppRelease&, const AppRelease&) = default;

    using VersionNumbers = std::array<std::int64_t, 3>;
    // Exactly three decimal integers separated by "." after one optional leading "v"; else nothing.
    static std::optional<VersionNumbers> versionNumbers(std::string_view text);
    // Whether `candidate` is newer than `current`; false when either has no version number.
    static bool isNewer(std::string_view candidate, std::string_view current);

    // One release object of the feed; nothing when it is not usable.
    static std::optional<AppRelease> fromJson(const Json& object);
    // The newest usable release of a feed body; nothing for a body that is not a JSON array of
    // objects or holds no usable release. Equal versions keep the one listed first.
    static std::optional<AppRelease> latest(std::string_view body);
};

} // namespace tovak
