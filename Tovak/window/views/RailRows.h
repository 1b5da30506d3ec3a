#pragma once
// The rows of the project rail. All are laid out for the rail's expanded width (152 points inside
// its padding, 2 leading and 6 trailing) whether or not it is expanded; the collapsed rail clips
// them to its icon column, and only their titles' opacity changes between the two states. The
// whole rectangle of a row takes clicks.
// - RailRowButton: the symbol in a 28 × 28 frame and the title (the name toggle, "添加项目…",
//   the pane restore buttons and the two menus' buttons).
// - ProjectRailRow: a listed project or a listed worktree under its main project: the project
//   icon (or the branch symbol), the title (semibold when current), an agent's attention text
//   and badge, the demo mark, and the highlight behind the row.
// - WorktreeNoticeRow: how many other worktrees of the open repository hold work.
#include "Tovak/model/AgentAttention.h"
#include "Tovak/window/RailEntry.h"
#include "Tovak/window/RailText.h"

#include <QAbstractButton>

#include <optional>

namespace tovak {

inline constexpr int railRowWidth = 152;

class RailRowButton : public QAbstractButton {
    Q_OBJECT
public:
    RailRowButton(QString symbol, QString title, QWidget* parent = nullptr);
    void setSymbol(QString symbol);
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    QSize sizeHint() const override { return {railRowWidth, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    bool expanded_ = false;
};

class ProjectRailRow : public QAbstractButton {
    Q_OBJECT
public:
    ProjectRailRow(RailEntry entry, ProjectRowText text, std::optional<AgentAttention> attention, bool terrazzo,
                   QWidget* parent = nullptr);
    const RailEntry& entry() const { return entry_; }
    const ProjectRowText& text() const { return text_; }
    void setExpanded(bool expanded);
    // The highlight's width now: 152 expanded, 32 collapsed.
    double highlightWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RailEntry entry_;
    ProjectRowText text_;
    std::optional<AgentAttention> attention_;
    bool terrazzo_;
    bool expanded_ = false;
};

class WorktreeNoticeRow : public QAbstractButton {
    Q_OBJECT
public:
    WorktreeNoticeRow(std::int64_t count, std::optional<WorktreeAgent> agent, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    QString rowText() const { return text_; }
    QSize sizeHint() const override { return {railRowWidth, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::int64_t count_;
    QString text_;
    bool expanded_ = false;
};

} // namespace tovak
