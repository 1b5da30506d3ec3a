#pragma once
// Fields and frames in the theme's look.
// - FormTextField: a labelled single-line field for forms and sheets (plain or secure, with an
//   optional placeholder). Under square themes the field takes the themed text-field look beside
//   its row label; under the others it is the platform's field.
// - ThemedEditorFrame: the theme's control-radius border around content (multi-line editors),
//   1.5 pt under square themes, else 1 pt.
// - ThemedCapsuleLabel: a short text on a fill in a capsule (a bordered rectangle under square
//   themes, where the border is always drawn).
#include "Tovak/theme/ThemeColors.h"

#include <QFrame>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace tovak {

class FormTextField : public QWidget {
    Q_OBJECT
public:
    FormTextField(QString title, QString prompt = {}, bool secure = false, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QLabel* titleLabel() const { return title_; }
    QString text() const;
    void setText(const QString& text);

protected:
    void changeEvent(QEvent*) override;

private:
    void restyle();
    QLabel* title_;
    QLineEdit* field_;
};

class ThemedEditorFrame : public QFrame {
    Q_OBJECT
public:
    explicit ThemedEditorFrame(QWidget* parent = nullptr);
    // Puts `content` inside the frame.
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void restyle();
};

class ThemedCapsuleLabel : public QWidget {
    Q_OBJECT
public:
    ThemedCapsuleLabel(QString text, ThemeToken fill, double fillOpacity = 1, bool stroke = false,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    ThemeToken fill_;
    double opacity_;
    bool stroke_;
};

} // namespace tovak
