#pragma once
// A label drawn in one colour token of the theme it sits in, taken when it paints, so a theme or
// appearance change needs no rebuild; its font is the themed font of a design size and weight.
#include "Tovak/theme/ThemeColors.h"

#include <QLabel>

namespace tovak {

class TokenLabel : public QLabel {
    Q_OBJECT
public:
    TokenLabel(QString text, ThemeToken token, double points, QFont::Weight weight = QFont::Normal,
               QWidget* parent = nullptr);
    void setToken(ThemeToken token);
    ThemeToken token() const { return token_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyFont();
    void applyColor();
    ThemeToken token_;
    double points_;
    QFont::Weight weight_;
};

// Qt text from the model's UTF-8.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace tovak
