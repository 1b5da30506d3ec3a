/*
 * Shows one reusable card for the questions about branches, tags and ignoring a tracked file.
 * flows.refPrompt drives it: when that property changes, refresh() either dismisses the overlay or
 * fills the card from texts() and presents it. Typing a name checks it through GitFlows at once,
 * and the buttons, Enter and Esc only call GitFlows, which holds the prompt. The same card serves
 * all kinds, so refresh() must set every part that an earlier prompt may have changed.
 */
#include "Tovak/gitflows/views/RefPrompts.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/TovakStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace flowviews;

// Turns a prompt into the words and fields of the card without touching any widget; asksName and
// asksMessage decide which inputs refresh() shows.
RefPrompts::Texts RefPrompts::texts(const RefPrompt& prompt) {
    using Kind = RefPrompt::Kind;
    switch (prompt.kind) {
    case Kind::createAndSwitch:
        return {"新建并切换分支", "从当前提交新建一个分支，然后切换过去。改动会跟着过去。", "新建并切换", true, false, {}, false};
    case Kind::trackBranch: {
        // The suggested name joins remote and branch, as the plain name is taken: main from origin
        // gives origin-main.
        const std::string remote = prompt.remoteBranch ? prompt.remoteBranch->remote : std::string();
        return {"本地已经有叫 " + prompt.name + " 的分支",
                "给跟踪 " + remote + "/" + prompt.name + " 的新本地分支起个名字：", "新建并切换", true, false,
                remote + "-" + prompt.name, false};
    }
    case Kind::renameBranch: return {"改名分支 " + prompt.name, "新的名字：", "改名", true, false, prompt.name, false};
    case Kind::deleteBranch:
        // The warning depends on hasOwnCommits: only then would the branch's commits be held by no
        // other ref once it is deleted.
        return {"删除分支 " + prompt.name + "？",
                prompt.hasOwnCommits ? "这个分支上有别的分支、远端分支和标签都没有的提交。删除后可以用 Ctrl+Alt+Z 撤销，退出应用后就找不回来了。"
                                     : "它的提交都还在别的分支或标签上。Ctrl+Alt+Z 可撤销。",
                "删除", false, false, {}, true};
    case Kind::createTag:
        return {prompt.commit ? "在 " + prompt.commit->substr(0, 7) + " 上新建标签" : "在当前提交上新建标签",
                "标签名和说明（说明可不填，不填就是轻量标签）：", "新建标签", true, true, {}, false};
    case Kind::deleteTag:
        return {"删除标签 " + prompt.name + "？", "只删除本地标签，远端的同名标签不受影响。Ctrl+Alt+Z 可撤销。", "删除", false, false, {}, true};
    case Kind::ignoreTracked:
        return {prompt.name + " 已经被 git 跟踪",
                "只加进 .gitignore 不会让 git 忽略一个已跟踪的文件。要同时停止跟踪吗？文件会留在磁盘上。Ctrl+Alt+Z 可撤销。",
                "加进 .gitignore 并停止跟踪", false, false, {}, false};
    }
    // Reached only by a value outside the listed kinds; the switch has no default, so compilers
    // can warn when a new kind is not handled.
    return {};
}

// The widgets are created by the member initialisers, before the constructor's body runs, and get
// the card as parent when the layout takes them in.
struct RefPrompts::Card : QWidget {
    QLabel* title = heading({});
    QLabel* message = caption();
    QLineEdit* name = new QLineEdit;
    QLineEdit* note = new QLineEdit;
    QLabel* hint = caption();
    QPushButton* cancel = new QPushButton(qs("取消"));
    QPushButton* confirm = new QPushButton;
    std::function<void()> onEscape;

