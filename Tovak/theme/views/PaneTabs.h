#pragma once
// The tabs of a pane and the row that holds them. A PaneTab draws the theme's tab background
// (capsule, underline, fill or, for segmented themes, the segment thumb) behind its title: a
// hover plate that eases in and out, and the selection plate. A PaneTabGroup lays its tabs out
// and, under segmented themes, puts them 1 pt apart on the segment track. It also owns the row's
// shared highlight: while motion is on, the selection plate is one plate drawn by the group that
// slides from the tab selected before to the one selected now (content spring), so the selection
// visibly moves along the row; under reduce motion, and for a tab outside any group, each tab
// draws its own plate, which fades in and out. Tabs of any kind find their row's highlight with
// `paneTabHighlight` (none outside a group; every group has its own) and leave the plate to the
// group while `PaneTabGroup::slidesHighlight` holds. Selection is the caller's: the group only
// reports `tabClicked`.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace tovak {

class MotionAnimation;
class PaneTabGroup;

// The highlight of the row of tabs `w` is in: its group's identifier, or none outside a group.
std::optional<std::uint64_t> paneTabHighlight(const QWidget* w);
// The group whose highlight `w` shares, or none.
PaneTabGroup* paneTabGroupOf(const QWidget* w);

class PaneTab : public QAbstractButton {
    Q_OBJECT
public:
    explicit PaneTab(QString title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool on); // what the pointer does; also for renders of fixed states
    // Whether this tab draws its own selection plate (else its group's sliding one stands for it).
    bool drawsOwnPlate() const;
    // How far the tab's own plates have faded in (0…1).
    double hoverOpacity() const { return hover_; }
    double plateOpacity() const { return plate_; }
    MotionAnimation& plateAnimation() const { return *plateAnim_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool selected_ = false;
    bool hovering_ = false;
    double hover_ = 0;
    double plate_ = 0;
    MotionAnimation* hoverAnim_;
    MotionAnimation* plateAnim_;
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

    // The shared highlight: this group's identifier, whether the plate slides (motion on), and
    // where the plate is drawn now (mid-slide while it moves), in the group's coordinates.
    std::uint64_t highlight() const { return highlight_; }
    bool slidesHighlight() const;
    QRectF plateRect() const;
    MotionAnimation& slide() const { return *slide_; }
    // Moves the plate to `tab` (any widget inside the group), sliding from where it is.
    void moveHighlight(QWidget* tab);

signals:
    void tabClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void relayout();
    QRectF rectOf(const QWidget* tab) const;
    QHBoxLayout* layout_;
    std::vector<PaneTab*> tabs_;
    int current_ = -1;
    std::uint64_t highlight_;
    QPointer<QWidget> plateTab_;
    QRectF plate_;
    MotionAnimation* slide_;
};

} // namespace tovak
