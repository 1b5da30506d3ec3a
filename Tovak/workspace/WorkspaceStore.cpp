/*
 * Loads and saves the personal configuration as one private JSON file. Both directions first turn
 * the configured path into a checked one, refusing places that belong to git or to other editors,
 * and both put the record through the same validate step. Loading a file that does not exist gives
 * the defaults. Saving first proves that an existing file can still be loaded, so a damaged or
 * unsupported one is not overwritten, and touches the disk only after the new content has passed
 * its checks. Failures reach the user as WorkspaceStoreFailure texts.
 */
#include "Tovak/workspace/WorkspaceStore.h"

#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Unicode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace tovak {

// The error number is passed in, so callers must take errno before another call can change it.
WorkspaceStoreFailure WorkspaceStoreFailure::system(const std::string& prefix, int error) {
    return WorkspaceStoreFailure(prefix + "：" + systemErrorText(error) + "。原配置未主动清空。");
}

namespace {

constexpr const char* pathRefused = "个人配置路径不能位于 Git 元数据、Git 配置、SmartGit 或 Cursor / VS Code 配置中。";

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: tolower is undefined for negative char values, which
    // bytes of UTF-8 text can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Runs of slashes yield no empty parts: "/a//b/" gives "a" and "b". The leading slash is not
// recorded, so callers must know that the path was absolute.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Lexical cleaning: no empty or "." components, ".." drops the last kept one.
std::string cleaned(std::string_view path) {
    std::vector<std::string> kept;
    for (auto& c : components(path)) {
        if (c == ".") continue;
        if (c == "..") {
            // At the root ".." has nothing to drop and is ignored: "/../a" becomes "/a", and
            // "/a/./b/../c" becomes "/a/c".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(c));
    }
    std::string out;
    for (const auto& c : kept) out += "/" + c;
    return out.empty() ? "/" : out;
}

// Works on a lower-cased copy, so ".GIT" is refused like ".git", which matters on file systems
// that ignore case. Names are compared as whole components: "my.git" passes, ".git" does not. The
// "smartgit " prefix, with its space, catches folder names that carry a suffix.
bool pathAllowed(const std::string& path) {
    const std::string p = lower(path);
    for (const auto& c : components(p)) {
        if (c == ".git" || c == ".gitconfig" || c == "gitconfig" || c == ".git-credentials" || c == ".smartgit" ||
            c == "smartgit" || c.rfind("smartgit ", 0) == 0)
            return false;
    }
    auto endsWith = [&](std::string_view s) { return p.size() >= s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0; };
    // The first test covers anything below .config/git, the second a file named config directly in
    // a folder named git.
    if (p.find("/.config/git/") != std::string::npos || endsWith("/git/config")) return false;
    for (std::string_view bad : {"/application support/cursor/", "/application support/code/", "/.cursor/", "/.vscode/"})
        if (p.find(bad) != std::string::npos) return false;
    return true;
}

std::string readWrapped(const std::string& description, const std::string& path) {
    return "无法读取个人配置：" + description + "。原文件未改动，请先备份或修复 " + path + "。";
}

// A relative path that cannot leave the project or reach into git metadata.
bool safeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    size_t i = 0;
    for (;;) {
        size_t j = path.find('/', i);
        std::string piece = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
        // An empty piece comes from "a//b" or a trailing slash as in "a/", so both are refused
        // along with the dot names.
        if (piece.empty() || piece == "." || piece == ".." || lower(piece) == ".git") return false;
        if (j == std::string::npos) return true;
        i = j + 1;
    }
}

// Walks the whole tree because JSON has no notation for NaN or infinity; save calls this before
// encoding.
bool finiteNumbers(const Json& value) {
    switch (value.type()) {
    case Json::Type::Number: return std::isfinite(*value.number());
    case Json::Type::Array:
        for (const Json& item : *value.arrayPtr())
            if (!finiteNumbers(item)) return false;
        return true;
    case Json::Type::Object:
        for (const auto& [k, item] : *value.objectPtr())
            if (!finiteNumbers(item)) return false;
        return true;
    default: return true;
    }
}

// Chooses the message by the operation text carried in the FileError. These strings must match the
// ones used where the error is raised; an unmatched one gets the general write message.
WorkspaceStoreFailure writeFailure(const FileError& e) {
    const std::string& op = e.operation();
    if (op == "创建临时文件") return WorkspaceStoreFailure::system("创建临时配置失败", e.code());
    if (op == "设置文件权限") return WorkspaceStoreFailure::system("设置配置权限失败", e.code());
    if (op == "替换文件") return WorkspaceStoreFailure::system("替换配置失败", e.code());
    return WorkspaceStoreFailure::system("写入配置失败", e.code());
}

} // namespace

