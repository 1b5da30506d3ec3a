/*
 * Thin adapters over the base file helpers, where a bounded read is narrowed to three outcomes: a
 * status other than ok or tooLarge reaches the caller as failed, with empty data.
 */
#include "TovakCore/code/CallGraphFiles.h"

#include "TovakCore/base/FileIO.h"

namespace tovak::graphfiles {

Read readRegular(const std::string& path, size_t limit) {
    BoundedRead read = readFileBounded(path, limit);
    Read out;
    switch (read.status) {
    case BoundedRead::Status::ok:
        out.status = Read::Status::ok;
        out.data = std::move(read.data);
        break;
    case BoundedRead::Status::tooLarge: out.status = Read::Status::tooLarge; break;
    default: out.status = Read::Status::failed; break;
    }
    return out;
}

// An empty root gets the slash too: "" and "a.ts" give "/a.ts".
std::string join(std::string_view root, std::string_view relative) {
    std::string out(root);
    if (out.empty() || out.back() != '/') out += '/';
    out += relative;
    return out;
}

bool exists(const std::string& path) { return pathExists(path); }

} // namespace tovak::graphfiles
