#pragma once
// The editor card, the right-hand pane (a `PaneCard` of the editor pane): its title row holds the content-mode switcher and a
// short count title; its toolbar the editor's split menu (once an editor workspace exists) and
// the review-comments button; its body the page of the current content mode (`content`). Pages
// of other areas come in through `EditorCardParts`; the diff page is the window's own DiffPane,
// also shown for the editor and diff modes while no editor workspace exists. A page carries an
// identity (repository path or workspace), so opening another repository builds it anew.
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/DiffPane.h"
#include "Tovak/window/views/PaneCard.h"

#include <QWidget>

#include <functional>
#include <string>

class QHBoxLayout;
class QLabel;

namespace tovak {

class ContentLabel;
class FadePresence;

class ContentModeSwitcher;
class ModelObserver;
class ReviewCommentsButton;

struct EditorCardParts {
    // The window's focus tracker hears presses in the card; nothing: a press focuses the pane
    // in the model.
    PaneFocusTracker* tracker = nullptr;
    // The pages of other areas: editor (for editor and diff with a workspace), allChanges,
    // history, tasks, calls. Nothing: a placeholder naming the page.
    std::function<QWidget*(TovakContent mode, QWidget* parent)> page;
    std::function<QWidget*(QWidget* parent)> editorSplitMenu;
    DiffPaneParts diff;
};

class EditorCard final : public PaneCard {
    Q_OBJECT
public:
    EditorCard(WindowPeers& peers, EditorCardParts parts = {}, QWidget* parent = nullptr);
    ContentModeSwitcher* switcher() const { return switcher_; }
    ContentLabel* countTitle() const { return title_; }
    ReviewCommentsButton* commentsButton() const { return comments_; }
    QWidget* splitMenu() const { return splitMenu_; }
    QWidget* page() const { return page_; }
    // The page shown: "diff", "editor", "allChanges", "history", "tasks" or "calls".
    const std::string& pageKind() const { return pageKind_; }
    // How the page shown came in.
    FadePresence* pageFade() const { return pageFade_; }
    void refresh();

private:
    void rebuildPage(const std::string& kind, const std::string& identity);

    WindowPeers& peers_;
    EditorCardParts parts_;
    ContentModeSwitcher* switcher_;
    ContentLabel* title_;
    FadePresence* pageFade_ = nullptr;
    bool picked_ = false;
    QHBoxLayout* accessory_;
    QWidget* splitMenu_ = nullptr;
    ReviewCommentsButton* comments_;
    QWidget* page_ = nullptr;
    std::string pageKind_;
    std::string pageIdentity_;
    ModelObserver* observer_;
};

} // namespace tovak
