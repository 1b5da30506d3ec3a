/*
 * Builds the setup sheet: the Claude part, handled here, above a Codex section and an MCP section
 * that run themselves. The repository root and the path of the hook program are taken from the
 * model at construction and shared with the Codex section. Installing or removing goes through
 * HooksInstaller, then report() and refresh(), which bring status_ and the widgets into line. The
 * sheet asks to be closed by clearing a flag in the model.
 */
#include "Tovak/agents/views/HooksSetupSheet.h"

#include "Tovak/agents/views/IntegrationViewText.h"
#include "Tovak/agents/views/CodexHooksSection.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include "TovakCore/base/FileIO.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace integration_views;

namespace {
// The parent owns the line; the caller still has to add it to a layout.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    line->setContentsMargins(0, 4, 0, 4);
    return line;
}
} // namespace

// The options argument has been moved from by the time the body runs, so the body must read
// options_. The same holds for every later use of the hook source and the MCP paths.
HooksSetupSheet::HooksSetupSheet(TovakModel& model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options)), root_(model.project.repositoryURL.get()),
      hookPath_(joinPath(model.settingsFolder(), "bin/tovak-hook")) {
    setObjectName("hooks-setup-sheet");
    setFixedWidth(560);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addWidget(text(qt("接入 agent"), 15, false, QFont::DemiBold, this));
    stack->addWidget(text(qt("Claude Code 钩子"), 13, false, QFont::DemiBold, this));
    stack->addWidget(text(qt("在本项目的 .claude/settings.local.json 里加几个 hook（不会提交进仓库）。装上以后："), 12, false,
                          QFont::Normal, this));
    auto* points = new QVBoxLayout;
    points->setSpacing(6);
    for (const char* point : {"Claude 改文件时，顶部出现「正在修改 / 改完了」",
                              "每一轮改动可以整批撤回（Claude 用 Edit / Write 改的文件）",
                              "可选：拦截 git push、reset --hard、clean -f、branch -D、checkout . 等危险命令",
                              "可选：一轮改完时检查调用，删掉或改名的函数还有地方在调用、改了参数没跟着改的，让 Claude 先改好"})
        points->addWidget(text(qt("·  ") + qt(point), 12, true, QFont::Normal, this));
    stack->addLayout(points);
    guarded_ = new QCheckBox(qt("同时拦截危险的 git 命令（guardrails）"), this);
    guarded_->setObjectName("hooks-guard");
    checked_ = new QCheckBox(qt("一轮改完时检查调用关系（JS、TS、Python）"), this);
    checked_->setObjectName("hooks-check");
    stack->addWidget(guarded_);
    stack->addWidget(checked_);
    message_ = text({}, 10, true, QFont::Normal, this);
    message_->setObjectName("hooks-message");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(message_);
    auto* row = new QHBoxLayout;
    statusText_ = text({}, 10, true, QFont::Normal, this);
    statusText_->setObjectName("hooks-status");
    statusText_->setWordWrap(false);
    row->addWidget(statusText_);
    row->addStretch(1);
    removeButton_ = new QPushButton(qt("移除"), this);
    removeButton_->setObjectName("hooks-remove");
    connect(removeButton_, &QPushButton::clicked, this, &HooksSetupSheet::remove);
    row->addWidget(removeButton_);
    mainButton_ = new QPushButton(this);
    mainButton_->setObjectName("hooks-install");
    setProminent(mainButton_);
    connect(mainButton_, &QPushButton::clicked, this, &HooksSetupSheet::install);
    row->addWidget(mainButton_);
    auto* done = new QPushButton(qt("完成"), this);
    done->setObjectName("hooks-done");
    connect(done, &QPushButton::clicked, this, &HooksSetupSheet::dismiss);
    row->addWidget(done);
    stack->addLayout(row);
    stack->addWidget(text(qt("新开的 Claude 会话才会加载 hook。"), 10, true, QFont::Normal, this));
    stack->addWidget(divider(this));
    // This section has its own status and check boxes. The two boxes above apply to Claude only,
    // and install() below does not touch the Codex configuration.
    codex_ = new CodexHooksSection(root_, hookPath_, options_.hookSource, this);
    stack->addWidget(codex_);
    stack->addWidget(divider(this));
    // The braces fill the options by position, so this order must follow the order of the fields
    // in that type.
    mcp_ = new MCPClientsSection({hookPath_, options_.hookSource, options_.mcpConfigPaths, options_.claude}, this);
    stack->addWidget(mcp_);

    // Without a root status_ keeps its defaults. The boxes are set from status_ only here, so a
    // later install or remove leaves them as the user set them.
    if (root_) status_ = HooksInstaller::status(*root_, AgentKind::claude);
    guarded_->setChecked(status_.installed ? status_.guarded : true);
    checked_->setChecked(status_.installed ? status_.checked : true);
    refresh();
}

void HooksSetupSheet::refresh() {
    // The guard is tested together with the installation, so a guarded one gets the longer text,
    // an unguarded one the short text, and a missing one the last. The call check has no part in
    // this line.
    statusText_->setText(status_.installed && status_.guarded ? qt("已接入（含拦截）")
                         : status_.installed                  ? qt("已接入")
                                                              : qt("尚未接入"));
    // A needed update is tested first: when installed and needsUpdate are both true, the button
    // offers the update and not a reinstallation.
    mainButton_->setText(status_.needsUpdate ? qt("更新钩子") : status_.installed ? qt("重新安装") : qt("接入"));
    removeButton_->setVisible(status_.installed);
    message_->setVisible(!message_->text().isEmpty());
}

// Needs a root, as the success branch dereferences root_; install() and remove() return early
// without one. On failure status_ stays as it was, so the buttons still match the last state read.
void HooksSetupSheet::report(const std::exception_ptr& failure) {
    if (failure) {
        message_->setText(qt(describe(failure)));
    } else {
        status_ = HooksInstaller::status(*root_, AgentKind::claude);
        message_->setText(qt("已写入 " + joinPath(*root_, HooksInstaller::configRelativePath(AgentKind::claude))));
    }
    refresh();
}

void HooksSetupSheet::install() {
    if (!root_) return;
    try {
        // The boxes are read at the moment of the click, so changing one has no effect on the
        // configuration until this button is pressed.
        HooksInstaller::install(*root_, AgentKind::claude, guarded_->isChecked(), checked_->isChecked(), hookPath_,
                                options_.hookSource);
        report(nullptr);
    } catch (...) {
        // current_exception() is null outside a handler, and report() would take that for success,
        // so the call has to stay inside the catch block.
        report(std::current_exception());
    }
}

void HooksSetupSheet::remove() {
    if (!root_) return;
    try {
        HooksInstaller::uninstall(*root_, AgentKind::claude);
        report(nullptr);
    } catch (...) {
        report(std::current_exception());
    }
}

// The widget neither hides nor deletes itself; it only changes the model's flag. The done button
// and Escape both come through here.
void HooksSetupSheet::dismiss() { model_.settings.showHooksSetup = false; }

// Escape returns before the base class is called, so the event stays accepted and does not travel
// on to the parent. For other keys the base class ignores the event, which passes it to the parent
// widget.
void HooksSetupSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return dismiss();
    QWidget::keyPressEvent(event);
}

} // namespace tovak
