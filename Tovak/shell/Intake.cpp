/*
 * Turns launches and URLs from outside into decisions and carries them out on the attached target.
 * The static deciding functions look at the file system and the project list but open nothing;
 * apply is where a decision becomes a call on the target. File URLs, folder links and plain paths
 * all meet in decideItem, so they follow the same rules. Without a target, requests queue up and
 * go through the same path again on attach. An unlisted repository comes back through confirm once
 * the user has agreed.
 */
#include "Tovak/shell/Intake.h"

#include "Tovak/shell/LaunchOptions.h"
#include "Tovak/shell/SingleInstance.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/mcp/MCPServer.h"

#include <sys/stat.h>

#include <cctype>

namespace tovak {

namespace {

// "scheme:" at the front (RFC 3986's letters), as a link rather than a path.
std::optional<std::string_view> schemeOf(std::string_view text) {
    // "notes:1.md" gives "notes", while "/a:b" and "dir/a:b" give nothing, because a slash cannot
    // be part of a scheme. The result is a view into the given text and must not outlive it.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

bool hasHost(std::string_view url, std::string_view host) {
    std::string prefix = std::string(MCPServer::scheme) + "://" + std::string(host);
    if (!startsWith(url, prefix)) return false;
    // The host must end right after the prefix, at the end of the text or at a delimiter, so
    // "finder-opener" does not pass for "finder-open".
    return url.size() == prefix.size() || std::string_view("/?#").find(url[prefix.size()]) != std::string_view::npos;
}

IntakeDecision openProject(const std::string& root, const std::string& link, const Intake::IsListed& isListed) {
    // Without an isListed function every repository counts as unlisted and leads to the prompt.
    if (isListed && isListed(root)) return {IntakeDecision::Kind::openLink, link, std::nullopt};
    return {IntakeDecision::Kind::confirm, link, OpenConfirmation::forFolder(root, link)};
}

} // namespace

OpenConfirmation OpenConfirmation::forFolder(const std::string& root, const std::string& link) {
    OpenConfirmation prompt;
    prompt.folder = root;
    prompt.link = link;
    std::string name = lastPathComponent(root);
    // A root without a last component still needs something to show in the title, so the whole
    // path stands in.
    if (name.empty()) name = root;
    prompt.title = "要在 Tovak 中打开「" + name + "」吗？";
    prompt.message = root +
                     "\n\n这个文件夹还不在项目列表里。打开后 Tovak 会在其中运行 Git，"
                     "仓库自带的配置可能会执行命令。请只打开你信任的文件夹。";
    prompt.confirmTitle = "打开";
    prompt.cancelTitle = "取消";
    return prompt;
}

IntakeDecision Intake::decideItem(const std::string& path, const IsListed& isListed) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder. A path that is
    // missing or cannot be examined is not a directory here and goes to the file window.
    bool directory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!directory) return {IntakeDecision::Kind::fileWindow, path, std::nullopt};
    // Links are resolved before the components are checked, so a link with a harmless name that
    // leads into a git directory is still recognised. If resolving fails, the normalized path is
    // used.
    std::string resolved = resolvedPath(path).value_or(normalizePath(path));
    // A git directory, or anything inside one, is never opened as a project.
    for (std::string_view part : splitView(resolved, "/")) {
        // Whole components are compared without regard to ASCII case: ".GIT" matches, ".github"
        // does not.
        if (asciiLower(part) == ".git") return {IntakeDecision::Kind::folderWindow, resolved, std::nullopt};
    }
    auto repository = AIEventStore::locate(resolved);
    if (!repository) return {IntakeDecision::Kind::folderWindow, resolved, std::nullopt};
    // isListed expects a root with its links resolved, so the root is resolved again after the
    // lookup.
    std::string root = resolvedPath(repository->root).value_or(repository->root);
    auto link = MCPServer::link(root, std::nullopt, std::nullopt, std::nullopt, false);
    if (!link) return {IntakeDecision::Kind::folderWindow, resolved, std::nullopt};
    return openProject(root, *link, isListed);
}

