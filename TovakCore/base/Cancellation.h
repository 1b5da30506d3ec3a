#pragma once
// Telling a cancelled piece of work from a failed one once only its exception is left: work
// stopped on purpose reports nothing, a failure is shown.
#include "TovakCore/base/Executor.h"

#include <exception>

namespace tovak {

// Whether `error` holds a CancelledError; false for none.
bool isCancellation(const std::exception_ptr& error);

} // namespace tovak