std::string WorkspaceStore::defaultPath() { return joinPath(userConfigDirectory(), "workspace.json"); }

std::string WorkspaceStore::demoPath() {
    // The prefix starts with "Tovak-", the form of folder name whose permissions prepareDirectory
    // may tighten.
    TemporaryDirectory folder("Tovak-Settings-");
    return joinPath(folder.release(), "workspace.json");
}

WorkspaceStore::WorkspaceStore(std::string path, std::size_t maximumBytes)
    : path_(std::move(path)), maximumBytes_(maximumBytes) {}

std::string WorkspaceStore::folder() const { return parentPath(path_); }

// Resolves links even when the end of the path does not exist yet. It climbs from the full path to
// the nearest entry that exists, resolves that, then puts the missing names back. With only
// /home/u present, /home/u/x/y.json collects "y.json" and "x" and returns the real /home/u
// followed by /x/y.json.
std::string WorkspaceStore::resolve(const std::string& path, int depth) {
    // Each followed link adds one level, so a loop of links ends here: 31 links in a row pass, the
    // 32nd throws.
    if (depth > 31) throw WorkspaceStoreFailure("个人配置路径包含过多符号链接。");
    std::string candidate = cleaned(path);
    std::vector<std::string> missing;
    std::string resolved;
    for (;;) {
        struct stat st;
        if (::lstat(candidate.c_str(), &st) == 0) {
            // A link is followed by hand because realpath fails when the target does not exist.
            // The recursive call copes with such a target.
            if (S_ISLNK(st.st_mode)) {
                std::vector<char> buffer(PATH_MAX + 1);
                ssize_t n = ::readlink(candidate.c_str(), buffer.data(), buffer.size() - 1);
                if (n < 0) throw FileError("读取符号链接", candidate, errno);
                // readlink writes no terminating zero, so the length it returns must be used.
                std::string target(buffer.data(), static_cast<size_t>(n));
                // A relative target counts from the folder that holds the link, not from the
                // working directory.
                if (target.empty() || target.front() != '/') target = parentPath(candidate) + "/" + target;
                resolved = resolve(target, depth + 1);
            } else {
                char* real = ::realpath(candidate.c_str(), nullptr);
                if (!real) throw WorkspaceStoreFailure::system("解析配置路径失败", errno);
                resolved = real;
                std::free(real);
            }
            break;
        }
        // Saved at once, since the calls below may overwrite errno. ENOENT and ENOTDIR mean "go
        // one level up"; anything else, such as a denied permission, stops the search.
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) throw WorkspaceStoreFailure::system("检查配置路径失败", error);
        if (candidate == "/") throw WorkspaceStoreFailure::system("无法解析配置路径", error);
        missing.push_back(lastPathComponent(candidate));
        candidate = parentPath(candidate);
        if (candidate.empty()) candidate = "/";
    }
    // Names were collected from the last one upwards, so they are added back in reverse.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved = joinPath(resolved, *it);
    return resolved;
}

// Checks three spellings of the path: as written, with its folder resolved, and resolved
// completely, so that a link cannot lead into a refused place. The result has a real folder but an
// unresolved file name; a link at the file itself therefore stays visible to regularFileExists,
// which refuses it.
std::string WorkspaceStore::validatedPath() const {
    if (path_.empty() || path_.front() != '/' || path_.back() == '/' || lastPathComponent(path_).empty())
        throw WorkspaceStoreFailure("个人配置必须使用本地文件的绝对路径。");
    const std::string standardized = cleaned(path_);
    const std::string name = lastPathComponent(standardized);
    const std::string inRealFolder = joinPath(resolve(parentPath(standardized)), name);
    const std::string whollyResolved = resolve(standardized);
    for (const auto* form : {&standardized, &inRealFolder, &whollyResolved})
        if (!pathAllowed(*form)) throw WorkspaceStoreFailure(pathRefused);
    return inRealFolder;
}

bool WorkspaceStore::regularFileExists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, where stat would report its target. Only ENOENT counts as
    // absent; treating other errors that way would make an unreachable configuration load as
    // defaults.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        throw WorkspaceStoreFailure::system("检查配置文件失败", errno);
    }
    if (S_ISREG(st.st_mode)) return true;
    throw WorkspaceStoreFailure("个人配置必须是普通文件，不能是符号链接或目录；未读取或覆盖。");
}

