/*
 * Adds rules to the work tree's .gitignore and takes files out of git's index while they stay on
 * disk. appendToGitignore makes the edit; addToGitignore puts an optional fingerprint check in
 * front of it, and stopTracking combines it with git rm --cached. stopTracking captures the index
 * entry and .gitignore before changing them, so a failure can be rolled back and a success undone.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include "TovakCore/git/FileStamp.h"

#include <sys/stat.h>

namespace tovak {

using namespace gitops;

namespace {

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Decodes whole code points, since a byte search for 0x85 would also hit the second byte of "Å"
// (C3 85). nextCodePoint moves pos forward.
bool holdsLineBreak(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (isLineBreak(nextCodePoint(text, pos))) return true;
    }
    return false;
}

// The text split at every newline character.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into text, which must outlive them. "a\r\nb" gives "a", "" and "b"; an empty
    // text gives one empty chunk.
    std::vector<std::string_view> chunks;
    size_t start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t here = pos;
        if (isLineBreak(nextCodePoint(text, pos))) {
            chunks.push_back(text.substr(start, here - start));
            start = pos;
        }
    }
    chunks.push_back(text.substr(start));
    return chunks;
}

} // namespace

// Builds a rule that matches the path literally: the leading slash anchors it to the folder of
// .gitignore, and backslashes disarm glob characters. "a*b" gives "/a\*b", or "/a\*b/" for a
// folder.
std::string GitRepository::ignorePattern(std::string_view path, bool folder) {
    std::string result;
    bool lastEscaped = false;
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        lastEscaped = false;
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '!' || c == '#' || c == '\\') {
            result += '\\';
            lastEscaped = true;
        } else if (c == ' ' && result.empty()) {
            result += '\\';
            lastEscaped = true;
        }
        result += c;
    }
    if (!path.empty() && path.back() == ' ' && !lastEscaped) result.insert(result.size() - 1, 1, '\\');
    std::string line = "/" + result;
    if (folder) line += '/';
    return line;
}

void GitRepository::appendToGitignore(const std::string& line) {
    Operation op(*this);
    GitProcess r = runner();
    WorktreeFile before = captureWorktreeFile(".gitignore", r.directory, false);
    if (holdsLineBreak(line)) throw TovakError::unsupported("文件名含有换行，无法添加到 .gitignore。");
    if (before.linkDestination) throw TovakError::unsupported(".gitignore 是符号链接，不能添加忽略规则。");
    std::string text;
    if (before.data) {
        std::optional<std::string> decoded = UTF8Text::decode(*before.data);
        if (!decoded) throw TovakError::unsupported(".gitignore 不是 UTF-8 文本，无法添加忽略规则。");
        text = std::move(*decoded);
    }
    for (std::string_view chunk : splitLines(text)) {
        if (chunk == line) return;
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line;
    text += '\n';
    WorktreeFile after(".gitignore", std::move(text), before.permissions.value_or(0644));
    writeWorktreeFile(after, r.directory);
}

void GitRepository::addToGitignore(const std::string& line, const std::optional<std::string>& expectedFingerprint) {
    Operation op(*this);
    if (expectedFingerprint) requireFingerprint(*expectedFingerprint);
    appendToGitignore(line);
}

std::optional<std::string> GitRepository::stopTrackingBlocker(const std::string& path, const GitProcess& runner) {
    const std::string location = projectFileURL(path, runner.directory);
    struct stat st;
    if (::lstat(location.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
        return std::string("本机需要有这份文件。");
    }
    // A dry run lets git decide: it refuses when the staged content differs from both the file and
    // HEAD, because removing the entry would lose that content.
    if (probe(runner, {"rm", "--dry-run", "--cached", "--", path}).status != 0) {
        return std::string("Git 无法保留当前的暂存版本。请先取消这个文件的暂存。");
    }
    return std::nullopt;
}

std::optional<std::string> GitRepository::stopTrackingBlocker(const std::string& path) {
    Operation op(*this);
    return stopTrackingBlocker(path, runner());
}

UndoStep GitRepository::stopTracking(const std::string& path, const std::string& expectedFingerprint) {
    Operation op(*this);
    requireFingerprint(expectedFingerprint);
    GitProcess r = runner();
    if (std::optional<std::string> blocker = stopTrackingBlocker(path, r)) throw TovakError::unsupported(*blocker);
    UndoStep indexStep = captureIndex({path});
    WorktreeFile before = captureWorktreeFile(".gitignore", r.directory, false);
    // Checked again so that the two captures above belong to the state the caller saw.
    requireFingerprint(expectedFingerprint);
    run(r, {"rm", "--cached", "--", path});

    // From here on every way out either completes or puts the index entry and .gitignore back.
    auto rollBack = [&] {
        restoreIndex(indexStep.as<UndoStep::Index>().entries);
        WorktreeFile now = captureWorktreeFile(".gitignore", r.directory, false);
        if (!(now == before)) writeWorktreeFile(before, r.directory);
    };
    GitOutput check;
    try {
        appendToGitignore(ignorePattern(path, false));
        GitRunOptions options;
        // check-ignore answers with its exit status, 0 for ignored and 1 for not, so a nonzero
        // status must come back as a value. The "./" keeps a path that starts with ":" from being
        // read as pathspec magic.
        options.allowFailure = true;
        options.literalPathspecs = false;
        check = r.run({"check-ignore", "--no-index", "--quiet", "--", "./" + path}, options);
    } catch (...) {
        rollBack();
        throw;
    }
    // Another rule, such as "!name" in a deeper .gitignore, can win over the line just added.
    if (check.status != 0) {
        rollBack();
        throw TovakError::unsupported("这个文件被其他规则重新纳入跟踪。请检查目录里的 .gitignore。");
    }
    return UndoStep::group({indexStep, UndoStep::worktree({before})});
}

// A folder counts as tracked when a file below it is, because ls-files lists those too.
bool GitRepository::isTracked(const std::string& path) {
    Operation op(*this);
    GitProcess r = runner();
    return !run(r, {"ls-files", "--", path}).stdout_.empty();
}

} // namespace tovak
