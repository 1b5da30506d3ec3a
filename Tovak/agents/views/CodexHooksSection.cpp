/*
 * Builds the Codex block of the hooks sheet and carries out its two actions through
 * HooksInstaller. The constructor lays out the widgets, reads the installed state into status_ and
 * sets the check boxes from it. A click on either button ends in report(), which receives the
 * outcome, and report() ends in refresh(), which derives the labels and visibility from status_.
 * The project root is optional: without one the block is still shown, but nothing is read or
 * written.
 */
#include "Tovak/agents/views/CodexHooksSection.h"

#include "Tovak/agents/views/IntegrationViewText.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/ControlMotion.h"

#include "TovakCore/base/FileIO.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace integration_views;

// The widget pointers have no default values, so each must be created before refresh() runs at the
// end, as it uses them unchecked.
CodexHooksSection::CodexHooksSection(std::optional<std::string> root, std::string hookPath,
                                     std::optional<std::string> hookSource, QWidget* parent)
    : QWidget(parent), root_(std::move(root)), hookPath_(std::move(hookPath)), hookSource_(std::move(hookSource)) {
    setObjectName("codex-hooks-section");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(text(qt("Codex 钩子"), 13, false, QFont::DemiBold, this));
    stack->addWidget(text(qt("记录本项目里 Codex 的文件改动，显示活动并支持整批撤回。一次 apply_patch 修改多个文件时会分别保存改前内容。"), 12, false, QFont::Normal, this));
    if (root_) {
        QLabel* path = text(qt(joinPath(*root_, HooksInstaller::configRelativePath(AgentKind::codex))), 10, false,
                            QFont::Normal, this);
        // font() gives a read-only reference, so a copy is changed and set back. The style hint
        // lets Qt choose another fixed-width font when the named family is not found.
        QFont mono = path->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily("monospace");
        path->setFont(mono);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setObjectName("codex-hooks-path");
        stack->addWidget(path);
    }
    guarded_ = new QCheckBox(qt("同时拦截危险的 git 命令（guardrails）"), this);
    guarded_->setObjectName("codex-hooks-guard");
    checked_ = new QCheckBox(qt("一轮改完时检查调用关系（JS、TS、Python）"), this);
    checked_->setObjectName("codex-hooks-check");
    stack->addWidget(guarded_);
    stack->addWidget(checked_);
    stack->addWidget(text(qt("删掉或改名的函数还有地方在调用、改了参数的函数有调用没跟着改时，让 Codex 先改好再结束。每一轮最多拦一次。"), 10, true, QFont::Normal, this));
    stack->addWidget(text(qt("写入后，在这个项目中新开 Codex，运行 /hooks 审核并信任工作台钩子。Codex 只会运行已信任的钩子；这里显示的安装状态不代表已获信任。"), 10, true, QFont::Normal, this));
    auto* row = new QHBoxLayout;
    // Created empty, like the write button and the message below; refresh() and report() fill them
    // in.
    statusText_ = text({}, 10, true, QFont::Normal, this);
    statusText_->setObjectName("codex-hooks-status");
    statusText_->setWordWrap(false);
    row->addWidget(statusText_);
    row->addStretch(1);
    removeButton_ = new QPushButton(qt("移除 Codex 钩子"), this);
    removeButton_->setObjectName("codex-hooks-remove");
    connect(removeButton_, &QPushButton::clicked, this, &CodexHooksSection::remove);
    row->addWidget(removeButton_);
    writeButton_ = new QPushButton(this);
    writeButton_->setObjectName("codex-hooks-write");
    setProminent(writeButton_);
    connect(writeButton_, &QPushButton::clicked, this, &CodexHooksSection::write);
    row->addWidget(writeButton_);
    stack->addLayout(row);
    message_ = text({}, 10, true, QFont::Normal, this);
    message_->setObjectName("codex-hooks-message");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(message_);

    // The order matters: the check boxes and refresh() both read status_, which holds only its
    // defaults until this call.
    readStatus();
    // An existing installation shows its own options, so one written with the guard off and the
    // check on gives an empty box and a ticked one. With nothing installed both start ticked.
    guarded_->setChecked(status_.installed ? status_.guarded : true);
    checked_->setChecked(status_.installed ? status_.checked : true);
    refresh();
}

void CodexHooksSection::readStatus() {
    if (root_) status_ = HooksInstaller::status(*root_, AgentKind::codex);
}

// Can be called at any time, as it only copies state into the widgets. It leaves the check boxes
// alone, so a choice not yet written survives. An empty message is hidden and so takes no room in
// the layout.
void CodexHooksSection::refresh() {
    statusText_->setText(status_.installed ? qt("配置已写入 · 信任状态由 Codex 管理") : qt("尚未写入项目配置"));
    removeButton_->setVisible(status_.installed);
    writeButton_->setText(status_.installed ? qt("更新 Codex 钩子") : qt("接入 Codex 钩子"));
    writeButton_->setEnabled(root_.has_value());
    message_->setVisible(!message_->text().isEmpty());
}

// A null pointer means success. Only then is status_ read again, and the new state picks the text,
// which lets write() and remove() share this method. After a failure status_ keeps its earlier
// value.
void CodexHooksSection::report(const std::exception_ptr& failure) {
    if (failure) {
        message_->setText(qt(describe(failure)));
    } else {
        readStatus();
        message_->setText(status_.installed ? qt("已写入。请在新开的 Codex 中通过 /hooks 审核信任。")
                                            : qt("已移除工作台的 Codex 钩子，其他配置保留。"));
    }
    refresh();
}

void CodexHooksSection::write() {
    if (!root_) return;
    // Exceptions end here because Qt does not support throwing out of a slot. Since
    // report(nullptr) is inside the block too, a failure while the status is read again is also
    // shown as a message.
    try {
        HooksInstaller::install(*root_, AgentKind::codex, guarded_->isChecked(), checked_->isChecked(), hookPath_,
                                hookSource_ ? hookSource_ : HooksInstaller::appHook());
        report(nullptr);
    } catch (...) {
        report(std::current_exception());
    }
}

void CodexHooksSection::remove() {
    if (!root_) return;
    try {
        HooksInstaller::uninstall(*root_, AgentKind::codex);
        report(nullptr);
    } catch (...) {
        report(std::current_exception());
    }
}

} // namespace tovak
