/*
 * Holds the values controls paint from and emits `changed` only when a setting takes effect.
 * Darkness is derived: a new appearance or desktop preference is run through `resolvesDark` before
 * anyone is told. `followDesktop` and `assign` write several fields first and then send a single
 * signal, so listeners never see a half-updated state.
 */
#include "Tovak/theme/ThemeEnvironment.h"

#include "Tovak/theme/DesktopSettings.h"
#include "Tovak/theme/ThemePalette.h"

namespace tovak {

ThemeEnvironment::ThemeEnvironment(QObject* parent) : QObject(parent) {}

ThemeEnvironment& ThemeEnvironment::shared() {
    // Never deleted, so it is still there for static destructors that run at exit.
    static ThemeEnvironment* instance = new ThemeEnvironment();
    return *instance;
}

void ThemeEnvironment::setTheme(const TovakTheme& theme) {
    // Runs before the equality test, so the process-wide palette is set even when the theme equals
    // the one already held, such as the default at startup.
    if (this == &shared()) ThemeState::apply(theme);
    if (theme_ == theme) return;
    theme_ = theme;
    emit changed();
}

void ThemeEnvironment::setAppearance(TovakAppearance appearance) {
    if (appearance_ == appearance) return;
    appearance_ = appearance;
    recompute();
}

void ThemeEnvironment::setDesktopPrefersDark(bool dark) {
    if (desktopDark_ == dark) return;
    desktopDark_ = dark;
    recompute();
}

void ThemeEnvironment::recompute() {
    const bool dark = resolvesDark(appearance_, desktopDark_);
    // Forcing dark on a desktop that is already dark changes no colours, so no signal is sent.
    if (dark == dark_) return;
    dark_ = dark;
    emit changed();
}

namespace {
template <typename T>
bool assignIfDifferent(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}
} // namespace

void ThemeEnvironment::setGlass(bool on) {
    if (assignIfDifferent(glass_, on)) emit changed();
}
void ThemeEnvironment::setReduceMotion(bool on) {
    if (assignIfDifferent(reduceMotion_, on)) emit changed();
}
void ThemeEnvironment::setReduceTransparency(bool on) {
    if (assignIfDifferent(reduceTransparency_, on)) emit changed();
}
void ThemeEnvironment::setIncreaseContrast(bool on) {
    if (assignIfDifferent(increaseContrast_, on)) emit changed();
}

void ThemeEnvironment::followDesktop(DesktopSettings& settings) {
    auto take = [this, &settings] {
        bool any = assignIfDifferent(desktopDark_, settings.prefersDark());
        // `|=` and not `||`, which would skip the remaining assignments after the first change.
        any |= assignIfDifferent(reduceMotion_, settings.reduceMotion());
        any |= assignIfDifferent(increaseContrast_, settings.increaseContrast());
        const bool dark = resolvesDark(appearance_, desktopDark_);
        any |= assignIfDifferent(dark_, dark);
        if (any) emit changed();
    };
    // With `this` as context, Qt ends the connection when the environment is destroyed, so the
    // lambda cannot outlive it.
    connect(&settings, &DesktopSettings::changed, this, take);
    take();
}

void ThemeEnvironment::assign(const ThemeEnvironment& o) {
    bool any = assignIfDifferent(theme_, o.theme_);
    any |= assignIfDifferent(appearance_, o.appearance_);
    any |= assignIfDifferent(desktopDark_, o.desktopDark_);
    any |= assignIfDifferent(dark_, o.dark_);
    any |= assignIfDifferent(glass_, o.glass_);
    any |= assignIfDifferent(reduceMotion_, o.reduceMotion_);
    any |= assignIfDifferent(reduceTransparency_, o.reduceTransparency_);
    any |= assignIfDifferent(increaseContrast_, o.increaseContrast_);
    if (any) emit changed();
}

} // namespace tovak
