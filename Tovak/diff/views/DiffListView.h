#pragma once
// The diff list: every file section of a diff in one scroll area that paints only what meets
// the viewport. The vertical layout is DiffListLayout's column of blocks (prefix sums), so file
// headers, hunk bars, notices, context-gap toggles and the row canvases of the hunks are painted
// parts of one canvas, found by binary search and hit-tested in the same coordinates they are
// drawn in; no widget stands for a line. The list picks side by side or unified from its width
// (the automatic layout) or from the preference, searches the shown text and expands context
// gaps. Every action goes to DiffActions; the owner answers with new diffs or a new selection.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/diff/DiffContextGap.h"
#include "Tovak/diff/DiffListLayout.h"
#include "Tovak/diff/DiffListTargets.h"
#include "Tovak/diff/DiffRowsModel.h"
#include "Tovak/diff/DiffSearch.h"
#include "Tovak/diff/HunkBar.h"
#include "Tovak/diff/LeavingHunks.h"
#include "Tovak/diff/views/ChangePreviewView.h"
#include "Tovak/diff/views/DiffRowPainter.h"
#include "Tovak/workspace/PreferenceValues.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

class QMenu;

namespace tovak {

class PerfLog;

class DiffListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Reads the hidden lines of a gap and answers on the main thread through `done` with the
    // lines or the error's sentence (the app reads on its worker pool; tests answer at once).
    // An answer after the list was destroyed or the diff replaced is dropped.
    using GapResult = std::variant<DiffContextGap::Content, std::string>;
    using GapLoader =
        std::function<void(const DiffContextGap&, const FileDiff&, std::function<void(GapResult)> done)>;

    explicit DiffListView(DiffActions& actions, QWidget* parent = nullptr);
    ~DiffListView() override;

