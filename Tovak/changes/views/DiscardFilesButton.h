#pragma once
// The destructive command that discards the work-tree changes of a list of files, or deletes them
// when they are all new. It never discards on its own: a click hands the files (and the diff the
// caller shows, if any) to the model's confirmation, whose prompt the window shows and whose
// confirmed discard is one undoable step. Label, enablement and help are read again before every
// paint, so the button frees itself once what blocked it (an unsaved editor document, a
// conflict) is gone. The change list's menus carry the same command as a menu item (`addTo`).
#include "Tovak/model/TovakModel.h"

#include <QPushButton>

#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace tovak {

class DiscardFilesButton final : public QPushButton {
    Q_OBJECT
public:
    DiscardFilesButton(TovakModel& model, std::vector<FileChange> files, std::optional<FileDiff> diff = std::nullopt,
                       QWidget* parent = nullptr);

    const std::vector<FileChange>& files() const { return files_; }
    // Reads the blocker, the busy flag and the label again.
    void refresh();

    // The command as an item of `menu`: the button's label, enablement and help, and its click.
    static QAction* addTo(QMenu& menu, TovakModel& model, std::vector<FileChange> files,
                          std::optional<FileDiff> diff = std::nullopt);

protected:
    bool event(QEvent* e) override;

private:
    TovakModel& model_;
    std::vector<FileChange> files_;
    std::optional<FileDiff> diff_;
};

} // namespace tovak