    Card() {
        setObjectName("ref-prompt");
        setFixedWidth(420);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(20, 20, 20, 16);
        stack->setSpacing(10);
        message->setForegroundRole(QPalette::WindowText);
        name->setObjectName("ref-prompt-name");
        note->setObjectName("ref-prompt-message");
        note->setPlaceholderText(qs("说明"));
        hint->setObjectName("ref-prompt-hint");
        confirm->setObjectName("ref-prompt-confirm");
        cancel->setObjectName("ref-prompt-cancel");
        setThemedTextField(name);
        setThemedTextField(note);
        for (QWidget* w : std::initializer_list<QWidget*>{title, message, name, note, hint}) stack->addWidget(w);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        stack->addLayout(buttons);
    }
    // The overlay centres the card by its hint: the width is fixed, the height follows the fields.
    QSize sizeHint() const override { return {420, QWidget::sizeHint().height()}; }
    void keyPressEvent(QKeyEvent* event) override {
        // onEscape is set from outside after the card is made, so it is tested first; without it
        // Esc is handled like any other key.
        if (event->key() == Qt::Key_Escape && onEscape) return onEscape();
        QWidget::keyPressEvent(event);
    }
};

RefPrompts::RefPrompts(TovakModel& model, QWidget* window)
    : QObject(window), model_(model), overlay_(new SheetOverlay(window, SheetOverlay::Kind::alert)),
      card_(new Card) {
    setObjectName("ref-prompts");
    GitFlows& flows = GitFlows::install(model);
    Card& c = *card_;
    overlay_->setContent(card_);
    c.onEscape = [&flows] { flows.cancelRefPrompt(); };
    connect(c.cancel, &QPushButton::clicked, this, [&flows] { flows.cancelRefPrompt(); });
    // The inputs are read at the click, so GitFlows gets the text as it stands then, untrimmed.
    connect(c.confirm, &QPushButton::clicked, this, [this, &flows] {
        flows.confirmRefPrompt(card_->name->text().toStdString(), card_->note->text().toStdString());
    });
    // Runs when code sets the text as well as when the user types, which refresh() has to allow
    // for.
    connect(c.name, &QLineEdit::textChanged, this, [this, &flows](const QString& text) {
        const auto problem = flows.refNameProblem(text.toStdString());
        card_->hint->setText(qs(problem.value_or("")));
        card_->confirm->setEnabled(!problem);
    });
    // Enter goes through the button, and click() does nothing while it is disabled, so a name with
    // a problem cannot be confirmed this way.
    connect(c.name, &QLineEdit::returnPressed, c.confirm, &QPushButton::click);
    new ModelObserver(model, {PropertyId::refPrompt}, [this] { refresh(); }, this);
    refresh();
}

RefPrompts::~RefPrompts() = default;

void RefPrompts::refresh() {
    const OptionalRefPrompt& prompt = model_.flows.refPrompt;
    if (!overlay_ || !card_) return;
    if (!prompt) {
        overlay_->dismissNow();
        return;
    }
    Card& c = *card_;
    const Texts t = texts(*prompt);
    c.title->setText(qs(t.title));
    c.message->setText(qs(t.message));
    c.confirm->setText(qs(t.confirm));
    c.name->setVisible(t.asksName);
    c.note->setVisible(t.asksMessage);
    c.hint->setVisible(t.asksName);
    // May fire textChanged and so set the hint and the button, but not if the text is the same as
    // before. That is why both are set again below, after this line.
    c.name->setText(qs(t.prefilled));
    c.note->clear();
    // A prompt that asks for no name has no name problem. Without this, clearing the field could
    // leave the confirm button disabled on a delete question.
    const auto problem = t.asksName ? GitFlows::install(model_).refNameProblem(t.prefilled) : std::nullopt;
    // An empty field shows no complaint before the user has typed, though the button below still
    // follows the check.
    c.hint->setText(t.prefilled.empty() ? QString() : qs(problem.value_or("")));
    c.confirm->setEnabled(!problem);
    c.confirm->setDefault(true);
    // Fields were just shown or hidden, so the layout is worked out now for the overlay to get the
    // right height from sizeHint().
    c.layout()->activate();
    overlay_->present();
    if (t.asksName) {
        // The suggestion is selected as a whole, so typing replaces it and Enter accepts it.
        c.name->setFocus();
        c.name->selectAll();
    } else {
        c.confirm->setFocus();
    }
}

} // namespace tovak