void WorkspaceStore::prepareDirectory(const std::string& folder) {
    bool created = false;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) throw FileError("检查文件夹", folder, errno);
        createDirectories(folder, 0700);
        created = true;
        // Fills st for the folder just created, as the checks below read it.
        if (::lstat(folder.c_str(), &st) != 0) throw FileError("检查文件夹", folder, errno);
    }
    if (!S_ISDIR(st.st_mode)) throw WorkspaceStoreFailure("个人配置的父路径不是目录。");
    // Tests the group and other bits: 0700 passes, 0755 leaves 055 and goes on.
    if ((st.st_mode & 077) == 0) return;
    const std::string name = lastPathComponent(folder);
    // Permissions are changed only on a folder made here or named as the app's own. An existing
    // shared folder is refused, because tightening it would lock out its other users.
    if (created || name == "Tovak" || name.rfind("Tovak-", 0) == 0) {
        if (::chmod(folder.c_str(), 0700) != 0) throw FileError("设置文件夹权限", folder, errno);
        return;
    }
    throw WorkspaceStoreFailure("个人配置需要专用私有目录（权限 0700）；未修改现有通用目录权限。");
}

// Runs after decoding and before saving, and throws at the first broken rule. The version comes
// first so that an unsupported file is reported as that and not as some invalid setting.
void WorkspaceStore::validate(const WorkspacePreferences& p) {
    if (p.version != 1)
        throw WorkspaceStoreFailure("不支持个人配置版本 " + std::to_string(p.version) + "（当前支持 1）；原文件不会被覆盖。");
    if (!std::isfinite(p.editorFontSize) || p.editorFontSize < 8 || p.editorFontSize > 40)
        throw WorkspaceStoreFailure("编辑器字号必须在 8 至 40 之间。");
    if (p.editorFontFamily.empty() || graphemeCount(p.editorFontFamily) > 128 ||
        p.editorFontFamily.find('\0') != std::string::npos || !std::isfinite(p.editorLineHeight) ||
        p.editorLineHeight < 8 || p.editorLineHeight > 80 || p.editorTabSize < 1 || p.editorTabSize > 8)
        throw WorkspaceStoreFailure("编辑器字体、行高或缩进配置无效。");
    std::set<std::string> roots;
    for (const auto& project : p.projects) {
        if (project.rootPath.empty() || project.rootPath.front() != '/' || project.rootPath.find('\0') != std::string::npos)
            throw WorkspaceStoreFailure("项目路径必须是本地绝对路径。");
        const std::string resolved = resolve(project.rootPath);
        // Roots are compared after resolving, so two spellings of one folder, say one through a
        // link, count as a duplicate.
        if (!roots.insert(resolved).second) throw WorkspaceStoreFailure("项目列表包含重复路径：" + resolved);
        if (!project.isDemo && !project.environment.empty())
            throw WorkspaceStoreFailure("真实项目不持久化环境变量；请清空项目环境后保存。");
        if (project.editorTabs.size() > 100) throw WorkspaceStoreFailure("每个项目最多保存 100 个编辑标签。");
        std::set<std::string> tabPaths;
        // The comma-free chain relies on order: the path is checked before it enters tabPaths, and
        // a failed insert means the tab is listed twice.
        for (const auto& tab : project.editorTabs) {
            if (!safeRelativePath(tab.path) || !tabPaths.insert(tab.path).second || tab.selectionLocation < 0 ||
                tab.selectionLength < 0 || !std::isfinite(tab.scrollOffset) || tab.scrollOffset < 0)
                throw WorkspaceStoreFailure("编辑标签包含不安全路径或无效光标位置。");
        }
        // Needs tabPaths complete, so it must follow the loop above. No selection is valid even
        // when tabs exist.
        if (project.selectedEditorPath &&
            (!safeRelativePath(*project.selectedEditorPath) || !tabPaths.count(*project.selectedEditorPath)))
            throw WorkspaceStoreFailure("选中的编辑标签不在已保存标签中。");
        validateDemoEnvironment(project);
        // Declared inside the project loop, so profile ids must be unique within one project but
        // may recur in another.
        std::set<std::string> ids;
        for (const auto& profile : project.deliveryProfiles)
            if (!ids.insert(profile.id).second) throw WorkspaceStoreFailure("项目的交付配置包含重复标识。");
    }
}

