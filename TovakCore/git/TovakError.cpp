/*
 * Builds the error values of the git layer, each pairing a failure kind with a finished Chinese
 * sentence for the user. The sentence goes to the LocalizedError base, while kind, exit code,
 * subject and message stay readable separately. Factories without parameters leave subject and
 * message empty, and only git() takes an exit code; the others store 0.
 */
#include "TovakCore/git/TovakError.h"

namespace tovak {

TovakError TovakError::git(int exitCode, std::string message) {
    // Composed before the return, because message is moved away there.
    std::string d = "Git 执行失败（退出码 " + std::to_string(exitCode) + "）：" + message;
    return TovakError(Kind::git, exitCode, {}, std::move(message), std::move(d));
}

TovakError TovakError::unsupported(std::string message) {
    // Copied, not moved: the same text serves as both message and description.
    std::string d = message;
    return TovakError(Kind::unsupported, 0, {}, std::move(message), std::move(d));
}

TovakError TovakError::projectDirectoryUnavailable(std::string path, std::string message) {
    std::string d = "无法打开项目目录：" + path + "\n" + message + " 请重新定位项目文件夹，或将它从项目列表中移除。";
    return TovakError(Kind::projectDirectoryUnavailable, 0, std::move(path), std::move(message), std::move(d));
}

TovakError TovakError::processLaunch(std::string executable, std::string message) {
    std::string d = "未能启动 Git（" + executable + "）：" + message + "。Git 命令尚未执行。";
    return TovakError(Kind::processLaunch, 0, std::move(executable), std::move(message), std::move(d));
}

TovakError TovakError::processIO(std::string message) {
    std::string d = "Git 进程通信异常：" + message + "。操作可能已经完成，请刷新仓库确认。";
    return TovakError(Kind::processIO, 0, {}, std::move(message), std::move(d));
}

TovakError TovakError::staleSnapshot() {
    return TovakError(Kind::staleSnapshot, 0, {}, {}, "仓库或文件已变化，请刷新后重试。");
}

TovakError TovakError::invalidSelection() {
    return TovakError(Kind::invalidSelection, 0, {}, {}, "请在当前块中选择至少一行新增或删除内容。");
}

TovakError TovakError::outputLimit() {
    return TovakError(Kind::outputLimit, 0, {}, {}, "Git 输出超过安全显示上限，请使用命令行处理此大文件或大仓库。");
}

TovakError TovakError::timedOut() {
    return TovakError(Kind::timedOut, 0, {}, {}, "Git 命令超时，请检查进程、钩子或签名提示。");
}

} // namespace tovak
