#pragma once
// One tab of a terminal tab strip: the card's label (the strip's unique title while it still
// starts with the card's own title, else the card's new title at once), italic while the shell
// is not running; a close button; a double click to rename; and the context menu with rename,
// close and, where the strip offers them, splitting into a new column and moving to a neighbour
// column. The tab holds no state: the strip gives it the card, the title and the actions.
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

namespace tovak {

class PaneTab;
class TerminalSession;

class TerminalTabButton final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> select, rename, close;
        bool canSplit = false, canMoveLeft = false, canMoveRight = false;
        std::function<void(bool right)> split; // none: the strip offers no splitting
        std::function<void(bool right)> move;  // none: no moving between columns
    };

    TerminalTabButton(TerminalSession& session, QString title, bool selected, Actions actions, QWidget* parent = nullptr);

    QString label() const;
    // The context menu as it would open now (for the menu and for tests).
    QMenu* makeMenu(QWidget* parent) const;
    PaneTab* tab() const { return tab_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QPointer<TerminalSession> session_;
    QString title_;
    Actions actions_;
    PaneTab* tab_;
    QToolButton* close_;
};

} // namespace tovak