    void setPlans(std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans);
    // A long list whose plans are made when they are needed: a file without a plan (a null entry)
    // stands at a height estimated from its diff until `make` gives it one. The list makes them
    // in order from the top as far as a screen below the viewport, so everything above the
    // viewport and in it is laid out exactly and a scroll position never rests on an estimate;
    // a scroll target (a hunk, a file, a search hit, the current hunk) has its file and all
    // before it made first. The owner may hand in plans made elsewhere with supplyPlans.
    using PlanMaker = std::function<std::shared_ptr<const SideBySideDisplayBudget::Plan>(size_t file)>;
    void setPendingPlans(std::vector<std::shared_ptr<const FileDiff>> diffs,
                         std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans, PlanMaker make);
    // Plans for files still without one, by index into the list of setPendingPlans; an index
    // that has its plan already is left as it is.
    void supplyPlans(const std::vector<std::pair<size_t, std::shared_ptr<const SideBySideDisplayBudget::Plan>>>& plans);
    bool plansPending() const { return firstPending_ < plans_.size(); }
    bool planPending(size_t file) const { return file < pending_.size() && pending_[file]; }
    // Makes the plans of the named file and of every file above it (a file key not listed: none).
    void planThroughFile(const std::string& fileKey);
    void setDiffLayout(DiffLayout layout);
    void setAllowsLineSelection(bool allows);
    void setShowsHeaders(bool shows);
    // The other owners' presentation (the all-changes page, history, stash preview): a display
    // without changing actions; captions in place of the default ones; the quiet hunk bars that
    // show their actions only for the current hunk, the hunk under the pointer and the one being
    // commented, and never stage or discard; the current hunk (file key "#" hunk id) with its
    // marker; the hunks already seen (hunk ids by file key), dimmed unless current.
    void setReadOnly(bool readOnly);
    void setSideTitles(std::optional<std::pair<std::string, std::string>> titles);
    void setQuietHunkActions(bool quiet);
    void setCurrentHunk(std::optional<std::string> anchor);
    void setSeenHunks(std::map<std::string, std::set<std::string>> byFileKey);
    // Room of the given height above the hunks of each named file (by file key), for a view the
    // owner lays over it; a folded file's room closes. Where that room is now, in viewport
    // coordinates; none while the file has none or it is closed.
    void setInsets(std::map<std::string, double> byFileKey);
    std::optional<QRectF> insetRect(const std::string& fileKey) const;
    // Folded files (by file key) keep their header and divider; their other blocks take no
    // height, so they are neither painted nor hit.
    void setFoldedFiles(std::set<std::string> fileKeys);
    const std::set<std::string>& foldedFiles() const { return folded_; }
    // The selected line ids of a file (by its file key), as the owner's review state holds them.
    void setSelection(const std::string& fileKey, std::set<std::int64_t> selected);
    void setGapLoader(GapLoader loader) { gapLoader_ = std::move(loader); }
    // The clock the whole-hunk buttons wait on while their hunk leaves (the theme's focus ring
    // and motion on); without one they act at once.
    void setClock(Clock* clock) { clock_ = clock; }
    bool hunkLeaving(const std::string& fileKey, const std::string& hunkID) const;
    // The hunk section under the pointer, which the theme's signal ring lights.
    std::optional<std::pair<std::string, size_t>> hoveredSection() const { return hoveredSection_; }
    // An operation of the owner runs: file buttons are disabled, no line can be selected and
    // rows offer no editing.
    void setBusy(bool busy);
    // The agent hand-offs go to, named on the hunk bars' hand-off button.
    void setAgentTitle(std::string title);
    // Why a file's hunks cannot be discarded now; nothing when they can.
    void setDiscardBlocker(std::function<std::optional<std::string>(const FileDiff&)> blocker);
    // The lines the hunk-bar button under the pointer would change, marked in its rows.
    const std::optional<std::pair<std::string, DiffActionPreview>>& hoveredAction() const { return hoveredAction_; }
    // White-space-only hunks fold into one row; a fold row pressed opens its hunk for as long as
    // the list shows that file.
    void setFoldWhitespace(bool fold);
    void openWhitespace(const std::string& fileKey, const std::string& hunkID);
    // The review comments of the listed files, by file key, in the order they are listed.
    void setComments(std::map<std::string, std::vector<ListComment>> byFileKey);
    // The resolved request to show a comment: its hunk is scrolled to the top (the comment shown
    // under the hunk's header), or, when its change is not shown, the notice that says so.
    void setCommentTarget(std::optional<CommentTarget> target);
    // The place left for the editor: its hunk (else its file) is put at the top at once and,
    // under the same fingerprint, its row is centred on the next turn of the event loop. A
    // request is carried out once; a new id or a new fingerprint of its file carries it out again.
    void setEditReveal(std::optional<DiffEditReturn> reveal);

    // Files that are not line text (images, documents) show both sides through a preview the
    // owner makes, as it holds the repository; the list places it where the file's body goes,
    // once that meets the viewport. Without a maker the list names the file there.
    using PreviewMaker = std::function<QWidget*(const ChangePreviewView::Input&)>;
    void setPreviewMaker(PreviewMaker maker);
    QWidget* previewWidget(const std::string& fileKey) const;
    // Called with the frame of the current hunk's section (list content coordinates, the review
    // page's scroll space) whenever that frame changes.
    void setCurrentFrameReporter(std::function<void(const QRectF&)> report);
    // The log the layout timing of the review page goes to; the process's log unless given.
    void setPerfLog(PerfLog* log) { perfLog_ = log; }

    bool unified() const { return unified_; }
    const DiffListLayout& listLayout() const { return layout_; }

    // Search over the shown lines of every file; the current hit is marked and scrolled to.
    void setSearchQuery(const std::string& query);
    const std::vector<DiffSearchHit>& searchHits() const { return hits_; }
    std::optional<size_t> currentHit() const { return currentHit_; }
    void nextHit();
    void previousHit();
    // A hit an owner found with its own search (the review page searches in the background):
    // marked and scrolled to like the list's own current hit, until the next query or hit.
    void setSearchHit(std::optional<DiffSearchHit> hit);
    // The lines an action about to run will change (file key and preview), marked in the rows in
    // place of the preview of the button under the pointer.
    void setActionPreview(std::optional<std::pair<std::string, DiffActionPreview>> preview);

