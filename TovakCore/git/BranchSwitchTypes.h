#pragma once
// Plans of a branch switch.
#include "TovakCore/git/RepositoryTypes.h"

#include <optional>
#include <string>

namespace tovak {

class GitRepository;

// Where a switch leads: an existing local branch, a new branch at the current commit, or a new
// local branch that tracks a remote-tracking branch.
class BranchSwitchTarget {
public:
    enum class Kind { local, newBranch, remote };

    static BranchSwitchTarget local(std::string name) { return {Kind::local, std::move(name), std::nullopt}; }
    static BranchSwitchTarget newBranch(std::string name) { return {Kind::newBranch, std::move(name), std::nullopt}; }
    static BranchSwitchTarget remote(RemoteBranch branch, std::string name) {
        return {Kind::remote, std::move(name), std::move(branch)};
    }

    Kind kind() const { return kind_; }
    // The local branch the switch ends on.
    const std::string& name() const { return name_; }
    // The tracked remote-tracking branch of a `remote` target.
    const std::optional<RemoteBranch>& remoteBranch() const { return remoteBranch_; }
    friend bool operator==(const BranchSwitchTarget&, const BranchSwitchTarget&) = default;

private:
    BranchSwitchTarget(Kind kind, std::string name, std::optional<RemoteBranch> branch)
        : kind_(kind), name_(std::move(name)), remoteBranch_(std::move(branch)) {}
    Kind kind_;
    std::string name_;
    std::optional<RemoteBranch> remoteBranch_;
};

// A switch planned under one fingerprint. `blocker`, when present (possibly empty), must be
// cleared before the switch runs; `canStash` says stashing the uncommitted changes clears it.
struct BranchSwitchPlan {
    BranchSwitchTarget target;
    std::string fingerprint;
    std::optional<std::string> blocker;
    bool canStash = false;

    friend bool operator==(const BranchSwitchPlan&, const BranchSwitchPlan&) = default;

private:
    friend class GitRepository;
    BranchSwitchPlan(BranchSwitchTarget t, std::string f, std::optional<std::string> b, bool s, std::string o)
        : target(std::move(t)), fingerprint(std::move(f)), blocker(std::move(b)), canStash(s), object(std::move(o)) {}
    // The commit the target resolved to when planned; the switch refuses when it moved.
    std::string object;
};

} // namespace tovak
