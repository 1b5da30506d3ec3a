#pragma once
// The columns of one pane side by side, each as wide as its stored fraction of the width left
// after a 7-point divider between every two neighbours. Dragging a divider moves width between
// its two columns live (only the stack's own copy of the fractions changes); releasing it
// stores the new fractions once, through the pane's host; a double click makes all columns
// equal. The stack also keeps the model's flag of whether one more column fits in its pane.
// ActiveColumnMark is the accent bar along the top of the active column of a split pane.
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/diff/PaneColumnsLayout.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QToolButton;

namespace tovak {

class PaneColumnsStack;

// The window's process-wide live-resize state (some divider is being dragged, so other views
// may put off expensive work) lives above this area; the app installs its begin and end once.
// Until then a column drag tells nobody. Every begin is followed by one end.
class PaneColumnsLiveResize {
public:
    static void install(std::function<void()> begin, std::function<void()> end);
    static void begin();
    static void end();
};

// The 7-point divider between two columns: a 1-point line in the border colour, the resize
// cursor, drag to resize, double click to equalise.
class PaneColumnDivider : public QWidget {
    Q_OBJECT
public:
    PaneColumnDivider(PaneColumnsStack& stack, size_t index);
    ~PaneColumnDivider() override;
    size_t index() const { return index_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    PaneColumnsStack& stack_;
    size_t index_;
    bool dragging_ = false;
    double startX_ = 0;
    double startWidth_ = 0;
};

class PaneColumnsStack : public QWidget {
    Q_OBJECT
public:
    // `minimum`: the narrowest a column may be dragged to (320 editor, 240 terminal).
    PaneColumnsStack(TovakPane pane, TovakModel& model, PaneColumnsHost& host, double minimum, QWidget* parent = nullptr);

    // The column views from left to right (the stack takes them) and their stored fractions.
    void setColumns(std::vector<QWidget*> columns, std::vector<double> fractions);
    // New stored fractions for the same columns (after the model stored them).
    void setFractions(std::vector<double> fractions);
    const std::vector<QWidget*>& columnWidgets() const { return columns_; }
    const std::vector<PaneColumnDivider*>& dividers() const { return dividers_; }
    const PaneColumnsLayout& layout() const { return layout_; }

    // What a divider does, also for tests: begin, move the left column to `width`, end; reset.
    void beginDrag(size_t divider);
    void dragTo(size_t divider, double width);
    void endDrag(size_t divider);
    void reset();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    void noteRoom();

    TovakPane pane_;
    TovakModel& model_;
    PaneColumnsHost& host_;
    double minimum_;
    PaneColumnsLayout layout_;
    std::vector<QWidget*> columns_;
    std::vector<PaneColumnDivider*> dividers_;
};

// The column views of a pane kept by column id across refreshes, so a refresh never rebuilds
// what a column shows. `pick` gets the view the column had (or none) and returns the view to
// show, brought up to date; the stack then shows them in the columns' order.
template <class View>
class ColumnViewSet {
public:
    View* find(const std::string& id) const {
        auto it = views_.find(id);
        return it == views_.end() ? nullptr : it->second;
    }
    template <class Pick>
    void present(PaneColumnsStack& stack, const std::optional<PaneColumns>& columns, Pick&& pick) {
        std::map<std::string, View*> kept;
        std::vector<QWidget*> widgets;
        if (columns) {
            for (size_t i = 0; i < columns->columns.size(); ++i) {
                const PaneColumn& c = columns->columns[i];
                View* view = pick(find(c.id), c, i);
                kept[c.id] = view;
                widgets.push_back(view);
            }
        }
        std::vector<double> fractions = columns ? columns->fractions : std::vector<double>{};
        const bool same = widgets == stack.columnWidgets();
        views_ = std::move(kept);
        if (same) stack.setFractions(std::move(fractions));
        else stack.setColumns(std::move(widgets), std::move(fractions));
    }

private:
    std::map<std::string, View*> views_;
};

class ActiveColumnMark;
class SurfaceFrame;

// The frame every pane column shares: a 38-point header on the navigation surface whose row
// holds the column's own items and, at its trailing end, the close button; a separator; the
// content below; the active-column mark over the top edge.
struct ColumnChrome {
    SurfaceFrame* header = nullptr;
    QHBoxLayout* row = nullptr;
    QToolButton* close = nullptr;
    ActiveColumnMark* mark = nullptr;

    // The header and its row, for the column's items.
    static ColumnChrome begin(QWidget* column, int leadingInset);
    // Then the close button, the separator, the content and the mark.
    void finish(QWidget* column, QWidget* content, const QString& closeName, const QString& closeHelp,
                std::function<void()> onClose);
};

// A 1-point horizontal line in the border colour (under a column's header).
class ColumnSeparator : public QWidget {
    Q_OBJECT
public:
    explicit ColumnSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The active column's mark: an overlay along the column's top edge, 2 points of the accent
// colour when active, nothing otherwise. It takes no pointer events.
class ActiveColumnMark : public QWidget {
    Q_OBJECT
public:
    explicit ActiveColumnMark(QWidget* column);
    void setActive(bool active);
    bool active() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    bool active_ = false;
};

} // namespace tovak
