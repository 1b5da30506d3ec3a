/*
 * Updates remote-tracking refs by running git fetch so that a remote asking for credentials makes
 * it fail rather than wait. A fetch of one branch and a fetch of all remotes both go through
 * runFetch, which prepares the environment, applies the time limit and masks addresses in git's
 * errors. fetchRemoteChanges reads the remote refs before and after such a fetch and compares the
 * two pictures.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include <algorithm>
#include <cstdlib>

namespace tovak {

using namespace gitops;

void GitRepository::runFetch(const std::string& root, const Environment& environment,
                             const std::vector<std::string>& arguments, double timeout) {
    GitProcess plain(root, environment);
    // An unset key exits 1 and prints nothing; only a failure to run git ends the fetch here.
    std::string sshCommand = trimmedText(probe(plain, {"config", "--get", "core.sshCommand"}));

    // The variable outranks core.sshCommand in git, so setting it without the checks below would
    // silently replace a configured command.
    Environment env = environment;
    // The user's own ssh command, wherever it is set, is theirs to configure; only git's default
    // ssh is told never to ask.
    if (!env.count("GIT_SSH_COMMAND") && !std::getenv("GIT_SSH_COMMAND") && sshCommand.empty()) {
        env["GIT_SSH_COMMAND"] = "ssh -o BatchMode=yes -o ConnectTimeout=15";
    }
    // The program exits with a failure and prints nothing, so a password request ends at once.
    // Unlike the ssh command, these two replace whatever the caller's environment holds.
    env["GIT_ASKPASS"] = "/usr/bin/false";
    env["SSH_ASKPASS"] = "/usr/bin/false";
    GitProcess fetching(root, std::move(env));

    // Settings given with -c must stand before the subcommand; the caller's arguments follow it,
    // so they can only be options and operands of fetch itself.
    std::vector<std::string> full = {"-c", "gc.auto=0", "-c", "credential.interactive=never", "fetch"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    GitRunOptions options;
    options.timeout = timeout;
    try {
        fetching.run(full, options);
    } catch (const TovakError& e) {
        // git names the remote's address in its messages, token and all.
        if (e.kind() != TovakError::Kind::git) throw;
        throw TovakError::git(e.exitCode(), GitRemote::maskURLs(e.message()));
    }
}

bool GitRepository::fetch(const std::string& root, const Environment& environment, double timeout,
                          const std::optional<FetchTarget>& target) {
    if (target) {
        // The names become a refspec: "*" or ":" in them would fetch other refs or write elsewhere.
        const std::string source = "refs/heads/" + target->branch;
        // For remote "origin" and branch "main" the refspec becomes
        // "+refs/heads/main:refs/remotes/origin/main"; the plus lets a rewritten branch replace
        // the old tracking ref.
        const std::string destination = "refs/remotes/" + target->remote + "/" + target->branch;
        GitProcess checker(root, environment);
        if (!isRefName(source, checker) || !isRefName(destination, checker)) {
            throw TovakError::unsupported("「" + target->remote + "/" + target->branch + "」不是有效的远端分支。");
        }
        Environment env = environment;
        // The delivery flow reads git's English wording ("couldn't find remote ref").
        env["LC_ALL"] = "C";
        // The "--" keeps a remote name that starts with a dash from being read as an option.
        runFetch(root, env,
                 {"--quiet", "--no-tags", "--", target->remote,
                  "+" + source + ":" + destination},
                 timeout);
        return true;
    }
    GitProcess runner(root, environment);
    // False means there was no remote to ask; a failed fetch throws instead.
    if (run(runner, {"remote"}).stdout_.empty()) return false;
    runFetch(root, environment, {"--all", "--prune", "--quiet"}, timeout);
    return true;
}

std::map<std::string, RemoteBranch> GitRepository::remoteBranchRefs(const GitProcess& runner,
                                                                    const std::vector<std::string>& remotes) {
    GitOutput out = run(runner, {"for-each-ref", "--format=%(refname)%09%(symref)%09%(objectname)", "refs/remotes/"});
    std::map<std::string, RemoteBranch> picture;
    for (RemoteBranch& branch : parseRefs(out.text(), remotes).second) {
        std::string key = branch.id();
        picture.emplace(std::move(key), std::move(branch));
    }
    return picture;
}

std::optional<std::vector<RemoteBranchChange>> GitRepository::fetchRemoteChanges(const std::string& root,
                                                                                 const Environment& environment) {
    GitProcess runner(root, environment);
    std::vector<std::string> remotes = splitNonEmpty(run(runner, {"remote"}).text(), '\n');
    // No remotes gives nothing, while a fetch that changed nothing gives an empty list, so callers
    // can tell the two apart.
    if (remotes.empty()) return std::nullopt;
    // This picture has to be taken before the fetch, which overwrites the refs it describes.
    // Pruning then makes branches gone from the remote drop out of the second picture.
    std::map<std::string, RemoteBranch> before = remoteBranchRefs(runner, remotes);
    runFetch(root, environment, {"--all", "--prune", "--quiet"}, 90);
    std::map<std::string, RemoteBranch> after = remoteBranchRefs(runner, remotes);

    std::vector<RemoteBranchChange> changes;
    for (const auto& [key, branch] : after) {
        auto old = before.find(key);
        if (old == before.end()) {
            changes.push_back({branch.remote, branch.name, RemoteBranchChange::Kind::added});
        } else if (!(old->second == branch)) {
            changes.push_back({branch.remote, branch.name, RemoteBranchChange::Kind::updated});
        }
    }
    for (const auto& [key, branch] : before) {
        if (!after.count(key)) changes.push_back({branch.remote, branch.name, RemoteBranchChange::Kind::deleted});
    }
    // Deletions were appended after the other changes, so the list needs one common order.
    std::sort(changes.begin(), changes.end(),
              [](const RemoteBranchChange& a, const RemoteBranchChange& b) { return a.id() < b.id(); });
    return changes;
}

} // namespace tovak
