#pragma once
#include <string>
#include <string_view>

namespace tovak {

// A random (version 4) UUID in the platform's upper-case text form, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUuid();

// Whether `text` is a UUID in 8-4-4-4-12 hexadecimal form (either case).
bool isUuidText(std::string_view text);

// Fills `out` with cryptographically random bytes.
void randomBytes(void* out, size_t size);

} // namespace tovak
