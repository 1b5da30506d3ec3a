/*
 * Asks for confirmation before a list of files is discarded, from a push button or a menu item.
 * Both take label, enablement and help from the same state helper and pass the click to the review
 * confirmation. The button reads that state again on model changes and before it paints or shows
 * its tooltip, while a menu item reads it once, when it is added.
 */
#include "Tovak/changes/views/DiscardFilesButton.h"

#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/review/ReviewActions.h"
#include "Tovak/theme/views/ControlMotion.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>

namespace tovak {

namespace {
changemenus::DiscardButtonState stateOf(const TovakModel& model, const std::vector<FileChange>& files) {
    return changemenus::discardButton(files, review::discardBlocker(model, files), model.project.busy);
}
} // namespace

DiscardFilesButton::DiscardFilesButton(TovakModel& model, std::vector<FileChange> files, std::optional<FileDiff> diff,
                                       QWidget* parent)
    : QPushButton(parent), model_(model), files_(std::move(files)), diff_(std::move(diff)) {
    setObjectName("changes.discard");
    setDestructive(this);
    connect(this, &QPushButton::clicked, this, [this] { review::confirmDiscardFiles(model_, files_, diff_); });
    new ModelObserver(model, {PropertyId::busy, PropertyId::snapshot, PropertyId::editorWorkspace}, [this] { refresh(); }, this);
    refresh();
}

void DiscardFilesButton::refresh() {
    const auto state = stateOf(model_, files_);
    const QString label = QString::fromStdString(state.label);
    // This also runs ahead of a paint, so an unchanged label is left alone and asks for no new
    // layout.
    if (text() != label) setText(label);
    setEnabled(state.enabled);
    setToolTip(QString::fromStdString(state.help));
}

bool DiscardFilesButton::event(QEvent* e) {
    // The blocker depends on things no property announces (the editor's unsaved documents).
    if (e->type() == QEvent::Paint || e->type() == QEvent::ToolTip) refresh();
    return QPushButton::event(e);
}

QAction* DiscardFilesButton::addTo(QMenu& menu, TovakModel& model, std::vector<FileChange> files, std::optional<FileDiff> diff) {
    // Read before `files` is moved into the click handler below, which leaves the vector
    // unspecified.
    const auto state = stateOf(model, files);
    QAction* action = menu.addAction(QString::fromStdString(state.label));
    action->setEnabled(state.enabled);
    action->setToolTip(QString::fromStdString(state.help));
    menu.setToolTipsVisible(true);
    // If the model goes away first, this pointer turns null and the click does nothing. The
    // handler owns its files and diff, so the caller's may be gone by then.
    QPointer<TovakModel> self(&model);
    QObject::connect(action, &QAction::triggered, &menu, [self, files = std::move(files), diff = std::move(diff)] {
        if (self) review::confirmDiscardFiles(*self, files, diff);
    });
    return action;
}

} // namespace tovak
