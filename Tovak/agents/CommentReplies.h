#pragma once
// The agents' replies to review comments (comment-replies.jsonl, written by the MCP tool that
// marks a comment addressed), read back only when the file changed since the last read of that
// repository. The review model applies the notes to its comments.
#include <map>
#include <optional>
#include <string>

namespace tovak {

class CommentReplies {
public:
    // The note per comment id (the later line wins), or nothing when the file is unchanged since
    // the last read for `key` or holds no reply.
    std::optional<std::map<std::string, std::string>> read(const std::string& key, const std::string& gitDir);

    // Modification time and size; nothing when the file's details cannot be read.
    static std::optional<std::string> stamp(const std::string& path);

private:
    // Per repository; an absent stamp is a value of its own, distinct from "never read".
    std::map<std::string, std::optional<std::string>> stamps_;
};

} // namespace tovak
