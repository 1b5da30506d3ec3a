#pragma once
// The tabs of a pane and the row that holds them. A PaneTab draws the theme's tab background
// (capsule, underline, fill or, for segmented themes, the segment thumb) behind its title; a
// PaneTabGroup lays its tabs out and, under segmented themes, puts them 1 pt apart on the
// segment track. Selection is the caller's: the group only reports `tabClicked`.
#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace tovak {

class PaneTab : public QAbstractButton {
    Q_OBJECT
public:
    explicit PaneTab(QString title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool on); // what the pointer does; also for renders of fixed states
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool selected_ = false;
    bool hovering_ = false;
};

class PaneTabGroup : public QWidget {
    Q_OBJECT
public:
    explicit PaneTabGroup(QWidget* parent = nullptr);
    PaneTab* addTab(const QString& title);
    const std::vector<PaneTab*>& tabs() const { return tabs_; }
    void setCurrent(int index);
    int current() const { return current_; }
    // Under segmented themes the tabs sit on a track; the row itself adds nothing otherwise.
    bool onTrack() const;

signals:
    void tabClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void relayout();
    QHBoxLayout* layout_;
    std::vector<PaneTab*> tabs_;
    int current_ = -1;
};

} // namespace tovak
