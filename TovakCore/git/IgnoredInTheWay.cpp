// Finding the ignored files that an operation bringing commits into the work tree would destroy.
#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/BranchTypes.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace tovak::gitops {

namespace {

// Pathspecs per ls-files run, well below any command-line limit.
constexpr size_t kPathsPerRun = 500;

enum class Entry { none, folder, other };

Entry entryAt(const std::string& root, const std::string& path) {
    struct stat st;
    if (::lstat((root + "/" + path).c_str(), &st) != 0) return Entry::none;
    return S_ISDIR(st.st_mode) ? Entry::folder : Entry::other;
}

} // namespace

std::vector<std::string> writtenPaths(const std::string& from, const std::string& to, const GitProcess& runner) {
    GitOutput out = run(runner, {"diff-tree", "-r", "--name-only", "--no-renames", "--diff-filter=d", "-z", from, to});
    return splitNonEmpty(out.stdout_, '\0');
}

std::vector<std::string> rebaseWrittenPaths(const std::string& onto, const GitProcess& runner) {
    // Onto a commit of the branch's own linear history git finds the branch up to date and
    // writes nothing at all.
    if (probe(runner, {"merge-base", "--is-ancestor", onto, "HEAD"}).status == 0 &&
        countOrZero(run(runner, {"rev-list", "--count", "--min-parents=2", onto + "..HEAD"}).text()) == 0) {
        return {};
    }
    std::vector<std::string> paths = writtenPaths("HEAD", onto, runner);
    GitOutput replayed = run(runner, {"log", "--format=", "--name-only", "--no-renames", "--no-merges", "--diff-filter=d", "-z",
                                      onto + "..HEAD"});
    for (std::string& path : splitNonEmpty(replayed.stdout_, '\0')) paths.push_back(std::move(path));
    return paths;
}

std::vector<std::string> ignoredFilesInTheWay(const std::vector<std::string>& paths, const GitProcess& runner) {
    const std::string& root = runner.directory;
    // Whatever exists where a path goes, or as a non-folder where one of its parents goes: git
    // replaces the one and deletes the other. Nearly always nothing does, and git is not asked.
    // The paths stay raw bytes throughout: they go to lstat and back to git as they came.
    std::set<std::string> inTheWay;
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        bool reachable = true;
        for (std::string& parent : folderPrefixes(path)) {
            if (folders.count(parent)) continue;
            Entry entry = entryAt(root, parent);
            if (entry == Entry::folder) {
                folders.insert(std::move(parent));
                continue;
            }
            if (entry == Entry::other) inTheWay.insert(std::move(parent));
            reachable = false;
            break;
        }
        if (reachable && entryAt(root, path) != Entry::none) inTheWay.insert(path);
    }
    // Of those, git lists the files that are untracked and ignored (a folder's such files).
    std::set<std::string> ignored;
    std::vector<std::string> candidates(inTheWay.begin(), inTheWay.end());
    for (size_t first = 0; first < candidates.size(); first += kPathsPerRun) {
        std::vector<std::string> arguments = {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--"};
        const size_t last = std::min(candidates.size(), first + kPathsPerRun);
        arguments.insert(arguments.end(), candidates.begin() + first, candidates.begin() + last);
        for (std::string& file : splitNonEmpty(run(runner, arguments).stdout_, '\0')) ignored.insert(std::move(file));
    }
    return {ignored.begin(), ignored.end()};
}

std::optional<std::string> ignoredFilesBlocker(std::string_view verb, const std::vector<std::string>& files) {
    if (files.empty()) return std::nullopt;
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() > 8) sorted.resize(8);
    const std::string v(verb);
    return v + "会覆盖这些被忽略的未跟踪文件，先把它们移到别处再" + v + "：\n" + join(sorted, "\n");
}

void refuseOverwritingIgnored(std::string_view verb, const std::vector<std::string>& paths, const GitProcess& runner) {
    if (std::optional<std::string> blocker = ignoredFilesBlocker(verb, ignoredFilesInTheWay(paths, runner))) {
        throw TovakError::unsupported(*blocker);
    }
}

} // namespace tovak::gitops
