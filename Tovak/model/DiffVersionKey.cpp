/*
 * Builds the key that ties a cached result to one area, path and fingerprint.
 */
#include "Tovak/model/DiffVersionKey.h"

namespace tovak {

std::string diffVersionKey(const FileDiff& diff) {
    std::string key = diff.area() == ChangeArea::staged ? "staged" : "working";
    key += '\0';
    key += diff.file().path;
    key += '\0';
    key += diff.fingerprint();
    return key;
}

} // namespace tovak
