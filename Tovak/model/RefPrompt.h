#pragma once
// A pending request of the ref actions: storing one in the model's `refPrompt` presents the
// matching prompt (a name field or a confirmation), and answering it runs the git action with
// undo. One small value for every kind, so the window, the history and the change list can ask
// for a prompt without knowing how it is shown.
#include "TovakCore/git/RepositoryTypes.h"

#include <optional>
#include <string>

namespace tovak {

struct RefPrompt {
    enum class Kind { trackBranch, renameBranch, deleteBranch, createTag, deleteTag, ignoreTracked, createAndSwitch };

    Kind kind = Kind::createAndSwitch;
    // renameBranch, deleteBranch: the branch; deleteTag: the tag; ignoreTracked: the path;
    // trackBranch: the remote branch's own name, the local name that collided.
    std::string name;
    std::optional<std::string> commit;         // createTag: the commit (none: the current one)
    bool hasOwnCommits = false;                // deleteBranch: commits no other ref holds
    std::optional<RemoteBranch> remoteBranch;  // trackBranch

    static RefPrompt trackBranch(RemoteBranch branch) {
        RefPrompt p{Kind::trackBranch, branch.name, std::nullopt, false, std::nullopt};
        p.remoteBranch = std::move(branch);
        return p;
    }
    static RefPrompt renameBranch(std::string branch) { return {Kind::renameBranch, std::move(branch), std::nullopt, false, std::nullopt}; }
    static RefPrompt deleteBranch(std::string branch, bool hasOwnCommits) {
        return {Kind::deleteBranch, std::move(branch), std::nullopt, hasOwnCommits, std::nullopt};
    }
    static RefPrompt createTag(std::optional<std::string> commit = std::nullopt) {
        return {Kind::createTag, {}, std::move(commit), false, std::nullopt};
    }
    static RefPrompt deleteTag(std::string tag) { return {Kind::deleteTag, std::move(tag), std::nullopt, false, std::nullopt}; }
    static RefPrompt ignoreTracked(std::string path) { return {Kind::ignoreTracked, std::move(path), std::nullopt, false, std::nullopt}; }
    static RefPrompt createAndSwitch() { return {Kind::createAndSwitch, {}, std::nullopt, false, std::nullopt}; }

    friend bool operator==(const RefPrompt&, const RefPrompt&) = default;
};

} // namespace tovak
