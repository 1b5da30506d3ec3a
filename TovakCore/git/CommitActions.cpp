/*
 * Works on single commits: it tells what may be done with one, rewords it, applies or reverts it,
 * branches from it, and compares two commits. Revisions are resolved to ids before use, so the
 * later git calls in an operation refer to the same commit. The changing calls reword and
 * applyCommit first require the caller's fingerprint to match and then consult readAbilities. The
 * probe helper is used where a non-zero exit is an answer to be examined, and run where it is an
 * error.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"
#include "TovakCore/git/RevisionRead.h"

#include "TovakCore/base/Executor.h"

namespace tovak {

using namespace gitops;

namespace {

// The command is passed to git, while the verb goes into messages shown to the user.
struct ApplyWords {
    const char* command;
    const char* verb;
};

ApplyWords wordsOf(GitRepository::ApplyKind kind) {
    if (kind == GitRepository::ApplyKind::revert) return {"revert", "撤回"};
    return {"cherry-pick", "挑选"};
}

} // namespace

// Takes an already chosen runner and opens no Operation, so it serves both inside performRead and
// in the middle of reword and applyCommit.
GitRepository::CommitAbilities GitRepository::readAbilities(const std::string& commit, const GitProcess& runner) {
    const std::string id = resolveCommit(commit, runner);
    // HEAD does not resolve on a branch without commits. The empty text that results then skips
    // the ancestor test and makes isHead false.
    const std::string head = trimmedText(probe(runner, {"rev-parse", "--verify", "--quiet", "HEAD"}));
    CommitAbilities abilities;
    if (!head.empty()) {
        // Git exits with 0 when the first commit is an ancestor of the second. Comparing the ids
        // first saves that run for HEAD itself.
        abilities.onCurrentBranch = id == head || probe(runner, {"merge-base", "--is-ancestor", id, head}).status == 0;
    }
    // One remote-tracking ref that contains the commit is enough, hence the count of 1. These refs
    // are local, so the answer is as recent as the last fetch or push.
    GitOutput contains =
        probe(runner, {"for-each-ref", "--contains=" + id, "--count=1", "--format=%(refname)", "refs/remotes/"});
    abilities.pushed = !contains.stdout_.empty();
    GitOutput parents = run(runner, {"rev-list", "--parents", "-n", "1", id});
    size_t chunks = 0;
    // The output is the commit's id followed by its parents: a root commit gives 1 chunk, an
    // ordinary one 2 and a merge 3 or more. Chunks of bare white space are not counted.
    for (const std::string& chunk : splitNonEmpty(parents.text(), ' ')) {
        if (!trimmed(chunk).empty()) ++chunks;
    }
    abilities.isMerge = chunks >= 3;
    abilities.isHead = !head.empty() && id == head;
    return abilities;
}

GitRepository::CommitAbilities GitRepository::abilities(const std::string& commit, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    CommitAbilities result = performRead([&](const GitProcess& g) { return readAbilities(commit, g); }, r);
    throwIfStopped(stop);
    return result;
}

// Replaces the message of HEAD and returns the id of the commit that takes its place. Commits with
// later ones on top are refused, as are commits that a remote-tracking ref already contains.
std::string GitRepository::reword(const std::string& commit, const std::string& message,
                                  const std::string& expectedFingerprint) {
    Operation op(*this);
    requireFingerprint(expectedFingerprint);
    if (trimmed(message).empty()) throw TovakError::unsupported("提交说明不能为空。");
    GitProcess r = runner();
    CommitAbilities a = readAbilities(commit, r);
    if (!a.isHead) throw TovakError::unsupported("只能修改当前分支最新一个提交的说明。");
    if (a.pushed) throw TovakError::unsupported("这个提交已经推送到远端，修改说明会和远端分叉，没有修改。");
    // Given without paths, --only leaves staged changes out of the amended commit, so just the
    // message changes. --allow-empty lets a commit that has no changes of its own be reworded as
    // well.
    run(r, {"commit", "--amend", "--only", "--allow-empty", "--cleanup=verbatim", "--file=-"}, message);
    return trimmedText(run(r, {"rev-parse", "HEAD"}));
}

// Brings the commit's change, or its reverse, into the index and work tree without committing, and
// returns the paths it touched. With intoWorkTree the change ends up unstaged.
std::vector<std::string> GitRepository::applyCommit(const std::string& commit, ApplyKind kind,
                                                    const std::string& expectedFingerprint, bool intoWorkTree) {
    Operation op(*this);
    State state = requireFingerprint(expectedFingerprint);
    const ApplyWords words = wordsOf(kind);
    // Starting from an empty status means that the staged names listed at the end come from this
    // command and not from earlier work.
    if (!state.files.empty()) {
        throw TovakError::unsupported(std::string("工作区和暂存区要先清空（提交或丢弃现有改动），才能") + words.verb + "提交。");
    }
    GitProcess r = runner();
    const std::string id = resolveCommit(commit, r);
    CommitAbilities a = readAbilities(id, r);
    // The two kinds need opposite answers: a cherry-pick of a commit already on the branch is
    // refused, and so is a revert of one that is not on it.
    if (kind == ApplyKind::cherryPick && a.onCurrentBranch) throw TovakError::unsupported("这个提交已经在当前分支上了。");
    if (kind == ApplyKind::revert && !a.onCurrentBranch) throw TovakError::unsupported("只能撤回当前分支上的提交。");

    // The change is taken against the first parent, as the command below takes it; a revert
    // writes the parent's side.
    const std::string parent = parentOrEmptyTree(id, r);
    // This check has to come before the command, while nothing has been written yet. The two
    // revisions swap places for a revert, because its result is the parent's content.
    refuseOverwritingIgnored(words.verb, kind == ApplyKind::revert ? writtenPaths(id, parent, r) : writtenPaths(parent, id, r), r);

    std::vector<std::string> arguments = {words.command, "--no-commit"};
    // Git refuses to revert or cherry-pick a merge without being told which parent to compare
    // with. Parent 1 matches the parent used for the path check above.
    if (a.isMerge) arguments.insert(arguments.end(), {"-m", "1"});
    arguments.push_back(id);
    // A conflict gives a non-zero status, which must reach the recovery below instead of leaving
    // as an exception.
    GitOutput applied = probe(r, arguments);

    // Removes what git remembers of the operation, so that it does not go on reporting one in
    // progress. Probes are used because any of these states may be absent. After a failure this
    // must follow --abort, which needs that same state.
    auto clearState = [&] {
        probe(r, {words.command, "--quit"});
        probe(r, {"update-ref", "-d", "REVERT_HEAD"});
        probe(r, {"update-ref", "-d", "CHERRY_PICK_HEAD"});
    };
    if (applied.status != 0) {
        // Only what the command itself changed is taken back: an agent may be editing other files
        // right now, and a hard reset would throw their edits away. --abort knows the command's
        // own state; "reset --merge" takes back index entries and the files they wrote but keeps
        // unstaged changes (and refuses rather than overwrite one it cannot keep).
        probe(r, {words.command, "--abort"});
        // This is run and not probe: if the reset refuses, its error goes out in place of the
        // message that everything was restored.
        run(r, {"reset", "--merge", "--quiet"});
        clearState();
        throw TovakError::unsupported(std::string(words.verb) + "时有冲突，已恢复原样，没有改动。");
    }
    clearState();
    // NUL separators keep git from quoting unusual file names, so the paths can be returned as
    // they are.
    GitOutput names = run(r, {"diff", "--cached", "--name-only", "-z"});
    std::vector<std::string> paths = splitNonEmpty(names.text(), '\0');
    // A mixed reset puts the index back to HEAD and leaves the files alone. The names have to be
    // read before it, since the staged diff is empty afterwards.
    if (intoWorkTree) run(r, {"reset", "--quiet"});
    return paths;
}

std::string GitRepository::suggestedMessage(const std::string& commit, ApplyKind kind, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    std::string result = performRead(
        [&](const GitProcess& g) {
            const std::string id = resolveCommit(commit, g);
            const std::string message = trimmedText(run(g, {"show", "-s", "--format=%B", id}));
            // The id is the full resolved one, even if the caller passed a branch name or a short
            // id.
            if (kind == ApplyKind::cherryPick) return message + "\n\n(cherry picked from commit " + id + ")\n";
            // The subject is the text before the first line feed: "Fix a\n\nDetails" gives "Fix
            // a". If there is no line feed, find returns npos and substr takes the whole message.
            const std::string subject = message.substr(0, message.find('\n'));
            return "Revert \"" + subject + "\"\n\nThis reverts commit " + id + ".\n";
        },
        r);
    throwIfStopped(stop);
    return result;
}

// Creates the branch at the commit without switching to it. The name is checked for validity
// before it is built into a ref name for the existence test.
void GitRepository::createBranch(const std::string& name, const std::string& commit) {
    Operation op(*this);
    GitProcess r = runner();
    const std::string id = resolveCommit(commit, r);
    if (!isBranchName(name, r)) throw TovakError::unsupported("「" + name + "」不是有效的分支名。");
    if (probe(r, {"rev-parse", "--verify", "--quiet", "refs/heads/" + name}).status == 0) {
        throw TovakError::unsupported("分支「" + name + "」已经存在。");
    }
    run(r, {"branch", "--", name, id});
}

CommitDetail GitRepository::compareDetail(const std::string& base, const std::string& target, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    CommitDetail detail = performRead(
        [&](const GitProcess& g) {
            const std::string baseID = resolveCommit(base, g);
            const std::string targetID = resolveCommit(target, g);
            // Name and time come from the target commit; the base contributes just its id and
            // tree. A NUL between the two values cannot clash with a character in the name.
            GitOutput shown = run(g, {"show", "-s", "--format=%cn%x00%ct", targetID});
            std::vector<std::string> chunks = splitNonEmpty(shown.text(), '\0');
            std::string committer;
            double date = 0;
            if (!chunks.empty()) {
                committer = chunks.front();
                // The output of show ends with a line feed, which is trimmed before parsing. If
                // the time cannot be parsed, the date stays 0.
                if (auto v = parseDouble(trimWhitespaceAndNewlines(chunks.back()))) date = *v;
            }
            CommitDetail d(targetID, "", committer, date, treeChanges(baseID, targetID, g));
            d.comparisonBase = baseID;
            d.comparesCommits = true;
            return d;
        },
        r);
    throwIfStopped(stop);
    return detail;
}

// The path and status are taken from the given file entry, while both revisions are resolved anew,
// so the entry should belong to the same pair.
FileDiff GitRepository::compareDiff(const std::string& base, const std::string& target, const CommitFileChange& file,
                                    std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    FileDiff diff = performRead(
        [&](const GitProcess& g) {
            const std::string baseID = resolveCommit(base, g);
            const std::string targetID = resolveCommit(target, g);
            return revisionDiff(baseID, targetID, file.path, file.status, g, true);
        },
        r);
    throwIfStopped(stop);
    return diff;
}

} // namespace tovak
