#pragma once
// What the status bar shows, read from the model and its last snapshot each time the bar is
// refreshed: the activity text, the configuration notice, the file counts of both areas, the
// commits waiting to be pushed or under review, the new remote commits, a merge or rebase under
// way, and the open folder. The bar keeps no state of its own; missing values hide their items.
#include <cstdint>
#include <optional>
#include <string>

namespace tovak {

class TovakModel;

struct StatusBarState {
    enum class Indicator { waiting, ready, noProject };
    Indicator indicator = Indicator::noProject;
    std::string activityText;
    std::optional<std::string> notice;  // shown configuration notice
    bool noticeFailed = false;          // contains "失败": drawn in the modified colour
    std::string noticeHelp;             // the configuration file's path
    bool repository = false;            // the snapshot is present
    std::int64_t unstaged = 0;
    std::int64_t staged = 0;
    std::int64_t unpushed = 0;          // outside code review
    std::int64_t inReview = 0;
    std::int64_t behind = 0;
    std::optional<std::string> operation;  // "合并中", "变基中"
    std::optional<std::string> folderName;
    std::string folderHelp;
    bool busy = false;
    friend bool operator==(const StatusBarState&, const StatusBarState&) = default;

    static StatusBarState of(const TovakModel& model);

    // Texts of the counted items.
    std::string unstagedText() const { return "工作区 " + std::to_string(unstaged); }
    std::string stagedText() const { return "暂存区 " + std::to_string(staged); }
    std::string unpushedText() const { return "↑" + std::to_string(unpushed) + " 未推送"; }
    std::string inReviewText() const { return "评审中 " + std::to_string(inReview); }
    std::string behindText() const { return "↓" + std::to_string(behind) + " 可拉取"; }
    std::string behindHelp() const { return "远端有 " + std::to_string(behind) + " 个新提交，点按预览并拉取"; }
};

inline constexpr const char* inReviewHelp = "已推到 Gerrit 等待评审的提交，合并后会自动消失";

} // namespace tovak
