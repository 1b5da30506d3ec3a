// The JSON form of a work-tree file record.
#include "TovakCore/git/UndoTypes.h"

#include "TovakCore/base/Sha256.h"

namespace tovak {

Json WorktreeFile::toJson() const {
    // Absent optionals are left out rather than written as null, so an empty file (data present,
    // zero bytes) stays distinct from a record without data.
    Json j = Json::object({{"path", path}});
    if (data) j.set("data", base64Encode(*data));
    if (permissions) j.set("permissions", static_cast<long long>(*permissions));
    if (linkDestination) j.set("linkDestination", *linkDestination);
    return j;
}

std::optional<WorktreeFile> WorktreeFile::fromJson(const Json& json) {
    if (!json.isObject()) return std::nullopt;
    std::optional<std::string> path = json.stringAt("path");
    if (!path) return std::nullopt;
    WorktreeFile file(*path);
    // A missing or null member is absent; a member of the wrong kind fails the whole record.
    if (const Json* d = json.find("data"); d && !d->isNull()) {
        // Decoding goes into a local string, so data is set only once the Base64 proved valid.
        std::string bytes;
        if (!d->isString() || !base64Decode(*d->stringPtr(), bytes)) return std::nullopt;
        file.data = std::move(bytes);
    }
    if (const Json* p = json.find("permissions"); p && !p->isNull()) {
        std::optional<std::int64_t> value = p->integer();
        // The bounds keep the cast below from wrapping: 4294967296 would become 0. Comparing with
        // number() rejects a value whose integer form differs from the number stored.
        if (!value || *value < 0 || *value > 0xFFFFFFFFll || p->number() != static_cast<double>(*value)) return std::nullopt;
        file.permissions = static_cast<std::uint32_t>(*value);
    }
    if (const Json* l = json.find("linkDestination"); l && !l->isNull()) {
        if (!l->isString()) return std::nullopt;
        file.linkDestination = *l->stringPtr();
    }
    return file;
}

} // namespace tovak