    // Context gaps: a gap block's toggle expands it (loading its lines) or collapses it.
    void toggleGap(size_t block);
    bool gapExpanded(size_t block) const;

    // Where a row of a rows block or expanded gap is drawn, in viewport coordinates (the row's
    // top-left); nothing when the block draws no such row.
    std::optional<QPointF> rowOrigin(size_t block, std::int64_t row) const;
    // The row menu at a viewport point (nothing off a row); the caller owns it.
    std::unique_ptr<QMenu> rowMenu(QPoint viewportPoint);
    // The canvas model of a rows block or expanded gap (built on first use).
    const DiffRowsModel* rowsModel(size_t block) const;
    void scrollToContentY(double y);
    double contentScroll() const;
    // The file header's buttons of the header block: "编辑" and the stage or unstage button, in
    // viewport coordinates.
    std::vector<std::pair<std::string, QRectF>> headerButtons(size_t block) const;
    // The row canvases (rows blocks and expanded gaps) that meet the viewport, for assistive
    // tools: each is one group named "左右差异，N 行" or "统一差异，N 行".
    std::vector<size_t> visibleCanvases() const;
    QRect canvasRect(size_t block) const;  // viewport coordinates
    // What a hunk bar block shows now.
    const HunkBar& hunkBar(size_t block) const { return barOf(block); }
    // The comment composer a hunk bar's comment button opened, while it is open.
    QWidget* composer() const { return composer_; }
    // The delete button of a comment block, in viewport coordinates.
    QRectF commentDeleteButton(size_t block) const;

    static constexpr double unifiedBelowWidth = 820;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Gap {
        bool expanded = false;
        bool loading = false;
        std::optional<DiffContextGap::Content> content;
        std::shared_ptr<std::vector<DiffRow>> rows;
        std::optional<std::string> error;
    };
    struct BarButton {
        HunkAction action;
        QRectF rect;
    };

    void rebuild();
    void rebuildLayout();
    void installPlans(std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans);
    void laidOutAgain();
    void planThrough(size_t file);
    void coverViewport();
    double estimatedBody(size_t file, const std::string& key) const;
    double countedBody(const FileDiff& diff) const;
    mutable std::vector<double> estimates_;  // by file, comments left out; below 0 until counted
    mutable bool estimatesUnified_ = false;
    void planThroughAnchor(const std::string& anchor);
    void updateScrollBars();
    DiffRowColors colors() const;
    FileSectionSettings settingsFor(const FileDiff& diff) const;
    DiffRowsModel* modelFor(size_t block) const;
    std::optional<DiffContextGap> gapOf(const DiffListLayout::Block& block) const;
    std::string gapKey(const DiffListLayout::Block& block) const;
    double gapHeight(const Gap& gap) const;
    static std::string gapNote(const Gap& gap);
    HunkBarInput barInput(const DiffListLayout::Block& block) const;
    // A hunk bar's content, kept until the selection or the list changes: telling a
    // white-space-only hunk reads every line of it.
    const HunkBar& barOf(size_t block) const;
    std::vector<BarButton> barButtons(const HunkBar& bar, double top) const;
    double contentY(double viewportY) const;
    // A rows canvas under a viewport point: its block, its model and the point in its coordinates.
    struct CanvasPoint {
        size_t block;
        DiffRowsModel* model;
        QPointF local;
    };
    std::optional<CanvasPoint> canvasAt(QPointF viewportPoint) const;
    void applySearchHit();
    void placePreviews();
    void reportCurrentFrame();
    void gapLoaded(const std::string& key, GapResult result);
    void resizeGaps();

