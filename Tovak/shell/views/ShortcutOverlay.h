#pragma once
// The shortcut cheat sheet drawn over the main window while the model's `showShortcuts` is not
// hidden: a header ("快捷键" and how to put it away, which differs between held and pinned) over
// a grid of the six groups, in a card with a soft shadow, faded in and out. It never takes a
// click or a key: the hold monitor hides it on the same press, which still reaches the view
// below. Everything is painted; the layout is worked out once per size, state and group list.
#include "Tovak/shell/ShortcutGroup.h"

#include <QWidget>

#include <vector>

class QPropertyAnimation;

namespace tovak {

class ModelObserver;
class TovakModel;

class ShortcutOverlay final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal fade READ fade WRITE setFade)
public:
    static constexpr int maxPanelWidth = 820;
    static constexpr int minColumnWidth = 250;
    static constexpr int fadeMilliseconds = 160;

    // Covers `window` (its parent) and follows its size.
    ShortcutOverlay(TovakModel& model, QWidget* window);

    qreal fade() const { return fade_; }
    void setFade(qreal fade);
    // The hint of the header now ("松开 Ctrl 收起" / "Ctrl+/ 或 Esc 收起"), empty while hidden.
    QString hint() const;
    const std::vector<ShortcutGroup>& groups() const { return groups_; }
    // The card's rectangle, in this widget's coordinates.
    QRectF panelRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    int columnCount(double inner) const;
    double cellHeight(const ShortcutGroup& group) const;
    double gridHeight(double inner) const;

    TovakModel& model_;
    ModelObserver* observer_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    std::vector<ShortcutGroup> groups_;
    qreal fade_ = 0;
    bool shown_ = false;
};

} // namespace tovak
