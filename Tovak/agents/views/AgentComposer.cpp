/*
 * Ties the message editor, the context chips and the send button to the model's settings, and
 * swaps them for a notice when the session is read-only. Typing writes the draft into the model;
 * changes in the model come back through the observer to refresh, which touches the editor only
 * when the texts differ, so the two directions do not chase each other. The send button's enabled
 * state, computed in refresh, is the one gate that both the click and the keyboard shortcut test
 * before sending.
 */
#include "Tovak/agents/views/AgentComposer.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

#include "TovakCore/base/Text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovak {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
// Bounds in pixels for fitEditor; text needing more than the upper one scrolls inside the editor.
constexpr int minEditor = 36;
constexpr int maxEditor = 110;
} // namespace

AgentComposer::AgentComposer(AgentConversations& conversations, QWidget* parent)
    : QWidget(parent), conversations_(conversations) {
    setObjectName("agent-composer-area");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    composer_ = new QWidget(this);
    auto* column = new QVBoxLayout(composer_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    chipScroll_ = new QScrollArea(composer_);
    chipScroll_->setObjectName("agent-context-chips");
    chipScroll_->setFrameShape(QFrame::NoFrame);
    chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setWidgetResizable(true);
    chipScroll_->setFixedHeight(24);
    chips_ = new QWidget(chipScroll_);
    chipRow_ = new QHBoxLayout(chips_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    // This stretch stays the last item for good and keeps the chips to the left. rebuildChips
    // inserts in front of it and stops clearing when it alone remains.
    chipRow_->addStretch(1);
    chipScroll_->setWidget(chips_);
    column->addWidget(chipScroll_);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    editor_ = new QPlainTextEdit(composer_);
    editor_->setObjectName("agent-composer");
    editor_->setAccessibleName("agent-composer");
    editor_->setTabChangesFocus(true);
    // The editor has the focus while the user types and receives the key presses itself, so the
    // shortcut has to be caught by a filter before the editor handles it.
    editor_->installEventFilter(this);
    editor_->setFont(ThemeFonts::systemFont(12));
    row->addWidget(editor_, 1, Qt::AlignBottom);
    send_ = new QPushButton("发送", composer_);
    send_->setObjectName("agent-send");
    send_->setAccessibleName("agent-send");
    send_->setDefault(true);
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(row);
    stack->addWidget(composer_);

    readOnly_ = new QWidget(this);
    readOnly_->setObjectName("agent-read-only-notice");
    auto* notice = new QHBoxLayout(readOnly_);
    notice->setContentsMargins(10, 10, 10, 10);
    notice->setSpacing(8);
    auto* text = new QLabel("只读：这是 Codex 里的会话记录，在这里不能接着发消息。要接着聊，在终端里用 Codex 打开它。", readOnly_);
    text->setWordWrap(true);
    text->setFont(ThemeFonts::systemFont(11));
    notice->addWidget(text, 1);
    resume_ = new QPushButton("在终端里接着聊", readOnly_);
    resume_->setObjectName("agent-resume-in-terminal");
    resume_->setToolTip("把 codex resume 命令放进终端，不会按回车；如果它还在 Codex App 里开着，先关掉那边");
    notice->addWidget(resume_);
    stack->addWidget(readOnly_);

    TovakModel& model = conversations_.model();
    connect(editor_, &QPlainTextEdit::textChanged, this, [this, &model] {
        std::string text = editor_->toPlainText().toStdString();
        // The comparison ends the round trip: when refresh has just put the model's draft into the
        // editor, both are equal and nothing is written back. The height is fitted in either case,
        // as the number of lines may have changed.
        if (text != model.settings.agentDraft.get()) model.settings.agentDraft = text;
        fitEditor();
    });
    connect(send_, &QPushButton::clicked, this, [this] {
        if (send_->isEnabled()) conversations_.sendAgentDraft();
    });
    connect(resume_, &QPushButton::clicked, this, [this] {
        // The session is looked up at the click and not when the button was shown, since the
        // current one may have changed; without a session id the click does nothing.
        if (auto* session = conversations_.current(); session && session->sessionID())
            conversations_.resumeCodexInTerminal(*session->sessionID());
    });
    observer_ = new ModelObserver(model, {PropertyId::agentDraft, PropertyId::agentContext, PropertyId::agentSession},
                                  [this] { refresh(); }, this);
    refresh();
}

// canUse_ starts out false, so sending stays disabled until the owner has called this with true.
void AgentComposer::setCanUseSession(bool can) {
    if (canUse_ == can) return;
    canUse_ = can;
    refresh();
}

void AgentComposer::focusEditor() { editor_->setFocus(Qt::OtherFocusReason); }

void AgentComposer::rebuildChips() {
    const auto& contexts = conversations_.model().settings.agentContext.get();
    std::vector<std::string> ids;
    for (const auto& context : contexts) ids.push_back(context.id);
    chipScroll_->setVisible(!contexts.empty());
    // Each change of the draft leads to a refresh, so the chips are rebuilt only when the ids or
    // their order differ from those shown. Otherwise typing would recreate them at every key.
    if (ids == shownChips_) return;
    shownChips_ = ids;
    // takeAt passes ownership of the layout item to the caller, and deleting the item does not
    // delete its widget, so both are deleted here.
    while (chipRow_->count() > 1) {
        QLayoutItem* item = chipRow_->takeAt(0);
        delete item->widget();
        delete item;
    }
    const ThemeEnvironment& env = themeEnvironment(this);
    for (size_t i = 0; i < contexts.size(); ++i) {
        const auto& context = contexts[i];
        auto* chip = new QWidget(chips_);
        chip->setObjectName("agent-context-chip");
        chip->setAutoFillBackground(true);
        QPalette palette = chip->palette();
        palette.setColor(QPalette::Window, env.color(ThemeToken::accent, 0.1));
        chip->setPalette(palette);
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->setSpacing(4);
        auto* title = new QLabel("📎 " + q(context.title), chip);
        title->setFont(ThemeFonts::systemFont(10));
        layout->addWidget(title);
        auto* remove = new QToolButton(chip);
        remove->setText("✕");
        remove->setAutoRaise(true);
        remove->setAccessibleName("移除附件");
        remove->setObjectName("agent-chip-remove");
        // The handler outlives this loop, and context refers into the model's list, which the
        // handler itself replaces; hence the copy.
        std::string id = context.id;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            AgentContextList list = conversations_.model().settings.agentContext;
            // Matching by id and not by position keeps this right when the list has changed since
            // the chip was made. If the id is already gone, nothing is erased.
            std::erase_if(list, [&](const auto& c) { return c.id == id; });
            conversations_.model().settings.agentContext = std::move(list);
        });
        layout->addWidget(remove);
        // Index i keeps the order of the model's list and places each chip before the stretch.
        chipRow_->insertWidget(int(i), chip);
    }
}

