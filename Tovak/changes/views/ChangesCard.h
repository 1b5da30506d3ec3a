#pragma once
// The changes tab of the side card, top to bottom: the filter (the model's file search) and the
// flat-or-folder switch; the one repository notice that applies (an operation stopped half way,
// else conflicts in the work tree); while anything changed, the review entry row, the selection
// bar, the park-all link and the change list, else a placeholder (no match, nothing changed with
// the done panel beside the card, or the done panel itself); a notice for each pushed review that
// conflicts with its target branch; the stash entry row while the
// repository holds stashes; and, under a divider, the commit composer. It takes the model and
// the operations it calls (the model's own, or a test double) and refreshes from the model's
// snapshot, busy flag and selection; it keeps only view state (layout switch, folder state).
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/workspace/ReviewRecords.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace tovak {

class ChangeListView;
class ChangeSelectionBar;
class CommitComposer;
class PaneIconButton;
class ReviewConflictNotice;
class ReviewEntryRow;
class StashEntryRow;
class ThemedLinkButton;

class ChangesCard final : public QWidget {
    Q_OBJECT
public:
    // Above this many files in the two groups together the layout switch changes at once.
    static constexpr size_t animatedSwitchLimit = 80;

    // Without operations the card makes the model's own (ModelChangeOperations).
    explicit ChangesCard(TovakModel& model, ChangeFileOperations* operations = nullptr, QWidget* parent = nullptr);
    ~ChangesCard() override;

    ChangeListView* list() const { return list_; }
    CommitComposer* composer() const { return composer_; }
    QLineEdit* filter() const { return filter_; }
    PaneIconButton* layoutSwitch() const { return layout_; }
    StashEntryRow* stashRow() const { return stash_; }
    ReviewEntryRow* reviewRow() const { return review_; }
    ChangeSelectionBar* selectionBar() const { return selection_; }
    ThemedLinkButton* parkAllButton() const { return parkAll_; }
    // The notice shown now (an operation or a conflict notice), or none.
    QWidget* notice() const { return notice_; }
    // The notices of conflicting reviews, one per watch in the model's order.
    std::vector<ReviewConflictNotice*> reviewNotices() const;
    // The placeholder shown while neither group has a file, or none.
    QWidget* placeholder() const { return placeholder_; }
    // Folder rows or a flat list; the side card keeps the choice across tab switches.
    void setGroupByFolder(bool grouped);
    bool groupByFolder() const;

    // "暂放全部改动（12 个文件）".
    static QString parkAllTitle(size_t files);
    // The switch's tooltip: why it is off for a large group, else what it switches to.
    static QString layoutHelp(bool large, bool grouped);

signals:
    void groupByFolderChanged(bool grouped);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class NoticeKind { none, operation, conflicts };
    enum class PlaceholderKind { none, noMatch, clean, done };
    void refresh();
    void switchLayout(bool grouped, bool animated);
    void refreshNotice();
    void refreshPlaceholder(bool anyFiles);
    void refreshReviewNotices();

    TovakModel& model_;
    std::unique_ptr<ModelChangeOperations> own_;
    ChangeFileOperations& operations_;
    bool grouped_ = false;
    QLineEdit* filter_;
    PaneIconButton* layout_;
    QVBoxLayout* noticeBox_;
    QWidget* notice_ = nullptr;
    NoticeKind noticeKind_ = NoticeKind::none;
    std::optional<RepositoryOperation> noticeOperation_;
    QVBoxLayout* reviewNoticeBox_;
    std::vector<ReviewWatch> reviewWatches_;
    ReviewEntryRow* review_;
    ChangeSelectionBar* selection_;
    QWidget* parkRow_;
    ThemedLinkButton* parkAll_;
    ChangeListView* list_;
    QVBoxLayout* placeholderBox_;
    QWidget* placeholder_ = nullptr;
    PlaceholderKind placeholderKind_ = PlaceholderKind::none;
    StashEntryRow* stash_;
    CommitComposer* composer_;
};

} // namespace tovak
