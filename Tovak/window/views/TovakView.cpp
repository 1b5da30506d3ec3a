/*
 * Keeps the page, window title, sheets and prompts in step with the model through one repeatable
 * pass, refresh(), run at the end of construction and again on each change of a watched property.
 * The constructor first builds the fixed frame from the supplied parts, with a fallback where the
 * main or start-up part is absent or returns null. Each pass hands the sheets to syncSheet and the
 * prompts to syncPrompt, which create an overlay on first need, store it in a map and reuse it
 * later. Input runs the other way: buttons, Escape and clicks beside a sheet act through the
 * peers, and an overlay disappears when a later pass finds its flag or value gone.
 */
#include "Tovak/window/views/TovakView.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/MainToolbar.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovak {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The view's own peers when the host gives none: the model-only defaults, with a real beep.
class DefaultPeers final : public WindowPeers {
public:
    using WindowPeers::WindowPeers;
    void beep() override { QApplication::beep(); }
};

// The label has no parent yet, so the font is worked out from the owner. Plain text format keeps a
// title containing something like "<b>" from being read as markup.
QLabel* heading(const QString& title, QWidget* owner) {
    auto* label = new QLabel(title);
    label->setFont(windowFont(owner, 13, QFont::DemiBold));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The prompt's parts: what the overlay shows and what its buttons do.
std::string signatureOf(const WindowPrompt& prompt) {
    // Title "A", message "B" and one button "OK" whose role has the value 0 give "A\nB\nOK0". The
    // buttons' actions take no part, so only a change of wording, role or button order counts as a
    // different prompt.
    std::string s = prompt.title + "\n" + prompt.message;
    for (const auto& b : prompt.buttons) s += "\n" + b.title + std::to_string(static_cast<int>(b.role));
    return s;
}

} // namespace

TovakView::TovakView(TovakModel& model, WindowPeers* peers, TovakViewParts parts, QWidget* parent)
    : QWidget(parent), model_(model), parts_(std::move(parts)) {
    setObjectName("tovak-view");
    ensureWindowIcons();
    // ownPeers_ only holds the default set alive; all calls go through peers_. A caller's peers
    // are not owned here and must outlive the view. This has to be settled before the toolbar is
    // built, since that takes *peers_.
    if (!peers) {
        ownPeers_ = std::make_unique<DefaultPeers>(model);
        peers = ownPeers_.get();
    }
    peers_ = peers;
    setMinimumSize(1020, 650);

    // Stays out of the column layout: resizeEvent stretches it over the whole view, and lower()
    // keeps it beneath its siblings, which would otherwise be covered.
    backdrop_ = new WindowBackdrop(this);
    backdrop_->setObjectName("window-backdrop");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new MainToolbar(*peers_, parts_.remoteButton, parts_.servicesButton, parts_.updateItem, this);
    column->addWidget(toolbar_);
    content_ = new QStackedWidget;
    content_->setObjectName("window-content");
    // The factory may be unset or may return null; both end in a blank widget, so the stack has a
    // main page in either case. A name the factory gave its widget is kept, and only an empty one
    // is replaced.
    main_ = parts_.mainContent ? parts_.mainContent(content_) : nullptr;
    if (!main_) main_ = new QWidget;
    main_->setObjectName(main_->objectName().isEmpty() ? QStringLiteral("main-content") : main_->objectName());
    startup_ = parts_.startupView ? parts_.startupView(content_) : nullptr;
    if (!startup_) startup_ = new EmptyStateView("hourglass", text("正在检测 Git…"), {}, content_);
    content_->addWidget(main_);
    content_->addWidget(startup_);
    column->addWidget(content_, 1);
    // The content has stretch 1 and takes the spare height. The bar has stretch 0 and is centred,
    // so it keeps its preferred width instead of filling the row.
    if (parts_.statusBar)
        if (QWidget* bar = parts_.statusBar(this)) column->addWidget(bar, 0, Qt::AlignHCenter);
    backdrop_->lower();
    if (parts_.attachRefPrompts) parts_.attachRefPrompts(this);

    // Together with the sheet table's properties below, this is what triggers a pass. A property
    // that refresh() starts to read must be added to one of the two, or a change to it alone goes
    // unnoticed.
    std::vector<PropertyId> ids = {PropertyId::gitStartupState, PropertyId::theme, PropertyId::glassSurfaces,
                                   PropertyId::repositoryURL, PropertyId::projects, PropertyId::mergePrompt,
                                   PropertyId::branchSwitchPrompt, PropertyId::discardPrompt, PropertyId::errorMessage,
                                   PropertyId::missingProjectPath, PropertyId::notRepositoryPath};
    observer_ = new ModelObserver(model_, {}, [this] { refresh(); }, this);
    for (PropertyId id : ids) observer_->watch(id);
    for (const WindowSheetInfo& info : windowSheets()) observer_->watch(info.property);
    refresh();
}

