/*
 * Fills the editor card: its header follows the model, and its body holds one page at a time for
 * the current content mode. The observer calls refresh(), which updates focus, title and split
 * menu and then names the wanted page by a kind and an identity. rebuildPage() builds a page only
 * when that pair changes, so a page keeps its state through other refreshes. A click on the
 * switcher leaves a flag that decides how the next page fades in.
 */
#include "Tovak/window/views/EditorCard.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/WindowValues.h"
#include "Tovak/window/views/ContentLabel.h"
#include "Tovak/window/views/ContentModeSwitcher.h"
#include "Tovak/window/views/EmptyStateView.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/ReviewCommentsButton.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tovak {

namespace {
// The length is passed along, so the text needs no terminating zero.
QString raw(TovakContent mode) { return QString::fromUtf8(rawText(mode).data(), int(rawText(mode).size())); }
} // namespace

// The base class takes the tracker from `parts` before the member below moves it away; after that
// only parts_ may be read. The callbacks hold a reference to the model, which must outlive the
// card.
EditorCard::EditorCard(WindowPeers& peers, EditorCardParts parts, QWidget* parent)
    : PaneCard(TovakPane::editor, parts.tracker, parent), peers_(peers), parts_(std::move(parts)) {
    setObjectName("editor-card");
    TovakModel& model = peers.model();
    onMaximize = [&model] { model.toggleMaximize(TovakPane::editor); };
    onClose = [&model] { model.closePane(TovakPane::editor); };
    // Without a shared tracker the card watches its own presses, so that a click in it still moves
    // the focus here.
    if (!parts_.tracker) trackCardPresses(this, [&model] { model.setFocusedPane(TovakPane::editor); });

    auto* tabs = new QWidget;
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    switcher_ = new ContentModeSwitcher(model);
    // The switcher emits this before it asks the model for the mode, so the flag is already set
    // when the page change arrives.
    connect(switcher_, &ContentModeSwitcher::picked, this, [this] { picked_ = true; });
    tabRow->addWidget(switcher_, 1, Qt::AlignLeft);
    // A changed count cross-fades.
    title_ = new ContentLabel(ContentTransition::opacity(), ThemeToken::secondaryText, 12);
    title_->setObjectName("editor-card-title");
    title_->setContentsMargins(4, 0, 0, 0);
    tabRow->addWidget(title_);
    setTabs(tabs);

    auto* accessory = new QWidget;
    accessory_ = new QHBoxLayout(accessory);
    accessory_->setContentsMargins(0, 0, 0, 0);
    accessory_->setSpacing(6);
    comments_ = new ReviewCommentsButton(peers);
    accessory_->addWidget(comments_);
    setAccessory(accessory);

    // Comes after all header widgets, because refresh() uses them; the call below then builds the
    // first page.
    observer_ = new ModelObserver(model,
                                  {PropertyId::content, PropertyId::paneLayout, PropertyId::editorWorkspace,
                                   PropertyId::fileDiffs, PropertyId::diffLoading, PropertyId::snapshot,
                                   PropertyId::ideaTasks, PropertyId::repositoryURL, PropertyId::theme},
                                  [this] { refresh(); }, this);
    refresh();
}

