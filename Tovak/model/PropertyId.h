#pragma once
// The id of every tracked property of the model; the model's one change signal carries it.
#include <string_view>

namespace tovak {

// Generated from the property lists of ModelProperties.h (kept there, not here, so that the
// groups and the ids cannot drift apart).
enum class PropertyId : int;

std::string_view propertyName(PropertyId id);

} // namespace tovak