    void paintBlock(QPainter& p, size_t index, double top, double clipTop, double clipBottom, const DiffRowColors& c);

    void scrollToTarget();
    void openComposer(size_t block, QRect button);
    void centreEditRow(const std::string& key);
    const ListComment* commentOf(const DiffListLayout::Block& block) const;

    DiffActions& actions_;
    bool busy_ = false;
    std::string agentTitle_ = "agent";
    std::function<std::optional<std::string>(const FileDiff&)> discardBlocker_;
    std::optional<std::pair<std::string, DiffActionPreview>> hoveredAction_;  // file key, preview
    std::optional<std::pair<std::string, DiffActionPreview>> actionPreview_;  // the owner's
    void setHoveredAction(std::optional<std::pair<std::string, DiffActionPreview>> preview);
    std::optional<std::set<std::int64_t>> previewFor(const DiffListLayout::Block& block) const;
    bool foldWhitespace_ = false;
    std::map<std::string, std::set<std::string>> openedWhitespace_;
    std::map<std::string, std::vector<ListComment>> comments_;  // by file key
    std::optional<CommentTarget> commentTarget_;
    std::optional<DiffEditReturn> editReveal_;
    std::string editKey_;
    QPointer<QWidget> composer_;
    Clock* clock_ = nullptr;
    std::map<std::string, std::unique_ptr<LeavingHunks>> leaving_;  // by file key
    std::optional<std::pair<std::string, size_t>> hoveredSection_;  // file key, section
    void stageWholeHunk(size_t bar, const HunkBarInput& input);
    void paintRing(QPainter& p, double scroll);
    std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans_;
    std::vector<char> pending_;  // by file: its plan is a stand-in holding the diff alone
    size_t firstPending_ = 0;
    PlanMaker planMaker_;
    std::map<std::string, size_t> fileIndex_;  // file key → index, while plans are pending
    bool covering_ = false;
    std::vector<size_t> previewBlocks_;
    DiffLayout diffLayout_ = DiffLayout::automatic;
    bool unified_ = false;
    bool allowsLineSelection_ = true;
    bool readOnly_ = false;
    std::optional<std::pair<std::string, std::string>> sideTitles_;
    bool quietHunkActions_ = false;
    std::optional<std::string> currentHunk_;
    std::map<std::string, std::set<std::string>> seenHunks_;  // by file key
    std::set<std::string> folded_;  // file keys
    std::map<std::string, double> insets_;  // file key → room above its hunks
    bool isFolded(const DiffListLayout::Block& block) const;
    void foldBlocks();
    std::optional<size_t> hoveredBar_;  // quiet bars: the one under the pointer
    std::optional<size_t> commentedBar_;  // the bar whose composer is open
    bool isCurrent(const DiffListLayout::Block& block) const;
    bool isSeen(const DiffListLayout::Block& block) const;
    bool showsHeaders_ = true;
    std::map<std::string, std::set<std::int64_t>> selection_;
    DiffListLayout layout_;
    DiffListMetrics metrics_;
    mutable std::map<size_t, std::unique_ptr<DiffRowsModel>> models_;
    mutable std::map<size_t, HunkBar> bars_;
    std::map<std::string, Gap> gaps_;
    GapLoader gapLoader_;
    std::string query_;
    std::vector<DiffSearchHit> hits_;
    std::optional<size_t> currentHit_;
    mutable DiffRowPainter painter_;
    PreviewMaker previewMaker_;
    // By file key: what the preview was made from (a new revision, layout or height makes it anew).
    std::map<std::string, std::pair<std::string, QPointer<QWidget>>> previews_;
    std::function<void(const QRectF&)> currentFrameReporter_;
    std::optional<QRectF> reportedFrame_;
    PerfLog* perfLog_ = nullptr;
    QFont pathFont_, hintFont_, captionFont_, badgeFont_;
};

} // namespace tovak