void EditorCard::refresh() {
    PerfLog::shared().countBody("EditorCard");
    TovakModel& model = peers_.model();
    const PaneLayoutState& layout = model.settings.paneLayout;
    setFocused(layout.focused == TovakPane::editor);
    setMaximized(layout.maximized == TovakPane::editor);

    const auto title = editorCardTitle(model);
    // Without a title the label keeps its old text and is only hidden.
    if (title) title_->setText(QString::fromStdString(*title));
    title_->setVisible(title.has_value());

    const EditorWorkspacePointer& workspace = model.settings.editorWorkspace;
    // The menu lives as long as there is a workspace. It is made once, goes left of the comments
    // button, and is asked for again on the next refresh if the factory returned nothing.
    if (workspace && !splitMenu_ && parts_.editorSplitMenu) {
        splitMenu_ = parts_.editorSplitMenu(this);
        if (splitMenu_) accessory_->insertWidget(0, splitMenu_);
    } else if (!workspace && splitMenu_) {
        splitMenu_->deleteLater();
        splitMenu_ = nullptr;
    }

    const TovakContent mode = model.changes.content;
    const std::string repo = model.project.repositoryURL->value_or("");
    const bool editorMode = mode == TovakContent::editor || mode == TovakContent::diff;
    // With a workspace, the editor and diff modes share one page, so switching between them builds
    // nothing. The workspace's address is the identity: another workspace object means a new page.
    if (editorMode && workspace) {
        rebuildPage("editor", std::to_string(reinterpret_cast<std::uintptr_t>(workspace.get())));
    } else if (editorMode) {
        // The empty identity keeps the diff page when the repository changes; it follows the model
        // itself.
        rebuildPage("diff", {});
    } else if (mode == TovakContent::calls) {
        rebuildPage("calls", {});
    } else {
        const std::string_view name = mode == TovakContent::allChanges ? "allChanges"
                                      : mode == TovakContent::history  ? "history"
                                                                       : "tasks";
        // These pages belong to a repository: history stays while the path is the same and is
        // built anew when another repository opens.
        rebuildPage(std::string(name), repo);
    }
}

void EditorCard::rebuildPage(const std::string& kind, const std::string& identity) {
    if (page_ && kind == pageKind_ && identity == pageIdentity_) return;
    pageKind_ = kind;
    pageIdentity_ = identity;
    TovakModel& model = peers_.model();
    QWidget* page = nullptr;
    if (kind == "diff") {
        // The parts are copied and not moved, because leaving the diff page and coming back builds
        // it again.
        page = new DiffPane(peers_, parts_.diff);
    } else {
        const TovakContent mode = kind == "editor"       ? TovakContent::editor
                                  : kind == "allChanges" ? TovakContent::allChanges
                                  : kind == "history"    ? TovakContent::history
                                  : kind == "tasks"      ? TovakContent::tasks
                                                         : TovakContent::calls;
        // A missing factory or an empty result gives a placeholder with the mode's name. The
        // editor kind also serves the diff mode, so there the name comes from the model.
        if (parts_.page) page = parts_.page(mode, nullptr);
        if (!page)
            page = new EmptyStateView("doc.text", raw(kind == "editor" ? model.changes.content.get() : mode),
                                      QString::fromUtf8("这个页面还没有接上。"));
    }
    page->setObjectName(page->objectName().isEmpty() ? QString::fromStdString(kind) + "-page" : page->objectName());
    // A new page fades in: with the content spring after a segment click, else with the quick
    // ease-out; at once under reduce motion, and the card's first page appears as it is.
    const bool first = !page_;
    // The old page leaves as a picture of itself fading out with the quick ease-out, over the
    // new one, and takes no clicks.
    if (page_ && page_->isVisible() && page_->parentWidget()) {
        // The picture has to be taken before setContent() puts the new page in the old one's
        // place.
        auto* leaving = new QLabel(page_->parentWidget());
        leaving->setObjectName("editor-page-leaving");
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        leaving->setPixmap(page_->grab());
        leaving->setGeometry(page_->geometry());
        leaving->show();
        leaving->raise();
        auto* fade = FadePresence::fading(leaving, Motion::quick());
        fade->setShown(false);
        // The fade may already be over when setShown() returns, as without motion. Its finished
        // signal would then have passed before the connection, so the label is deleted directly.
        if (leaving->isHidden()) leaving->deleteLater();
        else connect(&fade->animation(), &QAbstractAnimation::finished, leaving, &QObject::deleteLater);
    }
    // Hidden before it enters the card, so it does not flash at full strength ahead of its fade.
    page->hide();
    setContent(page);
    page_ = page;
    pageFade_ = FadePresence::noFade(page, picked_ ? Motion::content() : Motion::quick());
    pageFade_->setShown(true, !first);
    // The click counts for one page change only; later ones use the quick fade again.
    picked_ = false;
}

} // namespace tovak
