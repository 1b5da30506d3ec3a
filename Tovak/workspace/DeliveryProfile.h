#pragma once
// A saved way of delivering commits (push, Gerrit review or a script), chosen in the delivery form.
#include "Tovak/workspace/PreferenceValues.h"

#include "TovakCore/base/Json.h"

#include <string>

namespace tovak {

struct DeliveryProfile {
    std::string id;  // upper-case UUID; unique within its project
    std::string name = "交付配置";
    DeliveryKind kind = DeliveryKind::push;
    std::string remote;
    std::string branch;
    std::string scriptPath;
    std::string scriptArguments;

    // A fresh profile with a new id.
    static DeliveryProfile make();

    Json toJson() const;
    // A profile without "id" gets a new one at every read until it is saved.
    static DeliveryProfile fromJson(const Json& value);
    friend bool operator==(const DeliveryProfile&, const DeliveryProfile&) = default;
};

} // namespace tovak