TovakView::~TovakView() = default;

bool TovakView::showsStartupView() const { return content_->currentWidget() == startup_; }

// Overlays stay in the map after they are dismissed, so an entry proves nothing by itself. The
// QPointer must still be set and the overlay visible, which in Qt also requires the window around
// it to be shown.
SheetOverlay* TovakView::sheetOverlay(WindowSheet sheet) const {
    auto it = sheets_.find(sheet);
    return it != sheets_.end() && it->second && it->second->isVisible() ? it->second.data() : nullptr;
}

SheetOverlay* TovakView::promptOverlay(const std::string& id) const {
    auto it = prompts_.find(id);
    return it != prompts_.end() && it->second.overlay && it->second.overlay->isVisible() ? it->second.overlay.data() : nullptr;
}

void TovakView::refresh() {
    PerfLog::shared().countBody("TovakView");
    content_->setCurrentWidget(model_.project.gitStartupState->usable() ? main_ : startup_);
    // window() is the top-level ancestor, or this view itself when it has no parent, so the title
    // reaches the real window in both cases.
    window()->setWindowTitle(qs(model_.projectName()));
    applyBaseFont();

    const auto& sheets = windowSheets();
    // Stops at the first sheet beyond `last`, so windowSheets() must be in ascending enum order. A
    // sheet up to docHistory listed after a later one would be missed here and also by the filter
    // in the second loop.
    auto syncUpTo = [&](WindowSheet last) {
        for (const WindowSheetInfo& info : sheets) {
            if (info.sheet > last) break;
            syncSheet(info);
        }
    };
    // Stacked in the order they are attached: the flag sheets, the confirmations, the discard
    // alert, the composer, quick open and search sheets, and the error alert over everything.
    syncUpTo(WindowSheet::docHistory);
    // Each sync call raises its overlay if it is shown, so the order of these calls is the
    // stacking order and the last one ends on top.
    syncPrompt("merge-prompt", mergePrompt(*peers_));
    syncPrompt("branch-switch-prompt", branchSwitchPrompt(*peers_));
    syncPrompt("discard-prompt", discardPrompt(*peers_));
    for (const WindowSheetInfo& info : sheets)
        if (info.sheet > WindowSheet::docHistory) syncSheet(info);
    syncPrompt("error-alert", errorAlert(*peers_));
}

void TovakView::applyBaseFont() {
    // Unstyled text in the window: the theme's body treatment at 13 points.
    const QFont base = windowFont(this, 13);
    // This runs on every pass and palette change, so the font is set only when it differs, sparing
    // the child widgets a needless font update.
    if (font() != base) setFont(base);
}

void TovakView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // setFont() sends a font change, which this test passes over, so the handler does not call
    // itself in a loop.
    if (event->type() == QEvent::PaletteChange) applyBaseFont();
}

