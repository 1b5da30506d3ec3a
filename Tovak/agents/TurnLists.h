#pragma once
// Read-only questions about a repository's turns: the two versions of one file that show one
// turn's share of its change, the recent turns list, and the opening banner's text. Pure logic
// over the records and the snapshot folders; the diff itself and the hunk count are the
// repository's and the review model's.
#include "Tovak/model/AIBatch.h"

#include <optional>
#include <string>
#include <vector>

namespace tovak {

namespace turn_diff_text {
inline constexpr const char* gone = "这一轮的记录已经不在了。";
inline constexpr const char* shell = "这个文件是用命令行（Bash）改的，钩子没有存下改之前的内容，只能在「全部改动」里看现在的差异。";
inline constexpr const char* uncaptured = "这个文件在这一轮第一次修改前没能保存副本，只能在「全部改动」里看现在的差异。";
inline constexpr const char* running = "这一轮还没结束，右边是文件现在的样子。";
inline constexpr const char* noSnapshot = "右边是文件现在的样子（这一轮结束时没有留下快照）。";
} // namespace turn_diff_text

// The before and after versions of `path` for one turn (nothing = the file does not exist on
// that side). When `diffable` is false there is nothing to diff and `note` says why.
struct TurnFileVersions {
    bool diffable = false;
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::optional<std::string> note;
};
TurnFileVersions turnFileVersions(const std::vector<AIBatch>& batches, const std::string& id, const std::string& path,
                                  const std::string& root, const std::string& gitDir);

// The newest 20 turns that list a path and are not undone, newest first.
std::vector<AIBatch> recentAgentTurns(const std::vector<AIBatch>& batches);

// The opening banner's line, or nothing to hide it.
struct BannerInput {
    size_t changedFiles = 0;
    int hunks = 0;
    int seen = 0;
    int unpushedNotInReview = 0;
};
std::optional<std::string> openingBannerText(const std::vector<AIBatch>& batches, const BannerInput& input);
inline constexpr size_t bannerHunkCountLimit = 60;

} // namespace tovak
