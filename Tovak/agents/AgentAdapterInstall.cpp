/*
 * Installs one pinned npm package per agent kind and tells whether the copy on disk matches its
 * pin. The pins are compiled in, while installedVersion and issue read the disk on each call. An
 * install is built in a staging folder beside the target, checked, and then moved into place by
 * rename, so a half-finished npm run never sits at the path programs are started from.
 */
#include "Tovak/agents/AgentAdapterInstall.h"

#include "Tovak/agents/AgentLaunch.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Uuid.h"
#include "TovakCore/git/ProcessExecutor.h"

#include <cstdio>

namespace tovak {

namespace {

struct EmbeddedPin {
    const char* kind;
    const char* packageJSON;
    const char* lockJSON;
};

// Generated at configure time from Tovak/agents/adapters/<kind>/.
constexpr EmbeddedPin embeddedPins[] = {
#include "AgentAdapterPins.inc"
};

AgentAdapterInstall::Pin makePin(AgentKind kind) {
    AgentAdapterInstall::Pin pin;
    for (const auto& embedded : embeddedPins) {
        if (agentRawValue(kind) != embedded.kind) continue;
        pin.packageJSON = embedded.packageJSON;
        pin.lockJSON = embedded.lockJSON;
    }
    pin.program = kind == AgentKind::codex ? "codex-acp" : "claude-agent-acp";
    // The scoped name is derived from the program, so codex gives
    // "@agentclientprotocol/codex-acp"; it must equal the key under "dependencies" in the pinned
    // package.json.
    pin.package = "@agentclientprotocol/" + pin.program;
    // Reading the version from the pinned manifest leaves one place to edit when the pin moves. It
    // stays empty when the text does not parse or lacks the dependency.
    if (auto json = Json::parse(pin.packageJSON))
        if (const Json* dependencies = json->find("dependencies")) pin.version = dependencies->stringAt(pin.package).value_or("");
    return pin;
}

// npm ci of a package with its dependencies takes a minute or so on a good line.
constexpr double installTimeout = 900;

} // namespace

const AgentAdapterInstall::Pin& AgentAdapterInstall::pin(AgentKind kind) {
    // Function-local statics are built once, on first use, and C++ makes that thread-safe, so the
    // returned reference can be used from a worker and lasts for the whole process.
    static const Pin claude = makePin(AgentKind::claude);
    static const Pin codex = makePin(AgentKind::codex);
    return kind == AgentKind::codex ? codex : claude;
}

std::string AgentAdapterInstall::folder(const std::string& settingsFolder) { return joinPath(settingsFolder, "adapters"); }

std::string AgentAdapterInstall::folder(const std::string& settingsFolder, AgentKind kind) {
    return joinPath(folder(settingsFolder), agentRawValue(kind));
}

std::string AgentAdapterInstall::programPath(const std::string& settingsFolder, AgentKind kind) {
    return joinPath(folder(settingsFolder, kind), "node_modules/.bin/" + pin(kind).program);
}

std::optional<std::string> AgentAdapterInstall::installedVersion(const std::string& settingsFolder, AgentKind kind) {
    std::string manifest = joinPath(folder(settingsFolder, kind), "node_modules/" + pin(kind).package + "/package.json");
    auto read = readFileBounded(manifest, size_t(1) << 20);
    // An unreadable file and broken JSON both end up as "no version", which issue reports as not
    // installed.
    if (!read.ok()) return std::nullopt;
    auto json = Json::parse(read.data);
    if (!json) return std::nullopt;
    return json->stringAt("version");
}

std::optional<std::string> AgentAdapterInstall::issue(const std::string& settingsFolder, AgentKind kind) {
    const Pin& p = pin(kind);
    auto version = installedVersion(settingsFolder, kind);
    // The manifest alone is not enough: the entry under .bin is what gets started, so its absence
    // also counts as not installed.
    if (!version || !isRegularFile(programPath(settingsFolder, kind)))
        return "还没有安装 " + agentDisplayName(kind) + " 的 ACP 适配器：点「" + actionTitle(kind) + "」装上固定版本 " +
               p.version + "，或在 AI 设置里填写自己的适配器命令。";
    if (*version != p.version)
        return "装着的 " + agentDisplayName(kind) + " ACP 适配器是 " + *version + " 版，这一版 Tovak 用的是 " + p.version +
               "：点「" + actionTitle(kind) + "」重新安装。";
    return std::nullopt;
}

void AgentAdapterInstall::install(const std::string& settingsFolder, AgentKind kind, AgentAIServices& services) {
    const Pin& p = pin(kind);
    // npm is looked up before anything is written, so without it the disk stays untouched.
    auto npm = services.findExecutable("npm");
    if (!npm) throw AgentFailure("没有找到 npm：请安装 Node.js（包含 npm）后再安装适配器。");
    const std::string adapters = folder(settingsFolder);
    try {
        ensurePrivateDirectory(adapters);
    } catch (const std::exception& error) {
        throw AgentFailure("适配器文件夹建不起来：" + std::string(error.what()));
    }
    const std::string target = folder(settingsFolder, kind);
    // Staging sits in the same parent as the target because rename cannot cross file systems. The
    // UUID keeps two runs from sharing a folder.
    const std::string staging = joinPath(adapters, "." + agentRawValue(kind) + "-" + makeUuid());
    // Removes the staging folder on each exit by exception. After a successful install the folder
    // has been renamed away, so nothing is left at this path.
    struct Cleanup {
        std::string path;
        ~Cleanup() { removeTree(path); }
    } cleanup{staging};
    try {
        createDirectories(staging, 0700);
        // npm ci needs both files and refuses to run when they disagree, which holds the
        // dependency tree to the lockfile.
        writeFileAtomically(joinPath(staging, "package.json"), p.packageJSON, 0600);
        writeFileAtomically(joinPath(staging, "package-lock.json"), p.lockJSON, 0600);
    } catch (const std::exception& error) {
        throw AgentFailure("适配器文件写不进去：" + std::string(error.what()));
    }
    ProcessExecutionResult result;
    try {
        // Packages' own install scripts are kept from running. The environment puts npm's folder
        // first in PATH, so the node beside it is the one used.
        result = ProcessExecutor::run(*npm, {"ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"},
                                      staging, services.environment(*npm), std::nullopt, installTimeout, 1 << 20,
                                      16 << 10, true);
    } catch (const std::exception& error) {
        throw AgentFailure("安装 " + agentDisplayName(kind) + " 适配器失败：" + std::string(error.what()));
    }
    if (result.status != 0) {
        std::string tail(trimWhitespaceAndNewlines(result.stderr_));
        // Keeps the end of the output: of 1000 bytes, those from 400 on.
        if (tail.size() > 600) tail = tail.substr(tail.size() - 600);
        throw AgentFailure("安装 " + agentDisplayName(kind) + " 适配器失败（npm ci 退出码 " +
                           std::to_string(result.status) + "）：" + tail);
    }
    std::string manifest = joinPath(staging, "node_modules/" + p.package + "/package.json");
    auto read = readFileBounded(manifest, size_t(1) << 20);
    auto json = read.ok() ? Json::parse(read.data) : std::nullopt;
    // A manifest without a version fails too, since an empty optional never equals a string.
    if (!json || json->stringAt("version") != p.version)
        throw AgentFailure("安装 " + agentDisplayName(kind) + " 适配器后版本不对，没有换上它。");
    // The old copy goes only once the new one is complete; a crash in between leaves one of them.
    const std::string old = joinPath(adapters, "." + agentRawValue(kind) + "-old-" + makeUuid());
    // rename cannot replace a directory that has contents, so an existing copy steps aside first;
    // on a first install both moves of the old copy are skipped.
    bool hadOld = pathExists(target);
    if (hadOld && std::rename(target.c_str(), old.c_str()) != 0)
        throw AgentFailure("旧的 " + agentDisplayName(kind) + " 适配器挪不开：" + systemErrorText(errno));
    if (std::rename(staging.c_str(), target.c_str()) != 0) {
        // Saved before the rollback, whose own rename could overwrite errno.
        int error = errno;
        if (hadOld) std::rename(old.c_str(), target.c_str());
        throw AgentFailure("新的 " + agentDisplayName(kind) + " 适配器放不进去：" + systemErrorText(error));
    }
    if (hadOld) removeTree(old);
}

std::string AgentAdapterInstall::actionTitle(AgentKind kind) { return "安装 " + agentDisplayName(kind) + " 适配器"; }

std::string AgentAdapterInstall::runningTitle(AgentKind kind) {
    return "正在安装 " + agentDisplayName(kind) + " 适配器…";
}

std::string AgentAdapterInstall::doneText(AgentKind kind) {
    return agentDisplayName(kind) + " 适配器 " + pin(kind).version + " 已安装";
}

} // namespace tovak
