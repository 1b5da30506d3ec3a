#pragma once
// The two full-width rows of the changes card that lead out of the list: the stash row (how many
// stashes, with a clean-up hint once they pile up or grow old; opens the stash sheet) and the
// review row (files changed and hunks not looked at yet, with a small progress bar, or the
// opening banner; opens the all-changes page). Both are painted buttons on the theme of the
// subtree they sit in, brightening under the pointer with the hover motion and taking the row's
// press feedback; their counts roll through MotionContent. They only draw and start their action.
#include "Tovak/model/TovakModel.h"

#include <QAbstractButton>

#include <optional>

namespace tovak {

class MotionAnimation;
class MotionContent;
class ThemeProgressBar;

// Registers the changes card's own symbols with the theme's icon set (once).
void ensureChangesIcons();

// What both rows share: the hover value that eases in and out, and the row press.
class EntryRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit EntryRowButton(QWidget* parent = nullptr);
    bool hovering() const { return hovering_; }
    void setHovering(bool on);  // what the pointer does; also for renders of fixed states
    double hoverAmount() const { return hover_; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool hovering_ = false;
    double hover_ = 0;
    MotionAnimation* hoverAnim_;
};

class StashEntryRow final : public EntryRowButton {
    Q_OBJECT
public:
    explicit StashEntryRow(TovakModel& model, QWidget* parent = nullptr);
    // A new count reloads the oldest stash's date (replacing a load that runs).
    void setCount(std::int64_t count);
    std::int64_t count() const { return count_; }
    std::optional<double> oldest() const { return oldest_; }
    // The hint shown now ("· 最早 … ，该清理了"), or none.
    std::optional<std::string> hint() const;
    bool loading() const { return loading_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void load();
    TovakModel& model_;
    std::int64_t count_ = -1;
    std::optional<double> oldest_;
    std::uint64_t request_ = 0;
    bool loading_ = false;
    MotionContent* digits_;
};

class ReviewEntryRow final : public EntryRowButton {
    Q_OBJECT
public:
    static constexpr const char* helpText = "空格看下一处，⏎ 收下，⌫ 丢弃，Ctrl+Alt+Z 撤销";
    explicit ReviewEntryRow(TovakModel& model, QWidget* parent = nullptr);
    // Reads the model again (snapshot, tally, banner).
    void refresh();
    QString detail() const { return detail_; }
    QString symbol() const { return symbol_; }
    bool bannerShown() const { return banner_; }
    ThemeProgressBar* progressBar() const { return bar_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeBar();
    TovakModel& model_;
    QString detail_;
    QString symbol_;
    bool banner_ = false;
    double tint_ = 0;  // 0 plain, 1 banner colours; springs between them
    MotionAnimation* tintAnim_;
    MotionContent* icon_;
    MotionContent* text_;
    ThemeProgressBar* bar_;
};

} // namespace tovak
