/*
 * Combines a tab and a close button into one widget that shows a terminal session and reports
 * clicks through the callbacks in actions_. The session's changed signal drives refresh(), which
 * derives text, font and tooltip again from the session. The session is held weakly: once it is
 * gone, label() falls back to the given title and refresh() leaves the last appearance alone.
 */
#include "Tovak/terminal/views/TerminalTabButton.h"

#include "Tovak/terminal/TerminalSession.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeScope.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

namespace tovak {

TerminalTabButton::TerminalTabButton(TerminalSession& session, QString title, bool selected, Actions actions,
                                     QWidget* parent)
    : QWidget(parent), session_(&session), title_(std::move(title)), actions_(std::move(actions)) {
    setObjectName("terminal-tab");
    setMaximumWidth(200);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    tab_ = new PaneTab(label(), this);
    tab_->setSelected(selected);
    // The tab is a child widget and receives the mouse events itself, so double clicks have to be
    // caught by a filter.
    tab_->installEventFilter(this);
    connect(tab_, &PaneTab::clicked, this, [this] {
        if (actions_.select) actions_.select();
    });
    row->addWidget(tab_, 1);
    close_ = new QToolButton(this);
    close_->setObjectName("terminal-tab-close");
    close_->setAutoRaise(true);
    close_->setFixedSize(18, 20);
    close_->setIcon(ThemeIcons::icon("xmark", themeEnvironment(this).color(ThemeToken::secondaryText), 8));
    close_->setToolTip(QString::fromUtf8("关闭这个终端"));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (actions_.close) actions_.close();
    });
    row->addWidget(close_);
    connect(&session, &TerminalSession::changed, this, &TerminalTabButton::refresh);
    refresh();
}

// The space after the own title keeps similar names apart. With title_ "zsh 2" and own title "zsh"
// the numbered title is kept; once the session is called "build", the prefix no longer fits and
// "build" shows without waiting for a new title.
QString TerminalTabButton::label() const {
    if (!session_) return title_;
    const QString own = QString::fromStdString(session_->displayTitle());
    return title_.startsWith(own + " ") ? title_ : own;
}

void TerminalTabButton::refresh() {
    if (!session_) return;
    const QString text = label();
    tab_->setText(text);
    QFont font = tab_->font();
    font.setItalic(!session_->isRunning());
    tab_->setFont(font);
    // Falls back to the session's root while no current directory is known.
    const std::string folder = session_->currentDirectory().value_or(session_->root());
    setToolTip(text + "\n" + QString::fromUtf8("当前目录：") + QString::fromStdString(folder));
    setAccessibleName(QString::fromUtf8("终端 ") + text);
    close_->setAccessibleName(QString::fromUtf8("关闭终端 ") + QString::fromStdString(session_->displayTitle()));
}

// The entries capture a copy of the actions, so they don't reach into the tab when triggered.
// Splitting that is offered but not possible now stays visible and disabled, whereas a move
// without a neighbour column is left out.
QMenu* TerminalTabButton::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    Actions a = actions_;
    menu->addAction(QString::fromUtf8("重命名…"), [a] { if (a.rename) a.rename(); });
    menu->addAction(QString::fromUtf8("关闭这个终端"), [a] { if (a.close) a.close(); });
    if (a.split) {
        menu->addSeparator();
        menu->addAction(QString::fromUtf8("向左拆分"), [a] { a.split(false); })->setEnabled(a.canSplit);
        QAction* right = menu->addAction(QString::fromUtf8("向右拆分（Ctrl+\\）"), [a] { a.split(true); });
        right->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backslash));
        right->setEnabled(a.canSplit);
    }
    if (a.move) {
        if (a.canMoveLeft) menu->addAction(QString::fromUtf8("移到左边一栏"), [a] { a.move(false); });
        if (a.canMoveRight) menu->addAction(QString::fromUtf8("移到右边一栏"), [a] { a.move(true); });
    }
    return menu;
}

void TerminalTabButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    // popup() returns at once, so the menu must delete itself on closing; otherwise closed menus
    // would pile up as children of the tab.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TerminalTabButton::eventFilter(QObject* watched, QEvent* event) {
    // A double click renames; its first click has already selected the tab.
    if (watched == tab_ && event->type() == QEvent::MouseButtonDblClick) {
        if (actions_.rename) actions_.rename();
        // Consumes the event, so the tab itself doesn't handle the double click as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tovak
