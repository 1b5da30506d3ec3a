#pragma once
// The small controls every pane title bar and many page toolbars share: a 24-point symbol button
// with a tooltip (`PaneIconButton`), the same as an on/off switch (`PaneIconToggle`, its tooltip
// saying "（已开）" or "（已关）"), and a plain title with an optional detail (`PaneTitle`) for a
// card without tabs. They paint from the theme of the widget they sit in.
#include <QAbstractButton>
#include <QWidget>

namespace tovak {

class PaneIconButton : public QAbstractButton {
    Q_OBJECT
public:
    PaneIconButton(QString symbol, QString help, QWidget* parent = nullptr);
    void setSymbol(QString symbol);
    QString symbol() const { return symbol_; }
    void setHelp(QString help);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
};

class PaneIconToggle : public QAbstractButton {
    Q_OBJECT
public:
    PaneIconToggle(QString symbol, QString help, QWidget* parent = nullptr);
    QString help() const { return help_; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void updateTip();
    QString symbol_;
    QString help_;
};

class PaneTitle : public QWidget {
    Q_OBJECT
public:
    explicit PaneTitle(QString title, QString detail = {}, QWidget* parent = nullptr);
};

} // namespace tovak
