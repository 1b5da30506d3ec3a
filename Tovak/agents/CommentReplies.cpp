/*
 * Reads a repository's reply file into a map of notes by comment id, and skips the read when the
 * file's stamp equals the one kept for that key.
 */
#include "Tovak/agents/CommentReplies.h"

#include "TovakCore/agent/SharedRecords.h"
#include "TovakCore/agent/TovakShared.h"

#include <sys/stat.h>

#include <cstdio>

namespace tovak {

std::optional<std::string> CommentReplies::stamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    char text[96];
    std::snprintf(text, sizeof text, "%.9f-%lld", double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9,
                  static_cast<long long>(st.st_size));
    return std::string(text);
}

std::optional<std::map<std::string, std::string>> CommentReplies::read(const std::string& key, const std::string& gitDir) {
    std::string path = TovakShared::replies(gitDir);
    std::optional<std::string> now = stamp(path);
    // A file that was missing last time and still is compares equal too.
    if (auto it = stamps_.find(key); it != stamps_.end() && it->second == now) return std::nullopt;
    // The stamp was taken before the lines are read, so a reply appended during the read changes
    // the next stamp and is picked up then.
    stamps_[key] = now;
    std::map<std::string, std::string> notes;
    for (CommentReply& reply : TovakShared::lines<CommentReply>(path)) notes[reply.id] = std::move(reply.note);
    if (notes.empty()) return std::nullopt;
    return notes;
}

} // namespace tovak
