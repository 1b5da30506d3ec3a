/*
 * Takes a link from its URL to a file on screen through the target's interface. openLink hands the
 * URL back as pending while the Git check runs or has failed, waits through whenIdle while the
 * target is busy, and otherwise shows the file at once or opens the repository first and queues
 * the file step. whenIdle and poll share waits_, where a slot holds one deferred action with its
 * scheduled call. Repositories are compared by repositoryKey, so two spellings of one path count
 * as the same.
 */
#include "Tovak/agents/AppLinkHandler.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/FileIO.h"

namespace tovak {

std::string AppLinkHandler::repositoryKey(const std::string& path) { return resolvedPath(path).value_or(normalizePath(path)); }

size_t AppLinkHandler::waiting() const {
    size_t n = 0;
    for (const auto& wait : waits_) n += wait && wait->call.pending();
    return n;
}

void AppLinkHandler::whenIdle(std::function<void()> action) {
    size_t slot = 0;
    while (slot < waits_.size() && waits_[slot] && waits_[slot]->call.pending()) ++slot;
    if (slot == waits_.size()) waits_.push_back(nullptr);
    waits_[slot] = std::make_unique<Wait>(Wait{std::move(action), {}});
    poll(slot, 0);
}

void AppLinkHandler::poll(size_t slot, int polls) {
    Wait& wait = *waits_[slot];
    if (!target_.busy()) {
        // The action is moved out before it runs: openLink may queue again from inside it and get
        // this very slot, which destroys the Wait.
        auto action = std::move(wait.action);
        wait.call.cancel();
        action();
        return;
    }
    // The target is asked with polls 0 to 150, so after 150 intervals the action is dropped and
    // the user told.
    if (polls == maxPolls) {
        wait.call.cancel();
        target_.reportFailure("打开链接失败", "项目还在忙，请稍后再打开。");
        return;
    }
    wait.call = clock_.schedule(pollInterval, [this, slot, polls] { poll(slot, polls + 1); });
}

void AppLinkHandler::openLink(const std::string& url) {
    auto link = MCPServer::parse(url);
    if (!link) return;
    AppLinkTarget::GitState git = target_.gitState();
    if (git != AppLinkTarget::GitState::unchecked && git != AppLinkTarget::GitState::ready) {
        target_.setPendingLink(url);
        return;
    }
    target_.bringForward();
    if (target_.busy()) {
        whenIdle([this, url] { openLink(url); });
        return;
    }
    std::string key = repositoryKey(link->repository);
    if (auto current = target_.repositoryPath(); current && repositoryKey(*current) == key) {
        if (link->path) target_.openLinkedFile(*link->path, link->line, link->column, link->openInEditor);
        return;
    }
    if (!AIEventStore::locate(link->repository)) {
        target_.reportFailure("打开链接失败", "不是 Git 仓库：" + link->repository);
        return;
    }
    bool listed = false;
    for (const std::string& root : target_.projectRoots()) {
        if (repositoryKey(root) == key) {
            target_.openProject(root);
            listed = true;
            break;
        }
    }
    if (!listed) target_.openFolder(link->repository);
    // Opening may leave the target busy, so the file step waits, and the key is compared again
    // because another repository may be current by then.
    if (link->path) whenIdle([this, key, link = *link] { openLinkedFileIfCurrent(key, link); });
}

void AppLinkHandler::openLinkedFileIfCurrent(const std::string& key, const MCPServer::Link& link) {
    auto current = target_.repositoryPath();
    if (!current || repositoryKey(*current) != key || !target_.hasSnapshot() || !link.path) return;
    target_.openLinkedFile(*link.path, link.line, link.column, link.openInEditor);
}

} // namespace tovak
