/*
 * Decides how a path can be previewed and turns each side of a change into a file path or a reason
 * there is none. loadSide uses a work-tree file in place; other versions are read up to
 * contentLimit and go through writePreviewFile. The root, its suffix and the lease count are
 * shared under rootMutex, and a root removed with the last lease is made again on demand.
 */
#include "Tovak/diff/PreviewFiles.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/git/TovakError.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace tovak {

std::optional<FilePreviewKind> filePreviewKind(std::string_view path) {
    static const std::set<std::string, std::less<>> images{"png", "jpg", "jpeg", "gif", "bmp", "webp", "tif",
                                                           "tiff", "ico", "heic", "heif", "svg"};
    static const std::set<std::string, std::less<>> documents{"pdf", "doc", "docx", "dotx", "docm", "rtf", "odt",
                                                              "xls", "xlsx", "ppt", "pptx", "key", "numbers", "pages"};
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A leading dot does not start an extension: ".png" gives nothing, while "a.tar.PNG" is looked
    // up as "png".
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string extension = asciiLower(name.substr(dot + 1));
    if (images.count(extension)) return FilePreviewKind::image;
    if (documents.count(extension)) return FilePreviewKind::document;
    return std::nullopt;
}

} // namespace tovak

namespace tovak::previewfiles {
namespace {

std::mutex rootMutex;
std::string suffix = "tests";
std::optional<std::string> root;
int leases = 0;

// Runs with rootMutex held by previewRoot. The old tree goes first because writePreviewFile would
// take a leftover file as it is.
std::string makeRoot() {
    const std::string path = joinPath(userRuntimeDirectory(), "tovak-change-previews-" + suffix);
    removeTree(path);
    try {
        ensurePrivateDirectory(path);
    } catch (const std::exception&) {
        // The write of the first file tries again and reports its own failure.
    }
    return path;
}

} // namespace

// A root that already exists keeps its path; the new suffix counts when the next one is made.
void setRootSuffix(const std::string& value) {
    std::lock_guard lock(rootMutex);
    suffix = value;
}

std::string previewRoot() {
    std::lock_guard lock(rootMutex);
    if (!root) root = makeRoot();
    return *root;
}

std::string writePreviewFile(const std::string& content, const std::string& name) {
    const std::string digest = sha256Hex(content).substr(0, 24);
    const std::string folder = joinPath(previewRoot(), digest);
    // A name is the last component of a repository path; never let it leave the digest folder.
    std::string file = lastPathComponent(name);
    // "." and ".." would name the digest folder itself or its parent instead of a file in it.
    if (file.empty() || file == "." || file == "..") file = "file";
    const std::string target = joinPath(folder, file);
    // The folder name stands for the content, so an existing file is reused without being
    // compared.
    if (pathExists(target)) return target;
    createDirectories(folder, 0700);
    writeFileAtomically(target, content, 0600);
    return target;
}

ChangePreviewSide loadSide(const std::optional<FileVersion>& version, const std::string& path, GitRepository& repository) {
    if (!version) return ChangePreviewSide::missing();
    try {
        if (version->kind() == FileVersion::Kind::worktree) {
            auto url = repository.workingFileURL(version->payload());
            return url ? ChangePreviewSide::file(*url) : ChangePreviewSide::missing();
        }
        auto content = repository.bytes(*version, contentLimit);
        if (!content) return ChangePreviewSide::missing();
        return ChangePreviewSide::file(writePreviewFile(*content, lastPathComponent(path)));
    } catch (const TovakError& e) {
        // Exceeding the limit passed to bytes gets its own kind, so the user sees the size message
        // and not the error text.
        if (e.kind() == TovakError::Kind::outputLimit) return ChangePreviewSide::tooLarge();
        return ChangePreviewSide::failed(e.what());
    } catch (const std::exception& e) {
        return ChangePreviewSide::failed(e.what());
    }
}

std::string sideMessage(const ChangePreviewSide& side) {
    switch (side.kind) {
    case ChangePreviewSide::Kind::missing: return "这一侧没有这个文件";
    case ChangePreviewSide::Kind::tooLarge: return "文件超过 64 MiB，没有读出来预览";
    case ChangePreviewSide::Kind::failed: return "读取失败：" + side.value;
    case ChangePreviewSide::Kind::file: break;
    }
    return {};
}

std::string sizeText(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " 字节";
    static const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    // Starts below the table because sizes under 1000 have returned already, so the loop runs at
    // least once and leaves a valid index.
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // KB and values from 100 up show no decimals: 2,340,000 bytes give "2.3 MB", 150,000,000 give
    // "150 MB". Rounding first takes halves up, so 2,500 bytes give "3 KB" where the format alone
    // would round to the even 2.
    if (unit == 0 || value >= 100) std::snprintf(text, sizeof text, "%.0f %s", std::round(value), units[unit]);
    else std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace tovak::previewfiles

namespace tovak {

PreviewFolderLease::PreviewFolderLease() {
    std::lock_guard lock(previewfiles::rootMutex);
    ++previewfiles::leases;
}

PreviewFolderLease::~PreviewFolderLease() {
    std::lock_guard lock(previewfiles::rootMutex);
    // The root is unset when no copy was ever needed. Removal happens under the lock, so
    // previewRoot cannot hand out the path while its tree is going.
    if (--previewfiles::leases == 0 && previewfiles::root) {
        removeTree(*previewfiles::root);
        // The next preview makes it again.
        previewfiles::root.reset();
    }
}

} // namespace tovak
