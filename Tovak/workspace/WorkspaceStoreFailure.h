#pragma once
// The error of the workspace store: one complete Chinese sentence that the app shows as it is.
#include "TovakCore/base/Error.h"

#include <string>

namespace tovak {

class WorkspaceStoreFailure : public LocalizedError {
public:
    explicit WorkspaceStoreFailure(std::string message) : LocalizedError(std::move(message)) {}
    const std::string& message() const { return description(); }
    // A failed system call of one step: prefix, "：", the errno text and the note that the old
    // configuration was left alone.
    static WorkspaceStoreFailure system(const std::string& prefix, int error);
};

} // namespace tovak
