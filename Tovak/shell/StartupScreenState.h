#pragma once
// What the start-up screen shows for the git check's state, as a value the view lays out. On
// Linux there is no system installer to ask: a missing git gets the hint to install the git
// package with the distribution's package manager, and the help button opens git's own page on
// installing it on Linux.
#include "Tovak/shell/GitStartupCheck.h"

#include <optional>
#include <string>

namespace tovak {

struct StartupScreenState {
    static constexpr const char* title = "准备使用 Tovak";
    static constexpr const char* recheckTitle = "重新检测";
    static constexpr const char* helpTitle = "Git 安装说明";
    static constexpr const char* helpURL = "https://git-scm.com/download/linux";
    static constexpr const char* openFileTitle = "打开文件…";
    static constexpr const char* aiNote =
        "AI 对话为可选功能。默认适配器需要 Node.js（含 npx）、首次联网下载及你自己的账号登录；可在设置中配置。";

    bool centred = false;               // while checking
    bool spinner = false;               // the waiting indicator
    std::string statusText;             // the spinner's title or the state's line
    std::string headline;               // failed states only
    std::string explanation;            // failed states only
    std::optional<std::string> details; // the collapsed "检测详情"
    std::optional<std::string> installMessage;
    bool showsRecheck = false;          // every checked state (with the help button and the AI note)

    static StartupScreenState of(const GitStartupState& state, const std::optional<std::string>& installMessage);
};

} // namespace tovak