// Sums the wrapped lines of each paragraph, counting one that is not laid out yet, or has no
// lines, as 1. With a line spacing of 15, two lines give 44 pixels; one line gives 29 and is
// raised to 36, and seven give 119 and are cut to 110.
void AgentComposer::fitEditor() {
    QFontMetrics metrics(editor_->font());
    int lines = 0;
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    int height = std::clamp(lines * metrics.lineSpacing() + 14, minEditor, maxEditor);
    editor_->setFixedHeight(height);
}

void AgentComposer::refresh() {
    TovakModel& model = conversations_.model();
    ACPAgentSession* session = conversations_.current();
    // Having no session does not count as read-only: the composer stays visible so a draft can be
    // written, but sending is disabled below.
    bool readOnly = session && session->isReadOnly;
    composer_->setVisible(!readOnly);
    readOnly_->setVisible(readOnly);
    // The notice can be shown without its button: continuing needs a Codex session that has an id
    // to hand to the terminal.
    resume_->setVisible(readOnly && session->agent == AgentKind::codex && session->sessionID());

    QString draft = q(model.settings.agentDraft);
    // setPlainText resets the cursor and the editor's undo history, so running it on each refresh
    // would disturb typing. It also raises textChanged, whose handler then finds the texts equal.
    if (editor_->toPlainText() != draft) editor_->setPlainText(draft);
    std::string name = session ? agentDisplayName(session->agent) : "agent";
    editor_->setPlaceholderText(q("让 " + name + " 做点什么…  Ctrl+⏎ 发送"));
    rebuildChips();
    // Context items alone are enough to send, while a draft of nothing but blanks and line breaks
    // is not.
    bool hasSomething = !trimWhitespaceAndNewlines(model.settings.agentDraft.get()).empty() ||
                        !model.settings.agentContext->empty();
    send_->setEnabled(canUse_ && session && !session->isBusy() && hasSomething);
    fitEditor();
}

bool AgentComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            // Whether the session is busy is read only in refresh and is not among the observed
            // properties, so the button's state is brought up to date before it is tested.
            refresh();
            if (send_->isEnabled()) conversations_.sendAgentDraft();
            // The key is consumed even when sending is not possible, so the shortcut does not
            // reach the editor as input. Return without Ctrl falls through and starts a new line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tovak
