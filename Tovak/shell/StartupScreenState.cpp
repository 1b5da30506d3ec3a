/*
 * Maps the git check's state to the texts and flags of the start-up screen. An unchecked state
 * gives the defaults, a running check gives a centred spinner, and a finished check gets its texts
 * from the environment's kind. Each call builds a new value and keeps nothing.
 */
#include "Tovak/shell/StartupScreenState.h"

namespace tovak {

StartupScreenState StartupScreenState::of(const GitStartupState& state, const std::optional<std::string>& installMessage) {
    StartupScreenState screen;
    switch (state.kind) {
    case GitStartupState::Kind::unchecked:
        return screen;
    case GitStartupState::Kind::checking:
        screen.centred = true;
        screen.spinner = true;
        screen.statusText = "正在检查 Git 环境…";
        return screen;
    case GitStartupState::Kind::checked:
        break;
    }
    // Set before the kind is examined, so a ready git also offers the recheck and carries the
    // install message.
    screen.showsRecheck = true;
    screen.installMessage = installMessage;
    // A checked state without an environment takes the unavailable branch below.
    const GitEnvironment& environment = state.environment ? *state.environment : GitEnvironment::unavailable("");
    switch (environment.kind()) {
    case GitEnvironment::Kind::ready:
        screen.statusText = "Git 已就绪。";
        break;
    case GitEnvironment::Kind::gitMissing:
        screen.headline = "需要安装 Git";
        screen.explanation = "Tovak 使用 Git 读取和提交改动。请用系统的软件包管理器安装 git 软件包"
                             "（例如 sudo apt install git），然后点“重新检测”。";
        screen.details = environment.text();
        break;
    case GitEnvironment::Kind::unavailable:
        screen.headline = "Git 暂不可用";
        screen.explanation = "Git 可能已移动、尚未完成安装，或无法运行。请按检测详情处理后重新检测。";
        screen.details = environment.text();
        break;
    }
    return screen;
}

} // namespace tovak
