#pragma once
// The all-changes review page: every file entry of the review page data with all its hunks in
// one scrolling list (the diff area's DiffListView, read-only with quiet hunk bars, so hunks are
// drawn once, by it), walked with the keyboard stop by stop. Above the list: the turn filter,
// the progress header with the decisions on the current stop and the in-page search bar; beside
// it the marker rail; under it the accept toast, the rejected-change row and the chip that
// brings the current stop back. Once the repository has no changed file left the review-done
// panel takes the list's place.
//
// The page is created from the model alone and keeps its own walk state (cursor, folded files,
// search); it observes the model through one observer, so a burst of changes is one refresh.
// The window's editor card places it while the model's content is the all-changes page.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "Tovak/model/TaskRunner.h"
#include "Tovak/model/Clock.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/review/ReviewCallImpacts.h"
#include "Tovak/review/ReviewMarkers.h"
#include "Tovak/review/views/ReviewCommentViews.h"
#include "Tovak/theme/ThemeColors.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tovak {

class DiffListView;
class DoneState;
class ModelObserver;
class MotionAnimation;
class ReviewFileHeaders;
class ReviewMarkerRail;
class ThemeProgressBar;
class TurnOnlyDiff;

class AllChangesView : public QWidget {
    Q_OBJECT
public:
    explicit AllChangesView(TovakModel& model, QWidget* parent = nullptr);
    ~AllChangesView() override;

    enum class Place { visible, above, below };

    // The walk.
    const std::vector<AllChangesStop>& stops();
    std::int64_t cursor() const { return cursor_; }
    std::optional<AllChangesStop> currentStop();
    bool isSeen(const AllChangesStop& stop);
    bool isCurrentStopAway();
    // What a press does: true when the page took it (an ignored press goes on to the window).
    bool handleKey(QKeyEvent* event);
    void acceptCurrent();
    void rejectCurrent();
    void advanceToNextUnseen();
    void toggleFold(const std::string& fileKey);
    const std::set<std::string>& collapsed() const { return collapsed_; }
    // The files whose "只看这一轮" switch is on (by file key), and each one's comparison as it
    // stands over the list now; picking a turn in the menu empties them.
    const std::set<std::string>& turnOnly() const { return turnOnly_; }
    void toggleTurnOnly(const std::string& fileKey);
    TurnOnlyDiff* turnOnlyView(const std::string& fileKey) const;
    // The turn shown alone: the filter's turn while it is still recorded.
    std::optional<AIBatch> selectedTurn() const;
    // The page's file headers over the list, and the whole-file actions of one entry (the
    // header's button and its context menu show the same items).
    ReviewFileHeaders* fileHeaders() const { return headers_; }
    std::unique_ptr<QMenu> fileActions(const FileDiff& diff);
    // The hunk whose comment composer is open ("c", or the hunk bar's button), and the composer.
    const std::optional<AllChangesStop>& commentTarget() const { return commentTarget_; }
    ReviewCommentComposer* commentComposer() const { return composer_; }
    void openComment(const AllChangesStop& stop);
    void closeComment();
    // The call map's answers; without a source no file shows impacts. Not owned.
    void setCallImpacts(ReviewCallImpactSource* source);
    std::pair<std::optional<std::string>, std::optional<std::string>> decisionLabels();

    // Search.
    void openSearch();
    void closeSearch();
    bool searchOpen() const { return searchOpen_; }
    QLineEdit* searchField() const { return searchField_; }
    QString searchStatus() const;
    std::int64_t searchIndex() const { return searchIndex_; }
    void stepSearch(bool forward);

    std::vector<ReviewMarker> markers();
    void selectMarker(const ReviewMarker::Destination& destination);

    // Parts, for the window and for tests.
    DiffListView& list() const { return *list_; }
    ReviewMarkerRail* rail() const { return rail_; }
    DoneState* donePanel() const { return done_; }
    bool showsDonePanel() const;
    QString progressText() const;
    QWidget* header() const { return header_; }
    QPushButton* acceptButton() const { return acceptButton_; }
    QPushButton* rejectButton() const { return rejectButton_; }
    QToolButton* turnMenu() const { return turnMenu_; }
    QPushButton* awayChip() const { return chip_; }
    QLabel* emptyText() const { return empty_; }
    Place currentPlace() const { return place_; }
    // The fade of a part of the bottom overlay (toast, rejected row, chip), for tests.
    MotionAnimation* presenceAnimation(QWidget* part) const;

    // Rejection reasons: the row under the list offers to write one for the last rejection.
    void startReason();
    void submitReason();
    void cancelReason();
    bool writingReason() const { return writingReason_; }
    QLineEdit* reasonField() const { return reasonField_; }
    QPushButton* reasonButton() const { return reasonButton_; }
    QLabel* acceptToast() const { return toast_; }
    // A written reason goes to "decision-reasons.jsonl" under the key of its rejection.

