#pragma once
// Binds a ThemeEnvironment to a widget subtree: every themed control finds its environment by
// walking up to the nearest bound ancestor (the app's shared environment when there is none).
// Binding also gives
// the subtree the theme's QPalette (so Fusion-drawn controls take the theme's colours) and, on
// every change, re-polishes the subtree so sizes and looks follow at once.
#include "Tovak/theme/ThemeEnvironment.h"

#include <QPalette>
#include <QPointer>

class QWidget;

namespace tovak {

// The environment a widget paints with.
ThemeEnvironment& themeEnvironment(const QWidget* widget);

// The QPalette of a theme under one appearance: window canvas, card bases, foreground texts,
// tertiary disabled text, the text-selection colour as highlight.
QPalette themePalette(const ThemeEnvironment& env);

class ThemeScope : public QObject {
    Q_OBJECT
public:
    // Binds `env` to `root` (the scope does not own `env`; it lives as long as `root`).
    ThemeScope(QWidget* root, ThemeEnvironment& env);
    ~ThemeScope() override;
    static ThemeScope* bind(QWidget* root, ThemeEnvironment& env) { return new ThemeScope(root, env); }

    // Restyles the subtree now (the environment's `changed` does this by itself).
    void refresh();

private:
    QPointer<QWidget> root_;
    const QWidget* rootKey_;
    QPointer<ThemeEnvironment> env_;
};

} // namespace tovak
