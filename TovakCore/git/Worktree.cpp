// Worktrees: the listing, each worktree's state read a few at a time, the agent guess, and the
// removal of a linked worktree when nothing would be lost.
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tovak {

namespace {

constexpr size_t parallelReads = 4;
constexpr size_t gitFileLimit = 1024 * 1024;

// The text of a ".git" file, or nothing when it is no readable UTF-8 file.
std::optional<std::string> gitFileText(const std::string& folder) {
    BoundedRead read = readFileBounded(joinPath(folder, ".git"), gitFileLimit);
    if (!read.ok()) return std::nullopt;
    return decodeUtf8Strict(read.data);
}

// The git directory a "gitdir:" file names, absolute or relative to the folder.
std::optional<std::string> gitDirFromFile(const std::string& folder) {
    std::optional<std::string> text = gitFileText(folder);
    if (!text || !startsWith(*text, "gitdir:")) return std::nullopt;
    std::string dir(trimWhitespaceAndNewlines(std::string_view(*text).substr(7)));
    if (dir.empty()) return std::nullopt;
    return dir.front() == '/' ? dir : joinPath(folder, dir);
}

std::optional<double> modificationTime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

} // namespace

std::string WorktreeInfo::title() const {
    if (branch) return *branch;
    if (head) return graphemePrefix(*head, 7);
    return "（无提交）";
}

std::vector<WorktreeInfo> WorktreeInfo::parse(std::string_view text) {
    std::vector<WorktreeInfo> out;
    std::vector<std::string_view> blocks = splitView(text, "\n\n");
    for (size_t position = 0; position < blocks.size(); ++position) {
        std::optional<std::string> path, branch, head;
        bool skipped = false;
        bool any = false;
        for (std::string_view line : splitView(blocks[position], "\n")) {
            if (line.empty()) continue;
            any = true;
            if (startsWith(line, "worktree ")) path = std::string(line.substr(9));
            else if (startsWith(line, "HEAD ")) head = std::string(line.substr(5));
            else if (startsWith(line, "branch ")) {
                std::string_view ref = line.substr(7);
                if (startsWith(ref, "refs/heads/")) ref.remove_prefix(11);
                branch = std::string(ref);
            } else if (line == "bare" || startsWith(line, "prunable")) {
                skipped = true;
            }
        }
        if (!any || skipped || !path) continue;
        out.push_back(WorktreeInfo{std::move(*path), std::move(branch), std::move(head), position == 0});
    }
    return out;
}

std::optional<std::string> WorktreeInfo::mainRoot(const std::string& folder) {
    std::optional<std::string> dir = gitDirFromFile(folder);
    if (!dir) return std::nullopt;
    std::string standard = normalizePath(*dir);
    size_t at = standard.rfind("/.git/worktrees/");
    if (at == std::string::npos) return std::nullopt;
    return standard.substr(0, at);
}

std::string_view rawText(WorktreeAgent agent) { return agent == WorktreeAgent::codex ? "codex" : "claudeCode"; }
std::string_view title(WorktreeAgent agent) { return agent == WorktreeAgent::codex ? "Codex" : "Claude Code"; }

std::optional<WorktreeAgent> worktreeAgentFromRaw(std::string_view raw) {
    if (raw == "codex") return WorktreeAgent::codex;
    if (raw == "claudeCode") return WorktreeAgent::claudeCode;
    return std::nullopt;
}

std::optional<WorktreeAgent> guessWorktreeAgent(std::string_view path) {
    if (contains(path, "/.codex/worktrees/")) return WorktreeAgent::codex;
    if (contains(path, "/.claude/worktrees/")) return WorktreeAgent::claudeCode;
    return std::nullopt;
}

bool WorktreeStatus::canRemove() const {
    if (info.isMain || unreadable || changes != 0) return false;
    // A branch keeps its commits after the worktree is gone; a detached HEAD does not.
    return ownCommits == 0 || info.branch.has_value();
}

std::string WorktreeStatus::folder() const {
    std::vector<std::string> parts = splitNonEmpty(info.path, '/');
    if (parts.empty()) return {};
    if (parts.size() == 1) return parts.front();
    return parts[parts.size() - 2] + "/" + parts.back();
}

// ---------------------------------------------------------------------------------------------
// Repository operations

std::vector<WorktreeInfo> GitRepository::worktrees(std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    GitOutput out = performRead(
        [](const GitProcess& g) {
            GitRunOptions allow;
            allow.allowFailure = true;
            return g.run({"worktree", "list", "--porcelain"}, allow);
        },
        r);
    throwIfStopped(stop);
    if (out.status != 0) return {};
    return WorktreeInfo::parse(out.text());
}

WorktreeStatus GitRepository::readWorktreeStatus(const WorktreeInfo& info, const Environment& environment) {
    WorktreeStatus status{info, 0, 0, std::nullopt, false};
    GitProcess g(info.path, environment);
    GitRunOptions allow;
    allow.allowFailure = true;
    try {
        GitOutput out = g.run({"status", "--porcelain=v2", "-z", "--untracked-files=normal"}, allow);
        if (out.status != 0) {
            status.unreadable = true;
            return status;
        }
        std::vector<std::string_view> pieces = splitView(out.stdout_, std::string_view("\0", 1));
        for (size_t i = 0; i < pieces.size(); ++i) {
            std::string_view p = pieces[i];
            if (startsWith(p, "1 ") || startsWith(p, "u ") || startsWith(p, "? ")) {
                ++status.changes;
            } else if (startsWith(p, "2 ")) {
                ++status.changes;
                ++i;  // the source path of the rename or copy is its own field
            }
        }
    } catch (const std::exception&) {
        status.unreadable = true;
        return status;
    }

    if (info.head) {
        std::vector<std::string> arguments{"rev-list", "--count", *info.head, "--not"};
        // An exclusion applies to the next --branches only: the worktree's own branch must not
        // hide its commits, while other branches, remotes and tags do.
        if (info.branch) arguments.push_back("--exclude=" + *info.branch);
        arguments.insert(arguments.end(), {"--branches", "--remotes", "--tags"});
        try {
            GitOutput out = g.run(arguments, allow);
            if (out.status == 0) status.ownCommits = parseInt(trimWhitespaceAndNewlines(out.text())).value_or(0);
        } catch (const std::exception&) {
            // The count stays 0; the rest of the status stands.
        }
    }

    std::string gitDir = gitDirFromFile(info.path).value_or(joinPath(info.path, ".git"));
    std::optional<double> index = modificationTime(joinPath(gitDir, "index"));
    std::optional<double> head = modificationTime(joinPath(gitDir, "HEAD"));
    if (index && head) status.modified = std::max(*index, *head);
    else status.modified = index ? index : head;
    return status;
}

std::vector<WorktreeStatus> GitRepository::worktreeStatuses(const std::vector<WorktreeInfo>& infos) {
    Operation op(*this);
    const Environment environment = environment_;
    std::vector<WorktreeStatus> results(infos.size());
    if (infos.empty()) return results;
    // The reads share nothing with the object, so its executor is given up while they run.
    performRead(
        [&](const GitProcess&) {
            std::atomic<size_t> next{0};
            auto worker = [&] {
                for (size_t i = next++; i < infos.size(); i = next++) results[i] = readWorktreeStatus(infos[i], environment);
            };
            std::vector<std::thread> threads;
            size_t count = std::min(parallelReads, infos.size());
            for (size_t t = 1; t < count; ++t) threads.emplace_back(worker);
            worker();
            for (std::thread& t : threads) t.join();
            return 0;
        },
        GitProcess(initialURL_, environment));
    return results;
}

void GitRepository::removeWorktree(const WorktreeStatus& status) {
    const std::string refusal = "这个工作树还有没提交的改动或只在这里的提交，不能清理。";
    if (!status.canRemove()) throw TovakError::unsupported(refusal);
    Operation op(*this);
    GitProcess r = runner();
    // The status the user saw may be old: an agent can have committed on a detached HEAD since.
    // The worktree is listed and read again inside this operation, right before git removes it.
    GitRunOptions allow;
    allow.allowFailure = true;
    GitOutput listed = r.run({"worktree", "list", "--porcelain"}, allow);
    std::optional<WorktreeInfo> fresh;
    if (listed.status == 0) {
        for (WorktreeInfo& info : WorktreeInfo::parse(listed.text())) {
            if (info.path == status.info.path) {
                fresh = std::move(info);
                break;
            }
        }
    }
    if (!fresh) throw TovakError::staleSnapshot();
    if (!readWorktreeStatus(*fresh, environment_).canRemove()) throw TovakError::unsupported(refusal);
    r.run({"worktree", "remove", "--", status.info.path});
}

} // namespace tovak
