#pragma once
// A token label whose changed text replaces the old one with a content transition (a cross-fade,
// or counts rolling up), as the shared motion plays it: under reduce motion the cross-fade with
// the short ease-out. The first text, and a text set while the label is off screen, appear at
// once. Between changes it paints as a plain label.
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/window/views/TokenLabel.h"

namespace tovak {

class ContentLabel final : public TokenLabel {
    Q_OBJECT
public:
    ContentLabel(ContentTransition transition, ThemeToken token, double points, QFont::Weight weight = QFont::Normal,
                 QWidget* parent = nullptr);
    // Shadows QLabel::setText so every change goes through the transition.
    void setText(const QString& text);
    MotionContent& content() const { return *content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MotionContent* content_;
};

} // namespace tovak