IntakeDecision Intake::decideURL(std::string_view url, const IsListed& isListed) {
    auto scheme = schemeOf(url);
    if (scheme && asciiLower(*scheme) == "file") {
        auto path = pathFromFileURL(url);
        // The path goes to stat as a C string, which would end at an embedded NUL and examine a
        // different path, so such a URL is dropped.
        if (!path || path->find('\0') != std::string::npos) return {};
        return decideItem(*path, isListed);
    }
    if (!scheme || *scheme != MCPServer::scheme) return {IntakeDecision::Kind::openLink, std::string(url), std::nullopt};
    if (hasHost(url, "finder-open")) {
        auto path = MCPServer::parseFinderOpen(url);
        if (!path) return {};
        return decideItem(*path, isListed);
    }
    // An open link names its repository: a listed one opens as designed, another asks first.
    // Anything else of the scheme is the link handler's business (it ignores what it cannot read).
    if (auto link = MCPServer::parse(url)) {
        std::string root = resolvedPath(link->repository).value_or(normalizePath(link->repository));
        return openProject(root, std::string(url), isListed);
    }
    return {IntakeDecision::Kind::openLink, std::string(url), std::nullopt};
}

std::vector<IntakeDecision> Intake::decide(const InstanceRequest& request, const IsListed& isListed) {
    LaunchOptions options = LaunchOptions::parse(request.arguments);
    std::vector<IntakeDecision> decisions;
    if (options.openFolder) decisions.push_back({IntakeDecision::Kind::openFolderPanel, {}, std::nullopt});
    for (const std::string& item : options.items) {
        if (item.empty()) continue;
        // Relative names belong to the working folder of the launch that sent the request, not to
        // that of this process.
        std::string path = normalizePath(item.front() == '/' ? item : joinPath(request.workingDirectory, item));
        // A relative name with a colon ("notes:1.md") is a path when such a file exists.
        if (schemeOf(item) && !pathExists(path)) {
            decisions.push_back(decideURL(item, isListed));
        } else {
            decisions.push_back(decideItem(path, isListed));
        }
    }
    // Reached when there were no items or only empty ones, and no folder panel was asked for.
    if (decisions.empty()) decisions.push_back({IntakeDecision::Kind::activate, {}, std::nullopt});
    return decisions;
}

Intake::IsListed Intake::listed() const {
    // Copies the target pointer rather than capturing this, so the function keeps asking the
    // target it was made for even if another is attached meanwhile.
    IntakeTarget* target = target_;
    return [target](const std::string& root) { return target && target->isListedProject(root); };
}

void Intake::attach(IntakeTarget* target) {
    target_ = target;
    // The queue is moved out first because receive appends to pending_ when the target is null;
    // attaching null therefore just queues the same requests again, in order.
    std::vector<InstanceRequest> waiting = std::move(pending_);
    pending_.clear();
    for (const auto& request : waiting) receive(request);
}

void Intake::receive(const InstanceRequest& request) {
    if (!target_) {
        pending_.push_back(request);
        return;
    }
    for (const auto& decision : decide(request, listed())) apply(decision);
}

void Intake::receiveURL(const std::string& url) {
    if (!target_) {
        // Queued as a launch with the URL as its sole argument, so it waits in order with the
        // other requests; the "/" only matters if the argument is taken as a relative path.
        pending_.push_back(InstanceRequest{{url}, "/"});
        return;
    }
    apply(decideURL(url, listed()));
}

void Intake::confirm(const OpenConfirmation& prompt) {
    // Hands over the link directly, since deciding it again could bring up the same prompt.
    if (target_) target_->openLink(prompt.link);
}

void Intake::apply(const IntakeDecision& decision) {
    // Checked for each decision, because carrying out an earlier one from the same request may
    // have detached the target.
    if (!target_) return;
    switch (decision.kind) {
    case IntakeDecision::Kind::drop:
        break;
    case IntakeDecision::Kind::activate:
        target_->activate();
        break;
    case IntakeDecision::Kind::openLink:
        target_->openLink(decision.target);
        break;
    case IntakeDecision::Kind::folderWindow:
        target_->openStandaloneFolder(decision.target);
        break;
    case IntakeDecision::Kind::fileWindow:
        target_->openStandaloneFile(decision.target);
        break;
    case IntakeDecision::Kind::confirm:
        target_->askToOpen(*decision.confirmation);
        // The confirm kind is built only in openProject, which always fills in the confirmation,
        // so the dereference relies on that pairing.
        break;
    case IntakeDecision::Kind::openFolderPanel:
        target_->showOpenFolderPanel();
        break;
    }
}

} // namespace tovak
