#pragma once
// The change list of the changes card: the staged and the working group, each a header (a dot in
// the group's colour, its name, count and detail, the staged group's note of hunks nobody
// accepted, and the links "全选" and move-all while it has files) and its rows (flat files, or
// folder rows over the group's tree; a line saying so when it has none), painted on one canvas of fixed-height
// rows so only the rows that meet the viewport are drawn, whatever the number of files. Rows
// come from one ChangeListRowCache per group; selection (click, ⌘/Ctrl-click, Shift-click, arrow
// keys) holds file tags of one group; folders open and close on click; the context menus and
// the double click call ChangeFileOperations, the discard items going through the model's
// confirmation as DiscardFilesButton does.
//
// A change of layout (and a folder opened or closed in a small group) moves the painted rows
// from where they were to where they now stand with the disclosure spring: rows that stay slide,
// rows that come fade in at their place, rows that go fade out at theirs. The hit areas are the
// new ones at once; only the painting follows the spring. A new snapshot of a list of at most 80
// files moves its rows the same way. Counts are set with tabular digits.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ChangeListRowCache.h"
#include "Tovak/theme/MotionAfterFirst.h"

#include <QAbstractScrollArea>

#include <unordered_map>

class QPainter;

namespace tovak {

class MotionAnimation;
class MotionContent;
class ThemeEnvironment;

class ChangeListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    // A folder of at most this many files in a small group opens and closes with the spring.
    static constexpr size_t animatedFolderLimit = 80;
    // With at most this many files in both groups together (and neither large) a new snapshot's
    // rows move to their places with the spring.
    static constexpr size_t animatedRowLimit = 80;

    ChangeListView(TovakModel& model, ChangeFileOperations& operations, QWidget* parent = nullptr);

    // Reads the model again (snapshot, filter, layout switch) and repaints.
    void refresh();
    void setFilter(const std::string& text);
    // Animated: the rows move to the new layout with the spring (at once under reduce motion).
    void setGrouped(bool grouped, bool animated = false);
    bool grouped() const { return grouped_; }
    // The files of the group after the filter, as the last refresh found them.
    size_t groupCount(ChangeArea area) const { return area == ChangeArea::staged ? stagedCount_ : workingCount_; }
    bool anyLarge() const { return std::max(stagedCount_, workingCount_) > ChangeListTree::flatLimit; }

    struct Item {
        enum class Kind { header, note, row };
        Kind kind = Kind::row;
        ChangeArea area = ChangeArea::working;
        ChangeListRow row;  // kind row
        size_t count = 0;   // kind header: files in the group
        std::string tag() const;  // "staged:path", "folder:path", "note:staged", or "" for a header
        // Unique in the list: the tag, with the group's prefix before a folder's and "header:staged".
        std::string identity() const;
    };
    const std::vector<Item>& items() const { return items_; }
    const std::set<std::string>& selection() const { return selection_; }
    // The item under a point of the viewport, if any.
    std::optional<size_t> itemAt(QPoint viewportPoint) const;
    QRect itemRect(size_t index) const;
    // A header's links in viewport coordinates: "全选" and the move-all; empty for a group of none.
    // With them the count and the detail text after it.
    struct HeaderLinks {
        QRectF selectAll, moveAll, warning, count, detail;
    };
    HeaderLinks headerLinks(size_t index) const;
    // "全部取消" / "全部暂存", "暂存区" / "工作区", the empty group's line by the filter.
    static QString moveAllTitle(ChangeArea area);
    static QString groupTitle(ChangeArea area);
    static QString groupDetail(ChangeArea area);
    static QString emptyGroupText(ChangeArea area, bool filtered);
    // The staged header's note of hunks nobody accepted in the app ("4 处没验收"), or empty.
    QString stagedWarning() const;
    // The menu for a set of tags (a folder row's menu for a folder tag); nothing when none applies.
    class QMenu* menuFor(const std::set<std::string>& tags, QWidget* parent);
    // How many rows the last paint drew (only the visible ones).
    size_t paintedRows() const { return paintedRows_; }
    void toggleFolder(ChangeArea area, const std::string& folder);
    void select(size_t index, Qt::KeyboardModifiers modifiers);

