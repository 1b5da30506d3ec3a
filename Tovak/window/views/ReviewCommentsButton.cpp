/*
 * Shows what the current ReviewCommentsPlan says and holds no comment state of its own. Each
 * observed change makes refresh build a new plan and apply its visibility, label, help and menu.
 */
#include "Tovak/window/views/ReviewCommentsButton.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/window/views/WindowWidgets.h"

#include <QMenu>

namespace tovak {

ReviewCommentsButton::ReviewCommentsButton(WindowPeers& peers, QWidget* parent) : QToolButton(parent), peers_(peers) {
    setObjectName("review-comments-menu");
    ensureWindowIcons();
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setControlSize(this, ControlSize::small);
    // The menu must exist before the first refresh, which fills it through menu().
    setMenu(new QMenu(this));
    setThemedIcon(this, "text.bubble");
    connect(this, &QToolButton::clicked, this, [this] {
        // plan_ is read at the moment of the click, so the action is that of the latest refresh; a
        // plan may have none.
        if (plan_.primary) plan_.primary();
    });
    observer_ = new ModelObserver(peers.model(),
                                  {PropertyId::reviewComments, PropertyId::repositoryURL, PropertyId::agentSession,
                                   PropertyId::busy, PropertyId::theme},
                                  [this] { refresh(); }, this);
    refresh();
}

void ReviewCommentsButton::refresh() {
    PerfLog::shared().countBody("ReviewCommentsMenu");
    plan_ = ReviewCommentsPlan::make(peers_);
    setVisible(plan_.shown);
    setText(QString::fromStdString(plan_.label));
    setAccessibleName(text());
    setToolTip(QString::fromStdString(plan_.help));
    fillMenu(menu(), plan_.entries);
}

} // namespace tovak
