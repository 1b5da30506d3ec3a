#pragma once
// The segmented switcher of the editor card's content modes: five segments (editor, diff, all
// changes, history, tasks; the call map has none), each an icon with its mode's name, on the
// theme's segment track with the thumb behind the current mode, which slides to a new mode with
// the content spring (it jumps under reduce motion). When the card is too narrow the
// tasks label goes first, then all labels; the icons keep their order. A click asks the model to
// show that mode (refused while busy).
#include "Tovak/model/TovakModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace tovak {

class ModelObserver;
class MotionAnimation;

class ModeSegment final : public QAbstractButton {
    Q_OBJECT
public:
    ModeSegment(TovakContent mode, QString symbol, QWidget* parent);
    TovakContent mode() const { return mode_; }
    void setLabelled(bool labelled);
    bool labelled() const { return labelled_; }
    void setCurrent(bool current);
    bool current() const { return current_; }
    double widthFor(bool labelled) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TovakContent mode_;
    QString symbol_;
    bool labelled_ = true;
    bool current_ = false;
};

class ContentModeSwitcher final : public QWidget {
    Q_OBJECT
public:
    explicit ContentModeSwitcher(TovakModel& model, QWidget* parent = nullptr);
    const std::vector<ModeSegment*>& segments() const { return segments_; }
    ModeSegment* segment(TovakContent mode) const;
    // 0: every label, 1: all but the tasks label, 2: icons only.
    int rendering() const { return rendering_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void refresh();
    // Where the thumb is drawn now (mid-slide while it moves); empty without a current segment.
    QRectF thumbRect() const { return thumb_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

signals:
    // A segment was clicked (before the model is asked to show its mode).
    void picked(TovakContent mode);

private:
    double renderingWidth(int rendering) const;
    void relayout();

    TovakModel& model_;
    std::vector<ModeSegment*> segments_;
    void moveThumb(bool animated);
    int rendering_ = 0;
    QRectF thumb_;
    MotionAnimation* slide_;
    ModelObserver* observer_;
};

} // namespace tovak
