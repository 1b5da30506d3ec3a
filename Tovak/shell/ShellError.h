#pragma once
// The error of the application shell (intake, instance socket, installers, updater): one complete
// Chinese sentence for the user, as every layer's error carries.
#include "TovakCore/base/Error.h"

namespace tovak {

class ShellError : public LocalizedError {
public:
    explicit ShellError(std::string description) : LocalizedError(std::move(description)) {}
};

} // namespace tovak
