#pragma once
// The review state a project keeps in the personal configuration: comments anchored to diff lines
// and the commits pushed for code review that are being watched. Both are owned by the review
// subsystem; their stored form lives here because the configuration file carries them.
#include "TovakCore/base/Json.h"
#include "TovakCore/git/RepositoryTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct ReviewComment {
    std::string id;  // upper-case UUID
    std::string projectPath;
    std::string path;
    ChangeArea area = ChangeArea::working;
    std::int64_t firstLine = 1;
    std::int64_t lastLine = 1;
    std::vector<std::string> excerpt;
    std::string body;
    std::vector<std::string> anchor;
    std::int64_t anchorStart = 1;
    bool outdated = false;
    double created = 0;  // seconds since 2001-01-01
    std::optional<std::string> addressed;

    Json toJson() const;
    // Every key but "addressed" is required; throws PreferencesDecodeError.
    static ReviewComment fromJson(const Json& value);
    friend bool operator==(const ReviewComment&, const ReviewComment&) = default;
};

struct ReviewWatch {
    std::string commit;
    std::optional<std::string> changeID;
    std::string subject;
    std::string remote;
    std::string branch;
    double pushed = 0;  // seconds since 2001-01-01
    std::optional<std::string> checkedBase;
    std::optional<std::vector<std::string>> conflicts;

    const std::string& id() const { return changeID ? *changeID : commit; }
    Json toJson() const;
    static ReviewWatch fromJson(const Json& value);
    friend bool operator==(const ReviewWatch&, const ReviewWatch&) = default;
};

} // namespace tovak
