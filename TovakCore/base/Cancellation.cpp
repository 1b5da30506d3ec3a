/*
 * Rethrows the stored exception to learn its type, since an exception_ptr cannot be inspected
 * directly.
 */
#include "TovakCore/base/Cancellation.h"

namespace tovak {

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tovak
