#pragma once
// A refusal or failure of the agents area, carrying the complete Chinese sentence the user sees.
#include "TovakCore/base/Error.h"

namespace tovak {

class AgentFailure : public LocalizedError {
public:
    using LocalizedError::LocalizedError;
};

} // namespace tovak
