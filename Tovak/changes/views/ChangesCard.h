#pragma once
// The changes tab of the side card: the filter and the flat-or-folder switch, the review entry
// row (while anything changed), the change list, the stash entry row (while the repository holds
// stashes) and, under a divider, the commit composer. It
// takes the model and the operations it calls (the model's own, or a test double) and refreshes
// from the model's snapshot, busy flag and selection; it keeps only view state (filter text,
// layout switch, folder state).
#include "Tovak/changes/ChangeFileActions.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace tovak {

class ChangeListView;
class CommitComposer;
class ReviewEntryRow;
class StashEntryRow;

class ChangesCard final : public QWidget {
    Q_OBJECT
public:
    // Without operations the card makes the model's own (ModelChangeOperations).
    explicit ChangesCard(TovakModel& model, ChangeFileOperations* operations = nullptr, QWidget* parent = nullptr);
    ~ChangesCard() override;

    ChangeListView* list() const { return list_; }
    CommitComposer* composer() const { return composer_; }
    QLineEdit* filter() const { return filter_; }
    QPushButton* layoutSwitch() const { return layout_; }
    StashEntryRow* stashRow() const { return stash_; }
    ReviewEntryRow* reviewRow() const { return review_; }
    // Folder rows or a flat list; the side card keeps the choice across tab switches.
    void setGroupByFolder(bool grouped);
    bool groupByFolder() const;

signals:
    void groupByFolderChanged(bool grouped);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    TovakModel& model_;
    std::unique_ptr<ModelChangeOperations> own_;
    ChangeFileOperations& operations_;
    QLineEdit* filter_;
    QPushButton* layout_;
    ReviewEntryRow* review_;
    StashEntryRow* stash_;
    ChangeListView* list_;
    CommitComposer* composer_;
};

} // namespace tovak
