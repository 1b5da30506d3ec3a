#pragma once
// The change list of the changes card: the staged and the working group, each a header and its
// rows (flat files, or folder rows over the group's tree), painted on one canvas of fixed-height
// rows so only the rows that meet the viewport are drawn, whatever the number of files. Rows
// come from one ChangeListRowCache per group; selection (click, ⌘/Ctrl-click, Shift-click, arrow
// keys) holds file tags of one group; folders open and close on click; the context menus and
// the double click call ChangeFileOperations.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/ChangeListRowCache.h"

#include <QAbstractScrollArea>

namespace tovak {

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

    struct Item {
        enum class Kind { header, row };
        Kind kind = Kind::row;
        ChangeArea area = ChangeArea::working;
        ChangeListRow row;  // kind row
        size_t count = 0;   // kind header: files in the group
        std::string tag() const;  // "staged:path", "folder:path", or "" for a header
    };
    const std::vector<Item>& items() const { return items_; }
    const std::set<std::string>& selection() const { return selection_; }
    // The item under a point of the viewport, if any.
    std::optional<size_t> itemAt(QPoint viewportPoint) const;
    QRect itemRect(size_t index) const;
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

private:
    struct Group {
        ChangeListRowCache cache;
        std::set<std::string> collapsed, expanded;
    };
    Group& group(ChangeArea area) { return area == ChangeArea::staged ? staged_ : working_; }
    void rebuildItems();
    void updateScrollBar();
    void publishSelection();
    void confirmDiscard(const std::vector<FileChange>& files);

    TovakModel& model_;
    ChangeFileOperations& operations_;
    Group staged_, working_;
    std::string filter_;
    bool grouped_ = false;
    std::vector<Item> items_;
    std::set<std::string> selection_;
    std::optional<size_t> anchor_;
    size_t paintedRows_ = 0;
};

} // namespace tovak
