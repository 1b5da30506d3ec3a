/*
 * Builds four window prompts as plain values from the model's optional properties. Each builder
 * returns nothing for an empty property; otherwise it copies the content and adds buttons whose
 * actions capture what they need. The model changes only when a button's action runs. Those
 * actions hold references to the model and the peers, so both must outlive the prompt.
 */
#include "Tovak/window/WindowPrompts.h"

namespace tovak {

using Role = WindowPrompt::Role;

// Returns a copy of the first cancel button's action. Without such a button the result is an empty
// function, which must be tested before it is called.
std::function<void()> WindowPrompt::cancelAction() const {
    for (const Button& b : buttons)
        if (b.role == Role::cancel) return b.action;
    return {};
}

std::optional<WindowPrompt> mergePrompt(WindowPeers& peers) {
    TovakModel& model = peers.model();
    const OptionalMergePlan& current = model.history.mergePrompt;
    if (!current) return std::nullopt;
    // A copy, because clear() empties the property that current refers to while the merge still
    // needs the plan.
    const GitRepository::MergePlan plan = *current;
    WindowPrompt prompt;
    prompt.id = "merge-prompt";
    prompt.title = "把「" + plan.source + "」合并进「" + plan.branch + "」？";
    prompt.message = peers.mergeSummary(plan);
    auto clear = [&model] { model.history.mergePrompt = std::nullopt; };
    // A blocked plan gets no merge button, only an acknowledgement; expected conflicts merely
    // change the merge button's label.
    const bool blocked = plan.blocked().has_value();
    if (!blocked)
        prompt.buttons.push_back({plan.conflicts.empty() ? "合并" : "合并，之后解决冲突", Role::normal,
                                  [clear, &peers, plan] {
                                      clear();
                                      peers.merge(plan);
                                  }});
    prompt.buttons.push_back({blocked ? "好" : "取消", Role::cancel, clear});
    return prompt;
}

std::optional<WindowPrompt> branchSwitchPrompt(WindowPeers& peers) {
    TovakModel& model = peers.model();
    const OptionalBranchSwitchPlan& current = model.flows.branchSwitchPrompt;
    if (!current) return std::nullopt;
    const BranchSwitchPlan plan = *current;
    WindowPrompt prompt;
    prompt.id = "branch-switch-prompt";
    // A remote target is titled with the local branch it would create.
    prompt.title = "切换到「" + plan.target.name() + "」";
    prompt.message = plan.blocker.value_or("");
    auto clear = [&model] { model.flows.branchSwitchPrompt = std::nullopt; };
    // Stashing first is the only way forward offered here; when the plan can't stash, the single
    // button just closes the prompt.
    if (plan.canStash)
        prompt.buttons.push_back({"先暂放改动再切换分支", Role::normal, [clear, &peers, plan] {
                                      clear();
                                      peers.performBranchSwitch(plan, true);
                                  }});
    prompt.buttons.push_back({plan.canStash ? "取消" : "好", Role::cancel, clear});
    return prompt;
}

std::optional<WindowPrompt> discardPrompt(WindowPeers& peers) {
    TovakModel& model = peers.model();
    const OptionalDiscardPrompt& current = model.review.discardPrompt;
    if (!current) return std::nullopt;
    const DiscardPrompt asked = *current;
    WindowPrompt prompt;
    prompt.id = "discard-prompt";
    prompt.title = asked.title;
    prompt.message = asked.message;
    auto clear = [&model] {
        if (model.review.discardPrompt->has_value()) model.review.discardPrompt = std::nullopt;
    };
    // The callback is copied into the button, so clearing the property doesn't destroy it before
    // it runs; it may be empty, hence the test.
    prompt.buttons.push_back({asked.action, Role::destructive, [clear, confirm = asked.confirm] {
                                  clear();
                                  if (confirm) confirm();
                              }});
    prompt.buttons.push_back({"取消", Role::cancel, clear});
    return prompt;
}

std::optional<WindowPrompt> errorAlert(WindowPeers& peers) {
    TovakModel& model = peers.model();
    const OptionalText& error = model.project.errorMessage;
    if (!error) return std::nullopt;
    WindowPrompt prompt;
    prompt.id = "error-alert";
    prompt.title = "操作未完成";
    prompt.message = *error;
    auto clearError = [&model] { model.project.errorMessage = std::nullopt; };
    WindowPeers* p = &peers;
    // A missing project takes precedence when both paths are set. Its buttons clear only the error
    // text, so missingProjectPath is still set when the recovery operation starts.
    if (model.project.missingProjectPath->has_value()) {
        prompt.buttons.push_back({"重新定位…", Role::normal, [clearError, p] {
                                      clearError();
                                      p->relocateMissingProject();
                                  }});
        prompt.buttons.push_back({"从项目列表移除", Role::destructive, [clearError, p] {
                                      clearError();
                                      p->removeMissingProject();
                                  }});
    } else if (model.project.notRepositoryPath->has_value()) {
        prompt.buttons.push_back({"启用 Git 并打开", Role::normal, [clearError, p] {
                                      clearError();
                                      p->enableGitAndOpen();
                                  }});
        // Choosing another folder gives up this path, so it is dropped here, while enabling Git
        // above leaves it set.
        prompt.buttons.push_back({"选择其他文件夹…", Role::normal, [clearError, p, &model] {
                                      model.project.notRepositoryPath = std::nullopt;
                                      clearError();
                                      p->openFolderPanel();
                                  }});
    }
    // Acknowledging also ends the recovery: all three properties are emptied, so a later error
    // doesn't offer choices for an old path.
    prompt.buttons.push_back({"知道了", Role::cancel, [&model] {
                                  model.project.errorMessage = std::nullopt;
                                  model.project.missingProjectPath = std::nullopt;
                                  model.project.notRepositoryPath = std::nullopt;
                              }});
    return prompt;
}

} // namespace tovak
