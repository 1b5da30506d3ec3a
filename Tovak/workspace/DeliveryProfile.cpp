/*
 * Converts a delivery profile to and from JSON under the same seven keys. Reading goes through
 * FieldReader: absent or null fields take defaults, while a value of the wrong type throws, so a
 * damaged profile is not read as a half-filled one.
 */
#include "Tovak/workspace/DeliveryProfile.h"

#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/Uuid.h"

namespace tovak {

DeliveryProfile DeliveryProfile::make() {
    DeliveryProfile p;
    p.id = makeUuid();
    return p;
}

Json DeliveryProfile::toJson() const {
    return Json::object({{"id", id},
                         {"name", name},
                         {"kind", std::string(rawText(kind))},
                         {"remote", remote},
                         {"branch", branch},
                         {"scriptPath", scriptPath},
                         {"scriptArguments", scriptArguments}});
}

DeliveryProfile DeliveryProfile::fromJson(const Json& value) {
    FieldReader r(value, "交付配置");
    DeliveryProfile p;
    p.id = r.optionalUuid("id").value_or(makeUuid());
    p.name = r.text("name", "交付配置");
    // Without a kind the struct's default, push, stays. A text that names no known kind throws, so
    // it is not silently delivered as a push.
    if (auto kind = r.optionalText("kind")) {
        auto k = deliveryKindFromRaw(*kind);
        if (!k) throw PreferencesDecodeError::typeMismatch("kind");
        p.kind = *k;
    }
    p.remote = r.text("remote", "");
    p.branch = r.text("branch", "");
    p.scriptPath = r.text("scriptPath", "");
    p.scriptArguments = r.text("scriptArguments", "");
    return p;
}

} // namespace tovak
