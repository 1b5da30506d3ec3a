#include "TovakCore/base/Error.h"

#include <cstring>

namespace tovak {

std::string systemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

} // namespace tovak