    // Whole-turn undo belongs to the agent turns; the window hands it in (no button without it).
    std::function<void(const std::string& turnID)> undoTurn;
    // Whether a turn after `turnID` edited `path` too (the agent turns know); the file headers
    // say so while that turn is shown. Without it they never do.
    std::function<bool(const std::string& path, const std::string& turnID)> laterTurnEdited;

    // Brings everything up to date with the model now (the observer does it on the next turn).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Actions;
    const FileDiff* diffFor(const std::optional<AllChangesStop>& stop);
    const DiffHunk* hunkOf(const FileDiff& diff, const std::optional<std::string>& id) const;
    std::optional<std::set<std::int64_t>> selectedLines(const FileDiff& diff, const DiffHunk& hunk) const;
    void setCursor(std::int64_t cursor);
    void scrollToCurrent();
    void revealCurrent();
    void updatePlace();
    void takeJump();
    void stageCurrent();
    void toggleSeenCurrent();
    void refreshHeader();
    void refreshTopBar();
    void refreshSearch();
    void refreshOverlay();
    void placeOverlay();
    void applySearchQuery();
    void applyDefaultFolds();
    void setFolded(std::set<std::string> collapsed);
    void revealSearchHitFile();
    void refreshTurnOnly();
    void placeTurnOnly();
    void readingLineMoved(const std::optional<std::string>& left, const std::optional<std::string>& reached);
    void updateCallImpacts();
    // Shows or hides one part of the bottom overlay, fading it in and out.
    void setPresent(QWidget* part, bool present);

    std::optional<size_t> blockOf(const AllChangesStop& stop);
    void showPagePlans();

    TovakModel& model_;
    std::unique_ptr<Actions> actions_;
    std::shared_ptr<AllChangesPageData> page_;
    std::shared_ptr<AllChangesPageData> shownPage_;
    // The plans the list shows, by diff version; the version key of each file of the page; the
    // background task making the rest, and the page it was started for.
    std::map<std::string, std::shared_ptr<const SideBySideDisplayBudget::Plan>> planned_;
    std::vector<std::string> planKeys_;
    std::optional<TaskHandle> planTask_;
    std::uint64_t planRound_ = 0;

    std::set<std::string> collapsed_;
    std::set<std::string> foldDecided_;
    std::set<std::string> turnOnly_;
    std::map<std::string, TurnOnlyDiff*> turnOnlyViews_;
    std::optional<AllChangesStop> commentTarget_;
    QPointer<ReviewCommentComposer> composer_;
    ReviewCallImpactSource* callImpacts_ = nullptr;
    std::vector<std::string> impactFingerprints_;
    review::PageMarkerCache markerCache_;
    LineSelection sentSelection_;  // the line selections the list was handed
    std::optional<std::uint64_t> commentsShown_;  // the comments revision the list shows
    bool ownScroll_ = false;
    bool opened_ = false;
    std::map<QWidget*, MotionAnimation*> presence_;
    std::map<QWidget*, ScheduledCall> leaving_;  // parts fading out, hidden when the call runs
    std::int64_t cursor_ = 0;
    bool advanceAfterReload_ = false;
    Place place_ = Place::visible;
    bool searchOpen_ = false;
    std::string searchQuery_;
    std::int64_t searchIndex_ = 0;
    std::optional<bool> wasComplete_;
    std::optional<std::string> takenJump_;

    QWidget* topBar_;
    QToolButton* turnMenu_;
    QPushButton* showAll_;
    QPushButton* undoTurn_;
    QLabel* turnLine_;
    QLabel* counts_;
    QWidget* header_;
    ThemeProgressBar* bar_;
    QLabel* progress_;
    QPushButton* undo_;
    QWidget* decisionRow_;
    QPushButton* acceptButton_;
    QPushButton* rejectButton_;
    QWidget* doneRow_;
    QLabel* stagedCount_;
    QLabel* commitNote_;
    QWidget* searchBar_;
    QLineEdit* searchField_;
    QLabel* searchCount_;
    QStackedWidget* body_;
    QWidget* listPage_;
    DiffListView* list_;
    ReviewMarkerRail* rail_;
    QLabel* empty_;
    DoneState* done_;
    QWidget* overlay_;
    QLabel* toast_;
    std::vector<std::pair<QWidget*, ThemeToken>> tinted_;  // children drawn in a theme colour
    QWidget* rejectRow_;
    QPushButton* reasonButton_;
    QLineEdit* reasonField_;
    bool writingReason_ = false;
    ReviewFileHeaders* headers_;
    ScheduledCall acceptExpiry_, rejectExpiry_;
    std::string expiringAccept_, expiringReject_;
    QPushButton* chip_;
    ModelObserver* observer_;
};

} // namespace tovak
