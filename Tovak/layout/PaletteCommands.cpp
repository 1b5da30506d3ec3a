/*
 * Builds the palette's command list from one reading of the model. Titles and enabled flags are
 * fixed at that moment, while each run closure holds only a pointer to the model and reads any
 * state it needs when it is called. A toggle therefore flips the value of that later moment, even
 * if the list is older. Everything goes through the PaletteModel interface, including the commands
 * that type text into the agent's terminal.
 */
#include "Tovak/layout/PaletteCommands.h"

#include "Tovak/layout/PaletteModel.h"

#include <algorithm>

namespace tovak {

// The text is sent in both cases; focusing comes first so that a pane that is hidden or has no
// session is brought up before the text arrives.
void sendAgentCommand(PaletteModel& model, const std::string& text) {
    if (!model.terminalReady()) model.focusTerminalPane();
    model.sendToTerminal(text);
}

std::vector<PaletteCommand> paletteCommands(PaletteModel& m) {
    // Read only while the flags below are computed and never captured, because the model may
    // replace its snapshot before a command runs.
    const RepositorySnapshot* snapshot = m.snapshot();
    const bool snap = snapshot != nullptr;
    const bool idle = !m.busy();
    // A file with both staged and unstaged changes counts for both flags, so staging all and
    // unstaging all can be offered together. Without a snapshot the && stops before the pointer is
    // used.
    const bool working = snap && std::any_of(snapshot->files.begin(), snapshot->files.end(),
                                             [](const FileChange& f) { return f.hasWorking(); });
    const bool staged = snap && std::any_of(snapshot->files.begin(), snapshot->files.end(),
                                            [](const FileChange& f) { return f.hasStaged(); });
    const bool large = m.largeRepository();
    const auto undo = m.undoLabel();
    const auto redo = m.redoLabel();
    const bool blame = m.editorLineBlame();
    // The closures outlive this call, so they copy this pointer and capture none of the locals.
    PaletteModel* model = &m;

    std::vector<PaletteCommand> c;
    c.reserve(40);
    // Appends in call order, which is the table's order. The braces fill PaletteCommand by
    // position, so its fields must keep the order id, title, keywords, enabled, run.
    auto add = [&](std::string id, std::string title, std::string keywords, bool enabled, std::function<void()> run) {
        c.push_back({std::move(id), std::move(title), std::move(keywords), enabled, std::move(run)});
    };
    // The title names the change a pick would make: with the mode on it offers to switch it off.
    add("large-repo", large ? "关闭大仓库模式" : "打开大仓库模式（读取状态更快）",
        "large repo fsmonitor 大仓库 慢 性能 untracked cache", snap,
        [model] { model->setLargeRepository(!model->largeRepository()); });
    add("shortcuts", "快捷键一览", "shortcut keyboard 快捷键 按键 帮助", true,
        [model] { model->setShortcutsPinned(!model->shortcutsPinned()); });
    add("review", "逐个验收改动", "review 全部改动 验收 看改动", snap, [model] { model->showContent(PaletteContent::allChanges); });
    // In an open repository without unstaged changes, snap is true but working is false, so this
    // stays disabled; a busy model disables it as well.
    add("stage-all", "全部暂存", "stage all add 暂存 全部", snap && idle && working, [model] { model->stageAll(); });
    add("unstage-all", "全部取消暂存", "unstage all reset 取消暂存 全部", snap && idle && staged, [model] { model->unstageAll(); });
    add("commit", "提交暂存区", "commit 提交", m.canCommit(), [model] { model->commit(); });
    add("message", "AI 重新写提交说明", "commit message 提交说明 生成", snap,
        [model] { model->suggestCommitMessage(true, false); });
    // The label is asked for again at run time, so the tour step is completed only if there is
    // still something to undo. This comes before the undo itself, which can change the label.
    add("undo", undo ? "撤销 Git：" + *undo : "撤销 Git 操作", "undo 撤销 撤回", undo.has_value(), [model] {
        if (model->undoLabel()) model->completeUndoTourStep();
        model->undoOrRedo(true);
    });
    add("redo", redo ? "重做 Git：" + *redo : "重做 Git 操作", "redo 重做", redo.has_value(),
        [model] { model->undoOrRedo(false); });
    add("files", "显示文件树", "files tree 文件", snap, [model] { model->showSideTab(PaletteSideTab::files); });
    add("changes", "显示改动列表", "changes 改动 git", snap, [model] { model->showSideTab(PaletteSideTab::changes); });
    add("history", "提交历史", "history log 历史 提交图", snap, [model] { model->showContent(PaletteContent::history); });
    add("branch-create-switch", "新建并切换分支…", "git branch switch checkout 新建 分支 切换",
        snap && idle && !m.newBranchBlocked(), [model] { model->promptCreateAndSwitchBranch(); });
    // The turn is looked up again when run, so a turn undone since the list was built is not used.
    // The filter is set before the view is shown, which then opens already narrowed.
    add("turn", "只看 AI 最近一轮的改动", "replay claude codex ai 回放 轮次 每一轮 批次 turn",
        snap && m.latestAgentTurnID().has_value(), [model] {
            model->setTurnFilter(model->latestAgentTurnID());
            model->showContent(PaletteContent::allChanges);
        });
    add("tasks", "待办", "tasks todo 待办 任务 日期 截止 全项目待办", snap, [model] { model->showContent(PaletteContent::tasks); });
    add("terminal", "显示 / 隐藏终端", "terminal 终端 shell", snap, [model] { model->toggleTerminal(); });
    add("allTerminals", "全部终端", "terminal 终端 shell 后台", true, [model] { model->showAllTerminals(); });
    add("newTerminal", "新建终端标签", "terminal new 终端", snap, [model] { model->newTerminalTab(); });
    add("hooks", "接入 agent（hooks / MCP）", "claude codex hooks mcp 接入 活动 撤回 guardrails 评论", snap,
        [model] { model->showHooksSetup(); });
    add("worktrees", "工作树", "worktree worktrees codex claude 工作树 文件夹 清理", snap, [model] { model->showWorktrees(); });
    add("calls", "调用关系：光标处的函数谁调用、调用了谁",
        "calls call graph callers callees references 调用 上下游 引用 关系图 依赖", snap,
        [model] { model->showCallsAtCursor(); });
    add("remotes", "远端：查看、添加、删除", "remote remotes origin upstream url 远端 远程 地址", snap,
        [model] { model->showRemotes(); });
    add("memory", "记住了什么", "memory rules learning 规则 记忆 提议 claude.md agents.md", snap, [model] { model->showMemory(); });
    // Depends on the batch alone, not on a snapshot or an idle model.
    add("aiBatch", "撤回 Claude 最近一批改动", "claude undo batch 撤回 回滚", m.latestAIBatchCanUndo(),
        [model] { model->undoLatestAgentTurn(); });
    add("refresh", "刷新", "refresh reload 刷新", snap && idle, [model] { model->reloadStatus(); });
    add("search", "项目全文搜索", "search grep 搜索 全文", snap, [model] { model->openProjectSearch(); });
    add("deliver", "推送到远端…", "push deliver 推送 交付", snap && idle, [model] { model->openDelivery(); });
    add("stashes", "暂放改动或拿回…", "stash list pop 暂放 拿回 备注 工作区 暂存 恢复", snap, [model] { model->openStashes(); });
    add("pull", "从远端拉取…", "pull fetch 拉取 取回 更新", snap && idle, [model] { model->openPull(); });
    add("reading", "Markdown 阅读 / 编辑", "markdown read edit 阅读 编辑", m.isEditingMarkdown(),
        [model] { model->toggleMarkdownReading(); });
    add("ai", "AI 设置", "ai settings model key 模型 设置", true, [model] { model->showAISettings(); });
    add("quickCheck", "AI 快检当前改动", "review check 快检 风险 解释", m.hasFileDiff(), [model] { model->quickCheckCurrentDiff(); });
    // The flag needs a snapshot with staged files; the repository object is checked separately at
    // run time, as it may be gone by then.
    add("split", "AI 建议怎么拆分提交", "split commit 拆分", snap && staged, [model] {
        if (model->hasRepository()) model->suggestCommitSplit();
    });
    // Needs no ready terminal, since sendAgentCommand() focuses the terminal pane itself when
    // necessary.
    add("tidy", "整理文档（/tidy-keeper 发到终端）", "tidy keeper 整理 文档 收尾", snap,
        [model] { sendAgentCommand(*model, "/tidy-keeper"); });
    add("handoff", "写交接（/handoff 发到终端）", "handoff 交接", snap, [model] { sendAgentCommand(*model, "/handoff"); });
    add("ask", "问 AI（当前文件或改动）", "ai ask chat 问 对话", snap, [model] { model->askAIAboutCurrent(); });
    // Works without a snapshot, as it must be available before any repository is open, but not
    // while the model is busy.
    add("open", "打开仓库…", "open repository 仓库 项目", idle, [model] { model->openFolder(); });
    add("open-file", "打开文件…", "open file 本地 单独", true, [model] { model->openStandaloneFileWithPanel(); });
    // The setting is stored first and applied second, so that the apply step works with the new
    // value.
    add("lineBlame", blame ? "不在光标所在行显示最后修改人" : "在光标所在行显示最后修改人",
        "blame author 作者 谁改的 修改人 最后修改 行", true, [model] {
            model->setEditorLineBlame(!model->editorLineBlame());
            model->applyEditorLineBlame();
        });
    add("dark", "切换明暗", "theme dark light 明暗 主题", true, [model] { model->setAppearanceDark(!model->appearanceIsDark()); });
    return c;
}

} // namespace tovak
