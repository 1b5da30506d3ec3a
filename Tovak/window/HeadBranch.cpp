/*
 * Finds the git folder, reads its HEAD file and cuts the branch name out of the text. A failed
 * step or a thrown exception ends in an empty result.
 */
#include "Tovak/window/HeadBranch.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>

namespace tovak {

namespace {

// Both files hold one short line; anything longer is not what git writes.
constexpr size_t fileLimit = 4096;

std::optional<std::string> readText(const std::string& path) {
    BoundedRead read = readFileBounded(path, fileLimit);
    if (!read.ok()) return std::nullopt;
    return decodeUtf8Strict(read.data);
}

} // namespace

std::optional<std::string> readHeadBranch(const std::string& path, bool shortHash) {
    try {
        const std::string dotGit = joinPath(path, ".git");
        struct stat st;
        if (::lstat(dotGit.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
        std::string gitFolder = dotGit;
        if (S_ISREG(st.st_mode)) {
            // Without a "gitdir:" line the folder stays the file itself, and reading HEAD below it
            // then fails.
            if (std::optional<std::string> text = readText(dotGit); text && startsWith(*text, "gitdir:")) {
                std::string rest(trimWhitespaceAndNewlines(std::string_view(*text).substr(7)));
                // A relative target is taken from the repository folder, not from the process's
                // working directory.
                gitFolder = startsWith(rest, "/") ? rest : joinPath(path, rest);
            }
        }
        std::optional<std::string> head = readText(joinPath(gitFolder, "HEAD"));
        if (!head) return std::nullopt;
        std::string_view value = trimWhitespaceAndNewlines(*head);
        if (value.empty()) return std::nullopt;
        // The longer prefix must come first: "ref: refs/heads/feature/x" gives "feature/x" here,
        // but "refs/heads/feature/x" by the next rule.
        if (startsWith(value, "ref: refs/heads/")) return std::string(value.substr(16));
        if (startsWith(value, "ref: ")) return std::string(value.substr(5));
        if (!shortHash) return std::nullopt;
        return std::string(value.substr(0, 7));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tovak
