#pragma once
// What every themed control paints from: the current theme, whether the dark colour set applies,
// the glass setting and the desktop's accessibility settings. There is one shared instance for the
// app (the model writes it), and any widget subtree may be given its own (the gallery shows every theme side by side; a subtree can
// be forced dark). Controls cache nothing from it; `changed` makes them restyle at once.
#include "Tovak/theme/ThemeColors.h"
#include "Tovak/theme/TovakAppearance.h"
#include "Tovak/theme/TovakTheme.h"

#include <QObject>

namespace tovak {

class DesktopSettings;

class ThemeEnvironment : public QObject {
    Q_OBJECT
public:
    explicit ThemeEnvironment(QObject* parent = nullptr);

    // The app's instance; follows the desktop settings (appearance, motion, contrast) once
    // `followDesktop` has been called.
    static ThemeEnvironment& shared();

    const TovakTheme& theme() const { return theme_; }
    const ThemeDefinition& definition() const { return theme_.resolvedDefinition(); }
    const ThemeStyle& style() const { return definition().style; }
    bool dark() const { return dark_; }
    const ThemeColors& colors() const { return definition().colors(dark_); }
    TovakAppearance appearance() const { return appearance_; }
    bool glass() const { return glass_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool reduceTransparency() const { return reduceTransparency_; }
    bool increaseContrast() const { return increaseContrast_; }

    // The colour a token names, taken at `opacity` (the role itself: no modified-mark rule).
    QColor color(ThemeToken token, double opacity = 1.0) const { return colors().role(token).color(opacity); }
    // Surfaces, cards and the backdrop draw translucent only under this rule.
    bool usesGlass() const {
        return theme_.rawValue() != "terrazzo" && glass_ && !reduceTransparency_ && !increaseContrast_;
    }

    // Writing the theme of the shared instance also replaces the process-wide palette and wash.
    void setTheme(const TovakTheme& theme);
    void setAppearance(TovakAppearance appearance);
    void setGlass(bool on);
    void setReduceMotion(bool on);
    void setReduceTransparency(bool on);
    void setIncreaseContrast(bool on);
    // What the desktop says while the appearance is `system`.
    void setDesktopPrefersDark(bool dark);
    bool desktopPrefersDark() const { return desktopDark_; }

    // Takes the desktop's appearance, contrast and animation settings, now and as they change.
    void followDesktop(DesktopSettings& settings);

    // Copies every value of `other` (a scope that starts from the app's values).
    void assign(const ThemeEnvironment& other);

signals:
    void changed();

private:
    void recompute();

    TovakTheme theme_;
    TovakAppearance appearance_ = TovakAppearance::system;
    bool desktopDark_ = false;
    bool dark_ = false;
    bool glass_ = true;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    bool increaseContrast_ = false;
};

} // namespace tovak
