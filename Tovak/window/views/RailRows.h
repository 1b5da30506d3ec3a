#pragma once
// The rows of the project rail. All are laid out for the rail's expanded width (152 points inside
// its padding, 2 leading and 6 trailing) whether or not it is expanded; the collapsed rail clips
// them to its icon column, and only their titles' opacity (and the current row's highlight
// width) changes between the two states. While the rail's width moves, `setReveal` carries the
// share of the way from collapsed (0) to expanded (1), so titles fade and the highlight grows
// with the width. The whole rectangle of a row takes clicks.
// - RailRowButton: the symbol in a 28 × 28 frame and the title (the name toggle, "添加项目…",
//   the pane restore buttons and the two menus' buttons).
// - A project row (a listed project, or a listed worktree under its main project): the project
//   icon (or the branch symbol), the title (semibold when current), an agent's attention text and
//   badge, the demo mark, and the highlight behind the row.
// - The worktree notice row: how many other worktrees of the open repository hold work.
#include "Tovak/model/AgentAttention.h"
#include "Tovak/window/RailEntry.h"
#include "Tovak/window/RailText.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

#include <optional>

namespace tovak {

class ThemeEnvironment;

inline constexpr int railRowWidth = 152;

class RailRowButton : public QAbstractButton {
    Q_OBJECT
public:
    RailRowButton(QString symbol, QString title, QWidget* parent = nullptr);
    void setSymbol(QString symbol);
    // Jumps to the state (the reveal with it).
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    void setReveal(double reveal);
    double reveal() const { return reveal_; }
    QSize sizeHint() const override { return {railRowWidth, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    bool expanded_ = false;
    double reveal_ = 0;
};

// One row of the entry list: a project, a listed worktree or the notice, with what it shows.
struct RailRow {
    RailEntry entry;
    ProjectRowText text;                   // project and worktree rows
    std::optional<AgentAttention> attention;
    bool terrazzo = false;
    friend bool operator==(const RailRow&, const RailRow&) = default;

    bool notice() const { return entry.kind == RailEntry::Kind::worktreeNotice; }
    bool worktree() const { return entry.kind == RailEntry::Kind::worktreeProject; }
    QString noticeText() const;
    // Row heights: 38 for a project, 30 for a worktree row and for the notice.
    int height() const;
};

// The scrolling middle of the rail: every entry's row painted by one widget, which paints only
// the rows an exposed area meets and finds a pressed row by its position, so a long project list
// costs no widget per row. A row clicks like a button (press and release on it, the press dims
// it), shows its tooltip, and asks for its context menu; all rows are disabled while busy.
class RailEntryList : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 6;

    explicit RailEntryList(QWidget* parent = nullptr);
    void setRows(std::vector<RailRow> rows);
    const std::vector<RailRow>& rows() const { return rows_; }
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    void setReveal(double reveal);
    double reveal() const { return reveal_; }
    QRect rowRect(size_t index) const;
    std::optional<size_t> rowAt(QPoint point) const;
    // The highlight's width now: 152 expanded, 32 collapsed, in between while the rail moves.
    double highlightWidth() const;
    static double highlightWidth(double reveal);
    QSize sizeHint() const override;

    // `reveal`: 0 collapsed, 1 expanded.
    static void paintProjectRow(QPainter& p, const QRectF& rect, const RailRow& row, double reveal,
                                const ThemeEnvironment& env);
    static void paintNoticeRow(QPainter& p, const QRectF& rect, const RailRow& row, double reveal,
                               const ThemeEnvironment& env);

signals:
    void activated(int index);
    void contextRequested(int index, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<RailRow> rows_;
    std::vector<int> tops_;
    bool expanded_ = false;
    double reveal_ = 0;
    std::optional<size_t> pressed_;
};

} // namespace tovak
