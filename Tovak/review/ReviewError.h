#pragma once
// The failure value of the review logic; its text is the sentence the user reads in the error
// line and the activity log, unchanged.
#include "TovakCore/base/Error.h"

#include <string>

namespace tovak {

class ReviewError : public LocalizedError {
public:
    explicit ReviewError(std::string message) : LocalizedError(std::move(message)) {}
};

} // namespace tovak