void TovakView::syncSheet(const WindowSheetInfo& info) {
    // Returns before sheets_ is touched, so such a sheet has no entry here and sheetOverlay()
    // answers null for it even while the host shows it.
    if (parts_.presentedElsewhere.count(info.sheet)) return;
    const bool shown = sheetShown(model_, info.sheet);
    QPointer<SheetOverlay>& overlay = sheets_[info.sheet];
    // The content is taken out even if the overlay was already hidden, while the overlay itself
    // stays in the map for the next opening.
    if (!shown) {
        if (overlay && overlay->isVisible()) overlay->dismissNow();
        if (overlay) overlay->setContent(nullptr);
        return;
    }
    if (!overlay) {
        // The view is the parent and owns the overlay. The map holds only a QPointer, which turns
        // null if the overlay is deleted elsewhere, and the next opening then makes a new one.
        overlay = new SheetOverlay(this);
        overlay->setObjectName(QString::fromLatin1(info.name));
        overlay->setDismissAction([this] { closeAllSheets(*peers_); });
        overlay->installEventFilter(this);
    }
    // A sheet that is already up keeps its content, so a pass caused by some unrelated property
    // does not wipe what the user has typed into it.
    if (!overlay->isVisible()) {
        // Each opening starts the sheet's own state afresh.
        overlay->setContent(makeSheetContent(info.sheet));
        overlay->present();
    }
    overlay->raise();
}

// Unlike a sheet, a prompt can change while it is up, so its wording is compared on each pass as
// well as its visibility.
void TovakView::syncPrompt(const std::string& id, const std::optional<WindowPrompt>& prompt) {
    Prompt& slot = prompts_[id];
    if (!prompt) {
        if (slot.overlay && slot.overlay->isVisible()) slot.overlay->dismissNow();
        slot.signature.clear();
        return;
    }
    if (!slot.overlay) {
        slot.overlay = new SheetOverlay(this, SheetOverlay::Kind::alert);
        slot.overlay->setObjectName(qs(id));
        slot.overlay->installEventFilter(this);
    }
    const std::string signature = signatureOf(*prompt);
    // If an error "a" is replaced by "b", the card is rebuilt in the open alert; if "a" is merely
    // computed again, the card and its keyboard focus are left alone.
    if (signature != slot.signature || !slot.overlay->isVisible()) {
        slot.signature = signature;
        // Stored together with the card, so Escape does what the buttons now on screen offer.
        slot.cancel = prompt->cancelAction();
        slot.overlay->setContent(promptCard(*prompt));
        slot.overlay->present();
    }
    slot.overlay->raise();
}

// The filter sits on the overlays. A key that a child widget leaves unhandled climbs to its
// overlay and arrives here too, so Escape works wherever the focus is inside, unless a child uses
// the key itself.
bool TovakView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return QWidget::eventFilter(watched, event);
    for (const auto& [sheet, overlay] : sheets_)
        if (overlay == watched) {
            closeSheet(*peers_, sheet);
            return true;
        }
    for (const auto& [id, prompt] : prompts_)
        if (prompt.overlay == watched) {
            // A prompt without a cancel button must be answered.
            if (auto cancel = prompt.cancel) cancel();
            // Escape is consumed even when there was nothing to cancel, so it does not travel on
            // to the view behind.
            return true;
        }
    return QWidget::eventFilter(watched, event);
}

void TovakView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
    backdrop_->lower();
}

// Picks the first source that applies. Project search has its own frame and never asks
// sheetContent; for other sheets supplied content wins, then the built-in composer, then the
// placeholder. The result is null for a composer without a draft or a sheet missing from the
// table.
QWidget* TovakView::makeSheetContent(WindowSheet sheet) {
    if (sheet == WindowSheet::projectSearch) return projectSearchSheet();
    if (parts_.sheetContent)
        if (QWidget* content = parts_.sheetContent(sheet, this)) return content;
    if (sheet == WindowSheet::commentComposer) return commentComposer();
    for (const WindowSheetInfo& info : windowSheets())
        if (info.sheet == sheet) return placeholderSheet(info);
    return nullptr;
}

QWidget* TovakView::placeholderSheet(const WindowSheetInfo& info) {
    auto* card = new QWidget;
    card->setMinimumWidth(360);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(12);
    stack->addWidget(heading(text(info.title), this));
    auto* note = new QLabel(text("这一部分还没有接上。"));
    note->setWordWrap(true);
    stack->addWidget(note);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(text("关闭"));
    close->setObjectName("sheet-close");
    close->setDefault(true);
    const WindowSheet sheet = info.sheet;
    connect(close, &QPushButton::clicked, this, [this, sheet] { closeSheet(*peers_, sheet); });
    row->addWidget(close);
    stack->addLayout(row);
    return card;
}

