#pragma once
// The theme area's error: carries the user's Chinese sentence, like every area's error type.
#include <stdexcept>
#include <string>

namespace tovak {

class ThemeError : public std::runtime_error {
public:
    explicit ThemeError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace tovak
