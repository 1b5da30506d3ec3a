/*
 * Turns mouse presses into pane and column callbacks, and focus requests into a `setFocus` on one
 * widget. Presses arrive through the application event filter, are reduced to one per physical
 * press, and are then tested against the registered anchors in global coordinates. A focus request
 * runs the other way: it picks an anchor, gathers the focusable widgets lying over it and tries
 * the pane's rules in order. Both directions share the two anchor maps, whose weak pointers may
 * have gone null.
 */
#include "Tovak/window/views/PaneFocusTracker.h"

#include "Tovak/theme/views/Surfaces.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <vector>

namespace tovak {

namespace {

bool editableText(QWidget* w) {
    if (auto* t = qobject_cast<QTextEdit*>(w)) return !t->isReadOnly();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return !t->isReadOnly();
    return false;
}
bool anyText(QWidget* w) { return qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w); }
bool itemView(QWidget* w) { return qobject_cast<QAbstractItemView*>(w) != nullptr; }
bool lineEdit(QWidget* w) { return qobject_cast<QLineEdit*>(w) != nullptr; }
// The reader's web view and the terminal's view belong to areas this one does not link.
bool webView(QWidget* w) { return w->inherits("QWebEngineView"); }
// Matches by class name in the meta-object, so renaming that class or its namespace makes this
// false without a build error.
bool terminalView(QWidget* w) { return w->inherits("tovak::TovakTerminalView"); }

using Rule = bool (*)(QWidget*);

// The order is a priority: a widget matching an earlier rule wins over a larger one matching a
// later rule, so a small editable text beats a big web view.
std::vector<Rule> rulesFor(TovakPane pane, bool prefersCommitEditor) {
    switch (pane) {
    case TovakPane::changes:
        if (prefersCommitEditor) return {editableText, itemView, lineEdit};
        return {itemView, lineEdit};
    case TovakPane::editor: return {editableText, webView, anyText};
    case TovakPane::terminal: return {terminalView};
    }
    return {};
}

// A hidden widget ends the walk for its whole subtree, while one that takes no focus is merely not
// collected and its children are still visited. Child windows such as dialogs are skipped.
void collect(QWidget* w, const QRect& anchor, std::vector<QWidget*>& out) {
    if (w->isHidden()) return;
    if (w->focusPolicy() != Qt::NoFocus) {
        const QPoint centre = w->mapToGlobal(w->rect().center());
        if (anchor.contains(centre)) out.push_back(w);
    }
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) collect(cw, anchor, out);
}

// A card's frame keeps room for its ring and shadow; only the card itself is the pane's area.
QRect anchorRect(QWidget* view) {
    if (auto* card = qobject_cast<CardFrame*>(view)) return card->cardRect().toAlignedRect();
    return view->rect();
}

// `isHidden` tells of a widget's own state, not of a hidden parent, so the parents are checked up
// to and including the window.
bool hiddenInTree(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->isHidden()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

} // namespace

void PaneFocusTracker::registerColumn(QWidget* anchor, TovakPane pane, const std::string& column) {
    // Drops columns whose widgets are gone, so the map does not keep growing as columns come and
    // go.
    std::erase_if(columnAnchors_, [](const auto& entry) { return entry.second.second.isNull(); });
    columnAnchors_[column] = {pane, anchor};
}

QWidget* PaneFocusTracker::anchor(TovakPane pane) const {
    auto it = anchors_.find(pane);
    return it == anchors_.end() ? nullptr : it->second.data();
}

bool PaneFocusTracker::contains(QWidget* view, QWidget* window, QPoint globalPos) {
    if (!view || view->window() != window || hiddenInTree(view)) return false;
    return anchorRect(view).contains(view->mapFromGlobal(globalPos));
}

// The two passes are independent: a press in a column inside a pane's card reports the column
// first, then the pane. Each pass stops at the first anchor hit, even when its callback is unset.
void PaneFocusTracker::handleClick(QWidget* window, QPoint globalPos) {
    for (const auto& [column, entry] : columnAnchors_) {
        if (!contains(entry.second.data(), window, globalPos)) continue;
        if (onColumnClick) onColumnClick(entry.first, column);
        break;
    }
    for (const auto& [pane, view] : anchors_) {
        if (!contains(view.data(), window, globalPos)) continue;
        if (onClick) onClick(pane);
        break;
    }
}

// The active column's anchor is preferred; the pane's own anchor serves when there is no callback,
// no active column, no such registration or its widget is gone.
void PaneFocusTracker::focus(TovakPane pane, bool prefersCommitEditor) {
    QWidget* target = nullptr;
    if (activeColumn) {
        if (std::optional<std::string> column = activeColumn(pane)) {
            auto it = columnAnchors_.find(*column);
            if (it != columnAnchors_.end()) target = it->second.second.data();
        }
    }
    if (!target) target = anchor(pane);
    if (!target) return;
    QWidget* window = target->window();
    if (!window) return;
    const QRect local = anchorRect(target);
    const QRect area(target->mapToGlobal(local.topLeft()), local.size());
    std::vector<QWidget*> candidates;
    // Searches from the window rather than the anchor, so a widget lying over the anchor without
    // being its child is found too.
    collect(window, area, candidates);
    for (Rule rule : rulesFor(pane, prefersCommitEditor)) {
        QWidget* best = nullptr;
        // Starting at -1 lets even a zero-sized widget win when nothing else matches; on equal
        // areas the first one collected stays.
        long long bestArea = -1;
        for (QWidget* w : candidates) {
            if (!rule(w)) continue;
            const long long a = static_cast<long long>(w->width()) * w->height();
            if (a > bestArea) {
                best = w;
                bestArea = a;
            }
        }
        if (best) {
            best->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Focus leaves whatever pane had it, so that editor keys do not land in another pane.
    if (pane == TovakPane::editor) window->setFocus(Qt::OtherFocusReason);
}

void PaneFocusTracker::start() {
    if (monitoring_ || !qApp) return;
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void PaneFocusTracker::stop() {
    // The tracker's destructor also comes here, possibly after the application object has gone.
    if (monitoring_ && qApp) qApp->removeEventFilter(this);
    monitoring_ = false;
}

bool PaneFocusTracker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        const QPoint at = press->globalPosition().toPoint();
        // A press a child ignores travels on to its parents; count it once.
        const bool repeat = lastPress_ && lastPress_->first == press->timestamp() && lastPress_->second == at;
        // The filter also sees objects that are not widgets; they leave `lastPress_` alone, so the
        // widget's own delivery of the same press still counts.
        if (widget && !repeat && (press->button() == Qt::LeftButton || press->button() == Qt::RightButton)) {
            lastPress_ = std::make_pair(press->timestamp(), at);
            handleClick(widget->window(), at);
        }
    }
    return false;
}

} // namespace tovak
