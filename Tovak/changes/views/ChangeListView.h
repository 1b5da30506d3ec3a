#pragma once
// The change list of the changes card: the staged and the working group, each a header (a dot in
// the group's colour, its name, count and detail, the staged group's note of hunks nobody
// accepted, and the links "全选" and move-all while it has files) and its rows (flat files, or
// folder rows over the group's tree; a line saying so when it has none), painted on one canvas of fixed-height
// rows so only the rows that meet the viewport are drawn, whatever the number of files. Rows
// come from one ChangeListRowCache per group; selection (click, ⌘/Ctrl-click, Shift-click, arrow
// keys) holds file tags of one group; folders open and close on click; the context menus and
// the double click call ChangeFileOperations.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ChangeListRowCache.h"

#include <QAbstractScrollArea>

class QPainter;

namespace tovak {

class ThemeEnvironment;

class ChangeListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;

    ChangeListView(TovakModel& model, ChangeFileOperations& operations, QWidget* parent = nullptr);

    // Reads the model again (snapshot, filter, layout switch) and repaints.
    void refresh();
    void setFilter(const std::string& text);
    void setGrouped(bool grouped);
    bool grouped() const { return grouped_; }
    // The files of the group after the filter, as the last refresh found them.
    size_t groupCount(ChangeArea area) const { return area == ChangeArea::staged ? stagedCount_ : workingCount_; }

    struct Item {
        enum class Kind { header, note, row };
        Kind kind = Kind::row;
        ChangeArea area = ChangeArea::working;
        ChangeListRow row;  // kind row
        size_t count = 0;   // kind header: files in the group
        std::string tag() const;  // "staged:path", "folder:path", "note:staged", or "" for a header
    };
    const std::vector<Item>& items() const { return items_; }
    const std::set<std::string>& selection() const { return selection_; }
    // The item under a point of the viewport, if any.
    std::optional<size_t> itemAt(QPoint viewportPoint) const;
    QRect itemRect(size_t index) const;
    // A header's links in viewport coordinates: "全选" and the move-all; empty for a group of none.
    struct HeaderLinks {
        QRectF selectAll, moveAll, warning;
    };
    HeaderLinks headerLinks(size_t index) const;
    // "全部取消" / "全部暂存", "暂存区" / "工作区", the empty group's line by the filter.
    static QString moveAllTitle(ChangeArea area);
    static QString groupTitle(ChangeArea area);
    static QString emptyGroupText(ChangeArea area, bool filtered);
    // The staged header's note of hunks nobody accepted in the app ("4 处没验收"), or empty.
    QString stagedWarning() const;
    // The menu for a set of tags (a folder row's menu for a folder tag); nothing when none applies.
    class QMenu* menuFor(const std::set<std::string>& tags, QWidget* parent);
    // How many rows the last paint drew (only the visible ones).
    size_t paintedRows() const { return paintedRows_; }
    void toggleFolder(ChangeArea area, const std::string& folder);
    void select(size_t index, Qt::KeyboardModifiers modifiers);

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
    void confirmDiscard(const std::vector<FileChange>& files);
    void selectAll(ChangeArea area);
    void paintHeader(QPainter& p, size_t index, const ThemeEnvironment& env);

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
};

} // namespace tovak
