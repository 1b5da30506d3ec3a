#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/RevisionRead.h"

#include <set>

namespace tovak {

using namespace gitops;

namespace {

TovakError noSuchBranch(const std::string& name) { return TovakError::unsupported("分支「" + name + "」不存在。"); }
TovakError noSuchTag(const std::string& name) { return TovakError::unsupported("标签「" + name + "」不存在。"); }

} // namespace

bool GitRepository::isBranchName(const std::string& name, const GitProcess& runner) {
    // A leading "-" would reach git as an option; git itself accepts some such names.
    if (name.empty() || name.front() == '-') return false;
    GitOutput out = probe(runner, {"check-ref-format", "--branch", name});
    // git expands forms such as @{-1} to another branch's name: only a name printed back
    // unchanged is that name.
    return out.status == 0 && out.text() == name + "\n";
}

void GitRepository::validateBranchName(const std::string& name, const GitProcess& runner) {
    if (!isBranchName(name, runner)) throw TovakError::unsupported("「" + name + "」不是有效的分支名。");
}

bool GitRepository::branchHasOwnCommits(const std::string& name) {
    Operation op(*this);
    GitProcess r = runner();
    // An expression such as "main~1" must not pass as a branch because it resolves.
    if (!isBranchName(name, r)) throw noSuchBranch(name);
    std::optional<std::string> tip = resolveRevision("refs/heads/" + name, r);
    if (!tip) throw noSuchBranch(name);
    GitOutput refs = run(r, {"for-each-ref", "--format=%(objectname) %(refname)", "refs/heads", "refs/remotes", "refs/tags"});
    const std::string own = "refs/heads/" + name;
    // Every other ref goes in as one line on standard input, since a repository can have more refs
    // than a command line holds. Each is given by the object it held when listed, once per object:
    // git then looks up no ref names at all. git 2.39 reads no "--not" there, so each is negated
    // with "^".
    std::string input = *tip + "\n";
    std::set<std::string_view> seen;
    const std::string listing = refs.text();
    for (std::string_view line : splitView(listing, "\n")) {
        size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view object = line.substr(0, space);
        std::string_view ref = line.substr(space + 1);
        if (ref.empty() || ref == own || endsWith(ref, "/HEAD") || !seen.insert(object).second) continue;
        input += '^';
        input += object;
        input += '\n';
    }
    GitOutput count = run(r, {"rev-list", "--count", "--stdin"}, input);
    auto n = parseInt(trimWhitespaceAndNewlines(count.text()));
    return n && *n > 0;
}

UndoStep GitRepository::deleteBranch(const std::string& name) {
    Operation op(*this);
    GitProcess r = runner();
    if (!isBranchName(name, r)) throw noSuchBranch(name);
    std::optional<std::string> tip = resolveRevision("refs/heads/" + name, r);
    if (!tip) throw noSuchBranch(name);
    requireBranchNotInUse(name, r);
    run(r, {"branch", "-D", "--", name});
    return UndoStep::ref("refs/heads/" + name, *tip, std::nullopt);
}

void GitRepository::requireBranchNotInUse(const std::string& name, const GitProcess& runner) {
    if (currentBranchRef(runner) == "refs/heads/" + name) {
        throw TovakError::unsupported("不能删除当前所在的分支，先切换到别的分支。");
    }
    for (const WorktreeInfo& worktree : worktrees()) {
        if (worktree.branch && *worktree.branch == name) {
            throw TovakError::unsupported("分支「" + name + "」正被工作树 " + worktree.path + " 使用，不能删除。");
        }
    }
}

UndoStep GitRepository::renameBranch(const std::string& from, const std::string& to) {
    Operation op(*this);
    GitProcess r = runner();
    validateBranchName(to, r);
    if (!isBranchName(from, r)) throw noSuchBranch(from);
    if (!resolveRevision("refs/heads/" + from, r)) throw noSuchBranch(from);
    if (resolveRevision("refs/heads/" + to, r)) throw TovakError::unsupported("分支「" + to + "」已经存在。");
    run(r, {"branch", "-m", "--", from, to});
    return UndoStep::renameBranch(from, to);
}

UndoStep GitRepository::createTag(const std::string& name, const std::string& commit, const std::string& message) {
    Operation op(*this);
    GitProcess r = runner();
    const std::string id = resolveCommit(commit, r);
    if (name.empty() || name.front() == '-' || probe(r, {"check-ref-format", "refs/tags/" + name}).status != 0) {
        throw TovakError::unsupported("「" + name + "」不是有效的标签名。");
    }
    const std::string ref = "refs/tags/" + name;
    if (resolveRevision(ref, r)) throw TovakError::unsupported("标签「" + name + "」已经存在。");
    const std::string text = trimmed(message);
    if (!text.empty()) {
        run(r, {"tag", "-a", "--cleanup=verbatim", "--file=-", "--", name, id}, text + "\n");
    } else {
        run(r, {"tag", "--", name, id});
    }
    return UndoStep::ref(ref, std::nullopt, resolveRevision(ref, r));
}

UndoStep GitRepository::deleteTag(const std::string& name) {
    Operation op(*this);
    GitProcess r = runner();
    const std::string ref = "refs/tags/" + name;
    // "v1^" would resolve to the tagged commit: only a well-formed tag name is looked up.
    if (!isRefName(ref, r) || name.empty() || name.front() == '-') throw noSuchTag(name);
    std::optional<std::string> value = resolveRevision(ref, r);
    if (!value) throw noSuchTag(name);
    run(r, {"tag", "-d", "--", name});
    return UndoStep::ref(ref, *value, std::nullopt);
}

std::vector<std::string> GitRepository::tags(const std::string& commit) {
    Operation op(*this);
    GitProcess r = runner();
    std::optional<std::string> id = verifiedCommit(commit, r);
    if (!id) throw TovakError::unsupported("无效的提交编号。");
    GitOutput out = run(r, {"tag", "--points-at", *id});
    std::vector<std::string> names;
    const std::string listing = out.text();
    for (std::string_view line : splitView(listing, "\n")) {
        if (!line.empty()) names.emplace_back(line);
    }
    return names;
}

} // namespace tovak
