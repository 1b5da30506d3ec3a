/*
 * Holds typed filter text back until typing pauses, and words and checks the dialogs of the file
 * tree. In TreeFilter the typed text covers the committed one, and a single pending call carries
 * it over. The dialog checks first build the target path, turn an exception from that into the
 * refusal shown, and only then look at the disk.
 */
#include "Tovak/changes/TreePaneRules.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/git/GitRepository.h"

#include <exception>

namespace tovak {

TreeFilter::TreeFilter(Clock& clock, std::function<std::string()> query, std::function<void(const std::string&)> commit)
    : clock_(clock), query_(std::move(query)), commit_(std::move(commit)) {}

void TreeFilter::edit(const std::string& text) {
    typed_ = text;
    // Cancelling comes before the comparison: with "a" committed, typing "ab" and deleting the b
    // again must leave no call that would still commit "ab".
    pending_.cancel();
    if (text == query_()) return;
    // Only the value typed last is committed: a newer keystroke cancels the waiting one.
    pending_ = clock_.schedule(commitDelay, [this, text] {
        if (typed_ == text) commit_(text);
    });
}

void TreeFilter::submit() {
    // Without this the waiting call would commit the same text a second time.
    pending_.cancel();
    if (typed_ && *typed_ != query_()) commit_(*typed_);
}

void TreeFilter::queryChanged() {
    // After the filter's own commit both texts are equal and nothing happens. A difference means
    // the change came from outside, and the waiting call would overwrite it.
    if (typed_ && *typed_ != query_()) {
        typed_.reset();
        pending_.cancel();
    }
}

std::string TreeFilter::live() const { return typed_ ? *typed_ : query_(); }

namespace treepane {

namespace {
std::string under(const std::string& root, const std::string& path) { return root + "/" + path; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string refusalText(const std::exception& e) { return e.what(); }
} // namespace

std::string trimmedFilter(const std::string& text) { return std::string(trimWhitespace(text)); }

std::string contentSearchLabel(const std::string& trimmed) { return "在文件内容里搜索「" + trimmed + "」 Ctrl+Shift+F"; }

std::string groupedDigits(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right: "1234567" becomes "1234,567" at 4, then "1,234,567" at 1. The sign is
    // added afterwards, so it never counts as a digit.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return (value < 0 ? "-" : "") + digits;
}

std::string footerText(std::int64_t fileCount, const std::optional<std::string>& notice) {
    std::string text = groupedDigits(fileCount) + " 个文件";
    if (notice) text += " · " + *notice;
    return text;
}

std::optional<std::string> newFileRefusal(const std::optional<std::string>& root, const std::string& name,
                                          const std::string& folder) {
    // A blank name gets no refusal text, so none does not mean that the name can be used.
    if (!root || trimWhitespaceAndNewlines(name).empty()) return std::nullopt;
    std::string path;
    try {
        path = GitRepository::newFilePath(name, folder);
    } catch (const std::exception& e) {
        return refusalText(e);
    }
    const std::string full = under(*root, path);
    if (isDirectory(full)) return std::string("已经有叫这个名字的文件夹了。");
    if (pathExists(full)) return "已经有 " + path + " 了，换个名字。";
    return std::nullopt;
}

std::string newFileMessage(const std::string& folder) {
    const std::string label = folder.empty() ? "项目根目录" : "「" + folder + "」";
    return "建在" + label + "里，是一个空文件，建好后直接打开。名字里带 / 会顺便建文件夹。Ctrl+Alt+Z 可撤销。";
}

std::string renameTarget(const std::string& path, const std::string& name) {
    return GitRepository::newFilePath(name, folderOf(path));
}

std::optional<std::string> renameRefusal(const std::optional<std::string>& root, const std::string& path,
                                         const std::string& name) {
    if (!root || trimWhitespaceAndNewlines(name).empty()) return std::nullopt;
    std::string target;
    try {
        target = renameTarget(path, name);
    } catch (const std::exception& e) {
        return refusalText(e);
    }
    if (target == path) return std::nullopt;
    // "Readme.md" to "readme.md" stops here; on a disk that ignores case the existence check below
    // would find the file itself.
    const std::string lowTarget = lowercased(target), lowPath = lowercased(path);
    if (lowTarget == lowPath) return std::string("只改字母大小写暂不支持。");
    // The added slash lets "src" become "src2" but refuses "src/old".
    if (lowTarget.rfind(lowPath + "/", 0) == 0) return std::string("不能把文件夹挪进它自己里面。");
    if (pathExists(under(*root, target))) return "已经有 " + target + " 了，换个名字。";
    return std::nullopt;
}

std::string renameMessage(const std::string& path) {
    return "「" + path + "」改成什么？只改磁盘上的文件，名字里带 / 会挪到对应的文件夹。Ctrl+Alt+Z 可撤销。";
}

std::string deleteTitle(bool folder) { return folder ? "删除文件夹" : "删除文件"; }

std::string deleteMessage(const std::string& path, bool folder) {
    return "「" + path + "」" + (folder ? "和里面的所有文件" : "") + "会移到废纸篓。Ctrl+Alt+Z 可以放回来，也能在废纸篓里找回。";
}

bool isFolderAt(const std::optional<std::string>& root, const std::string& path) {
    return root && isDirectory(under(*root, path));
}

} // namespace treepane

} // namespace tovak