void WorkspaceStore::validateDemoEnvironment(const ProjectPreferences& project) {
    if (project.environment.empty()) return;
    // The base is the folder that contains the project: for /tmp/d/repo it is /tmp/d, so a home at
    // /tmp/d/home is accepted.
    const std::string base = resolve(parentPath(cleaned(project.rootPath)));
    auto inside = [&](const std::string& value) {
        // The added slash keeps /tmp/d2 from matching /tmp/d. Resolving first means a link inside
        // the base that points elsewhere is refused.
        return !value.empty() && value.front() == '/' && resolve(value).rfind(base + "/", 0) == 0;
    };
    for (const auto& [name, value] : project.environment) {
        // Starts as refused, so a variable not named below cannot be stored; a new one needs its
        // own rule here.
        bool ok = false;
        if (name == "GIT_CONFIG_NOSYSTEM") ok = value == "1";
        else if (name == "GIT_CONFIG_GLOBAL" || name == "GIT_CONFIG_SYSTEM") ok = value == "/dev/null";
        else if (name == "GIT_AUTHOR_NAME" || name == "GIT_AUTHOR_EMAIL" || name == "GIT_COMMITTER_NAME" ||
                 name == "GIT_COMMITTER_EMAIL")
            ok = value.find('\n') == std::string::npos && value.find('\0') == std::string::npos;
        else if (name == "HOME" || name == "ZDOTDIR") ok = inside(value);
        else if (name == "HISTFILE") ok = inside(value) || (!value.empty() && value.front() == '/' && resolve(value) == "/dev/null");
        if (!ok)
            throw WorkspaceStoreFailure("演示项目环境包含不允许持久化的变量或值：" + name + "。凭据和令牌不能写入个人配置。");
    }
}

WorkspacePreferences WorkspaceStore::loadValidated(const std::string& path) const {
    if (!regularFileExists(path)) return WorkspacePreferences{};
    const std::string tooLarge = "个人配置超过 4 MiB，已停止读取；原文件未改动。";
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) throw WorkspaceStoreFailure(readWrapped(systemErrorText(errno), path));
    // An early stop before reading. The bounded read below applies the limit again because the
    // file may grow in between.
    if (static_cast<std::size_t>(st.st_size) > maximumBytes_) throw WorkspaceStoreFailure(tooLarge);
    BoundedRead read = readFileBounded(path, maximumBytes_);
    if (read.status == BoundedRead::Status::tooLarge) throw WorkspaceStoreFailure(tooLarge);
    if (!read.ok()) {
        const std::string why = read.status == BoundedRead::Status::error ? systemErrorText(read.error)
                                                                           : std::string("不是普通文件");
        throw WorkspaceStoreFailure(readWrapped(why, path));
    }
    auto json = Json::parse(read.data);
    if (!json) throw WorkspaceStoreFailure(readWrapped("内容不是有效的 JSON", path));
    WorkspacePreferences preferences;
    try {
        preferences = WorkspacePreferences::fromJson(*json);
    } catch (const PreferencesDecodeError& e) {
        throw WorkspaceStoreFailure(readWrapped(e.description(), path));
    }
    // Decoding proves only the form of the values; ranges, paths and duplicates are judged here.
    validate(preferences);
    return preferences;
}

WorkspacePreferences WorkspaceStore::load() const { return loadValidated(validatedPath()); }

void WorkspaceStore::save(const WorkspacePreferences& preferences) const {
    const std::string path = validatedPath();
    validate(preferences);
    // The result is dropped on purpose: the call is there to throw when the present file is
    // damaged, too large or of another version, which stops the save before it is replaced.
    if (regularFileExists(path)) loadValidated(path);
    const Json json = preferences.toJson();
    if (!finiteNumbers(json)) throw WorkspaceStoreFailure("无法编码个人配置：数值不是有限数");
    const std::string data = json.prettyData();
    // The same limit as in loading, so a save cannot produce a file that this store would then
    // refuse for its size.
    if (data.size() > maximumBytes_) throw WorkspaceStoreFailure("个人配置超过 4 MiB，未保存。");
    // Placed after all checks on the content, so a refused save neither creates the folder nor
    // changes its permissions.
    prepareDirectory(parentPath(path));
    // A save cut short by a crash or a kill left its temporary file beside the configuration.
    removeAbandonedAtomicWrites(parentPath(path));
    try {
        // A link or folder put at the file's place meanwhile stops the save.
        regularFileExists(path);
        // Mode 0600 keeps the file private to its owner, matching the 0700 folder.
        writeFileAtomically(path, data, 0600);
    } catch (const WorkspaceStoreFailure&) {
        // Passed on unchanged, so the message from the file check reaches the caller as written.
        throw;
    } catch (const FileError& e) {
        throw writeFailure(e);
    } catch (const std::exception& e) {
        throw WorkspaceStoreFailure(std::string("保存个人配置失败：") + e.what() + "。请检查配置目录权限。");
    }
}

} // namespace tovak
