/*
 * Turns the repository snapshot into a finished menu: label parts, help text and an ordered list
 * of entries. The counts are read once at the top and feed the help, the label and the first
 * entries, so these agree with each other. A blocker text from the window both disables an entry
 * and becomes its help. The actions keep the addresses of the peers and the model, which must
 * therefore outlive the plan.
 */
#include "Tovak/window/BranchMenuPlan.h"

#include "Tovak/review/ReviewDoneSummary.h"

namespace tovak {

namespace {

// When no agent can be guessed from the path, the fallback word still completes the row's phrase
// about the folder.
std::string agentText(const std::string& path) {
    const auto agent = guessWorktreeAgent(path);
    return agent ? std::string(title(*agent)) : std::string("另一个");
}

} // namespace

BranchMenuPlan BranchMenuPlan::make(WindowPeers& peers) {
    TovakModel& model = peers.model();
    BranchMenuPlan plan;
    const OptionalSnapshot& snapshot = model.project.snapshot;
    // Without a snapshot the default plan goes back, with `shown` false and no entries.
    if (!snapshot) return plan;
    plan.shown = true;
    plan.enabled = !model.project.busy;

    const std::int64_t unpushed = unpushedOutsideReview(&*snapshot, model.review.inReviewCount);
    const std::int64_t inReview = model.review.inReviewCount;
    // An unknown count is treated as 0, so the upstream entry then offers a check instead of a
    // number of commits.
    const std::int64_t behind = snapshot->behind.value_or(0);
    const std::string current = snapshot->branch;
    std::vector<std::string> others;
    for (const std::string& b : snapshot->branches)
        if (b != current) others.push_back(b);

    // Only the first matching case gives the help, while the label can show two runs. With 2 to
    // push, 3 in review and 1 behind, the help speaks of the 2, and the label shows both the 2 and
    // the 3.
    if (unpushed >= 1) plan.help = std::to_string(unpushed) + " 个提交还没推送；点开可推送、拉取或切换分支";
    else if (inReview >= 1) plan.help = std::to_string(inReview) + " 个提交已推到 Gerrit 等待评审，合并后会自动消失";
    else if (behind >= 1) plan.help = "远端有 " + std::to_string(behind) + " 个新提交；点开可拉取";
    else plan.help = "新建、切换分支或查看远端分支";

    plan.branch = current.empty() ? "尚无分支" : current;
    if (unpushed >= 1) plan.unpushedRun = "  ↑" + std::to_string(unpushed);
    if (inReview >= 1) plan.inReviewRun = "  评审中 " + std::to_string(inReview);

    std::vector<MenuEntry>& items = plan.entries;
    // The lambdas copy this pointer, so they do not refer to anything local to this function.
    WindowPeers* p = &peers;
    if (unpushed >= 1)
        items.push_back(MenuEntry::button("推送 " + std::to_string(unpushed) + " 个提交…", [p] { p->openDelivery(); }));
    if (inReview >= 1) items.push_back(MenuEntry::text(std::to_string(inReview) + " 个提交在评审中"));
    if (snapshot->upstream)
        items.push_back(MenuEntry::button(behind >= 1 ? "拉取 " + std::to_string(behind) + " 个提交…" : "检查远端更新…",
                                          [p] { p->openPull(); }));
    // Either condition means that a push or pull entry stands above, so the menu cannot open with
    // a divider.
    if (snapshot->upstream || unpushed >= 1) items.push_back(MenuEntry::divider());

    const auto newBlocker = peers.newBranchBlocker();
    MenuEntry create = MenuEntry::button("新建并切换分支…", [p] { p->askCreateAndSwitch(); },
                                         newBlocker.value_or("从当前提交新建分支"));
    create.enabled = !newBlocker;
    items.push_back(create);

    const auto switchBlocker = peers.branchSwitchBlocker();
    for (const std::string& name : snapshot->branches) {
        if (name != current) {
            // Git refuses to check out a branch that another worktree holds, so this row opens
            // that worktree instead and does not depend on the switch blocker. The worktree is
            // copied into the action because the local value ends with this iteration.
            if (auto worktree = model.otherWorktree(name)) {
                MenuEntry row = MenuEntry::button(name + "  ·  在" + agentText(worktree->info.path) + "文件夹里",
                                                  [&model, w = *worktree] { model.openWorktree(w); });
                row.symbol = "folder";
                items.push_back(row);
                continue;
            }
        }
        MenuEntry row = MenuEntry::button(name, [p, name] { p->checkoutBranch(name); },
                                          name != current && switchBlocker ? *switchBlocker : "切换到 " + name);
        if (name == current) row.symbol = "checkmark";
        // The current branch stays enabled with its usual help even when switching is blocked; the
        // other rows are disabled and show the blocker as help.
        row.enabled = name == current || !switchBlocker;
        items.push_back(row);
    }

    if (snapshot->remoteBranches && !snapshot->remoteBranches->empty()) {
        std::vector<MenuEntry> remote;
        for (const RemoteBranch& b : *snapshot->remoteBranches)
            remote.push_back(MenuEntry::button(b.remote + "/" + b.name, [p, b] { p->checkoutRemoteBranch(b); },
                                               "新建本地跟踪分支并切换过去"));
        MenuEntry sub = MenuEntry::submenu("远端分支", std::move(remote));
        // The blocker disables the submenu as a whole, so its rows carry no check of their own.
        sub.enabled = !switchBlocker;
        sub.help = switchBlocker.value_or("查看已取回的远端分支");
        items.push_back(sub);
    }

    const auto worktrees = model.otherWorktrees();
    if (!worktrees.empty()) {
        items.push_back(MenuEntry::divider());
        items.push_back(MenuEntry::button("工作树（" + std::to_string(worktrees.size()) + "）…",
                                          [&model] { model.flows.showWorktrees = true; }));
    }

    if (!snapshot->branches.empty()) {
        items.push_back(MenuEntry::divider());
        std::vector<MenuEntry> rename, remove, merge;
        // Any branch can be renamed, the current one included, while deleting and merging list
        // only the others.
        for (const std::string& name : snapshot->branches)
            rename.push_back(MenuEntry::button(name, [p, name] { p->askRenameBranch(name); }));
        for (const std::string& name : others) {
            remove.push_back(MenuEntry::button(name, [p, name] {
                // Tested on the click, since the repository may have gone after the plan was made.
                if (p->model().project.repository) p->askDeleteBranch(name);
            }));
            merge.push_back(MenuEntry::button(name, [p, name] { p->planMerge(name); }));
        }
        items.push_back(MenuEntry::submenu("改名分支", std::move(rename)));
        MenuEntry del = MenuEntry::submenu("删除分支", std::move(remove));
        // With a single branch the submenu stays in place but is disabled, as its list is empty.
        del.enabled = !others.empty();
        items.push_back(del);
        MenuEntry into = MenuEntry::submenu("合并到「" + current + "」", std::move(merge));
        // An operation recorded in the snapshot also rules out starting a merge.
        into.enabled = !others.empty() && !snapshot->operation;
        items.push_back(into);
    }

    items.push_back(MenuEntry::divider());
    items.push_back(MenuEntry::button(snapshot->remotes.empty() ? "添加远端…"
                                                                : "远端（" + std::to_string(snapshot->remotes.size()) + "）…",
                                      [&model] { model.flows.showRemotes = true; }));
    return plan;
}

} // namespace tovak