QWidget* TovakView::projectSearchSheet() {
    auto* sheet = new QWidget;
    sheet->setFixedSize(840, 600);
    auto* stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    // The project name is read once, when the sheet opens; an open sheet is not rebuilt, so the
    // title keeps that name until the next opening.
    auto* title = new QLabel(text("项目全文搜索 · ") + qs(model_.projectName()));
    title->setObjectName("project-search-title");
    title->setFont(windowFont(this, 13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QPushButton(text("关闭"));
    close->setObjectName("project-search-close");
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(*peers_, WindowSheet::projectSearch); });
    header->addWidget(close);
    stack->addLayout(header);
    stack->addWidget(themedDivider());
    QWidget* panel = parts_.projectSearchPanel ? parts_.projectSearchPanel(sheet) : nullptr;
    if (!panel) panel = new EmptyStateView("magnifyingglass", text("项目全文搜索"), text("搜索面板还没有接上。"));
    stack->addWidget(panel, 1);
    return sheet;
}

QWidget* TovakView::commentComposer() {
    const OptionalReaderCommentDraft& current = model_.settings.readerCommentDraft;
    if (!current) return nullptr;
    // A copy, because the model may drop or replace its draft while the sheet is open, and the add
    // button must still hand over the one the sheet was opened for.
    const ReaderCommentDraft draft = *current;
    auto* card = new QWidget;
    card->setMinimumWidth(460);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(4, 4, 4, 4);
    auto* title = heading(qs(commentComposerTitle(draft)), this);
    title->setObjectName("comment-composer-title");
    stack->addWidget(title);
    auto* body = new QPlainTextEdit;
    body->setObjectName("comment-composer-body");
    body->setPlaceholderText(text("写下评论"));
    body->setMinimumHeight(100);
    stack->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(text("取消"));
    cancel->setObjectName("comment-composer-cancel");
    connect(cancel, &QPushButton::clicked, this, [this] { closeSheet(*peers_, WindowSheet::commentComposer); });
    auto* add = new QPushButton(text("添加评论"));
    add->setObjectName("comment-composer-add");
    setProminent(add);
    connect(add, &QPushButton::clicked, this, [this, draft, body] {
        // Read before the peers are called, since that call may clear the draft and with it close
        // the sheet that holds the editor. Empty text is passed on as it is.
        const std::string typed = body->toPlainText().toStdString();
        peers_->addReaderComment(draft, typed);
        // The review area clears the draft it turned into a comment; make sure the sheet closes.
        if (model_.settings.readerCommentDraft.get() == draft) closeSheet(*peers_, WindowSheet::commentComposer);
    });
    row->addWidget(cancel);
    row->addWidget(add);
    stack->addLayout(row);
    body->setFocus();
    return card;
}

QWidget* TovakView::promptCard(const WindowPrompt& prompt) {
    auto* card = new QWidget;
    card->setObjectName(qs(prompt.id) + "-card");
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(10);
    auto* title = heading(qs(prompt.title), this);
    title->setObjectName("prompt-title");
    stack->addWidget(title);
    // An empty message adds no label, which would otherwise leave an extra 10-pixel gap above the
    // buttons.
    if (!prompt.message.empty()) {
        auto* message = new QLabel(qs(prompt.message));
        message->setObjectName("prompt-message");
        message->setWordWrap(true);
        message->setMaximumWidth(420);
        message->setTextFormat(Qt::PlainText);
        stack->addWidget(message);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const WindowPrompt::Button& b : prompt.buttons) {
        auto* button = new QPushButton(qs(b.title));
        button->setObjectName("prompt-button");
        if (b.role == WindowPrompt::Role::destructive) setDestructive(button);
        // Only the first button can be the default, and only with the normal role. If a
        // destructive or cancel button leads, the card has no default at all. The address
        // comparison needs `b` to be a reference into the list.
        if (b.role == WindowPrompt::Role::normal && &b == &prompt.buttons.front()) button->setDefault(true);
        // The connection keeps its own copy of the action, so the prompt passed in may go away
        // once the card is built.
        connect(button, &QPushButton::clicked, this, b.action);
        row->addWidget(button);
    }
    stack->addLayout(row);
    return card;
}

} // namespace tovak