    // Where the next paint draws an item (by identity), in viewport coordinates: the row's
    // rectangle, the indent of its content, and its opacity. While the rows move this is between
    // the old place and the new; an item the change removed is still painted, fading, until the
    // spring ends. Nothing for an item that is neither.
    struct PaintedItem {
        QRectF rect;
        double indent = 0;
        double opacity = 1;
        bool leaving = false;
    };
    std::optional<PaintedItem> painted(const std::string& identity) const;
    // The opacity of a folder row's count and of its open or closed symbol at the running
    // motion: a folder just opened or closed fades its count and symbol over to the new state.
    struct FolderState {
        double count = 1;       // 0 while the count is hidden
        double openSymbol = 1;  // the "▾" symbol; the "▸" one takes the rest
    };
    FolderState folderState(const Item& item) const;
    // The spring that moves the rows (0 at the old places, 1 at the new).
    MotionAnimation& layoutMotion() const { return *motion_; }
    // The header count's roll of a group.
    MotionContent& countContent(ChangeArea area) const { return area == ChangeArea::staged ? *stagedDigits_ : *workingDigits_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    bool viewportEvent(QEvent*) override;

private:
    struct Group {
        ChangeListRowCache cache;
        std::set<std::string> collapsed, expanded;
    };
    Group& group(ChangeArea area) { return area == ChangeArea::staged ? staged_ : working_; }
    void rebuildItems();
    void updateScrollBar();
    void publishSelection();
    void adoptModelSelection();
    void selectAll(ChangeArea area);
    // Where an item stands when nothing moves: its row in the list and its content's indent.
    struct Frame {
        double y = 0;  // in content coordinates
        double indent = 0;
    };
    Frame frameOf(size_t index) const;
    PaintedItem paintedAt(size_t index, double t) const;
    PaintedItem paintedLeaving(const Frame& frame, double t) const;
    static double indentOf(const Item& item);
    // Before a change that moves the rows: where every item is painted now.
    std::unordered_map<std::string, Frame> paintedFrames() const;
    // After it: the rows glide from `before` to their new places.
    void startMotion(std::unordered_map<std::string, Frame> before, std::vector<Item> old);
    void endMotion();
    double motionProgress() const;
    std::vector<std::string> identities() const;
    HeaderLinks headerLinksAt(const Item& item, const QRectF& r) const;
    void paintItem(QPainter& p, const Item& item, const QRectF& r, double indent, const ThemeEnvironment& env);
    void paintHeader(QPainter& p, const Item& item, const QRectF& r, const ThemeEnvironment& env);

    TovakModel& model_;
    ChangeFileOperations& operations_;
    Group staged_, working_;
    std::string filter_;
    bool grouped_ = false;
    std::vector<Item> items_;
    std::set<std::string> selection_;
    std::optional<size_t> anchor_;
    size_t paintedRows_ = 0;
    size_t stagedCount_ = 0, workingCount_ = 0;
    MotionAnimation* motion_;
    MotionContent* stagedDigits_;
    MotionContent* workingDigits_;
    // While the rows move: where each item started, the items the change removed (with where
    // they were), and the list the motion heads for (a refresh that changes it ends the motion).
    std::unordered_map<std::string, Frame> from_;
    std::vector<std::pair<Item, Frame>> leaving_;
    std::vector<std::string> motionTarget_;
    // The folder whose opening or closing the running motion shows, by identity.
    std::string toggledFolder_;
    QFont rowFont_, smallFont_;  // of the paint running
    // The snapshot whose rows are shown while the list is small enough to move them, and the
    // rule that no first snapshot and no other repository's moves them.
    std::optional<std::string> shownFingerprint_;
    MotionAfterFirst<std::string, std::string> rowMotion_;
};

} // namespace tovak
