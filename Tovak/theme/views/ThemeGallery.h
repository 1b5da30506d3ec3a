#pragma once
// Every themed control on one page, for one theme and appearance: buttons of each look in each
// state, pickers, fields, progress bars, waiting marks, tabs, rows, surfaces, cards and icons,
// over the window backdrop. Each page carries its own environment, so pages of all themes can
// stand side by side. The screenshot scenario renders one page per theme and appearance, and the
// benchmark repaints the largest; later views compare their look against it. Building a page
// makes control motion instant for the process (fixed states render as they are, not mid-way).
#include "Tovak/theme/ThemeEnvironment.h"

#include <QImage>
#include <QWidget>

namespace tovak {

class ThemeGalleryPage : public QWidget {
    Q_OBJECT
public:
    ThemeGalleryPage(const TovakTheme& theme, bool dark, QWidget* parent = nullptr);
    ThemeEnvironment& environment() { return env_; }
    // The page painted now, at its size hint.
    QImage render();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build();
    ThemeEnvironment env_;
    ThemeEnvironment glassEnv_;
    ThemeEnvironment stillEnv_;
};

} // namespace tovak
