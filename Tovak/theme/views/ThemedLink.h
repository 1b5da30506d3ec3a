#pragma once
// Two small shared controls. ThemedLinkButton: a text link in the theme's link colour, underlined
// while hovered, dimmed while pressed; tertiary and plain when disabled. DisclosureChevron: the
// "chevron.right" icon turned a quarter clockwise when expanded, with the disclose spring (it
// snaps under reduce motion); it takes the surrounding text colour.
#include <QAbstractButton>


namespace tovak {

class MotionAnimation;

class ThemedLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemedLinkButton(QString title, QWidget* parent = nullptr);
    bool hovering() const { return hovering_; }
    void setHovering(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    bool hovering_ = false;
};

class DisclosureChevron : public QWidget {
    Q_OBJECT
public:
    explicit DisclosureChevron(double size, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    double rotation() const { return angle_; }
    MotionAnimation& turn() const { return *turn_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double size_;
    bool expanded_ = false;
    double angle_ = 0;
    MotionAnimation* turn_;
};

} // namespace tovak
