// The motion tokens' reduce-motion rule and curves, the appearance rule and the desktop settings
// read from a settings portal on a private session bus.
#include "Tovak/theme/DesktopSettings.h"
#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeEnvironment.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

TEST(Motion, TokensAndTheReduceMotionSubstitute) {
    // These are plain durations in milliseconds, pinned so that a changed token is noticed. The
    // 100 ms fade is the value the reduce-motion checks at the end of this test expect again.
    EXPECT_EQ(Motion::hover().durationMs, 120);
    EXPECT_EQ(Motion::reducedFade().durationMs, 100);
    EXPECT_EQ(Motion::press().durationMs, 210); // settles at 1.5 × the 0.14 s response
    const auto spring = Motion::content();
    EXPECT_DOUBLE_EQ(spring.curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(spring.curve.valueForProgress(1), 1);
    EXPECT_GT(spring.curve.valueForProgress(0.5), 0.9); // critically damped: most of it early
    double prev = 0;
    for (int i = 1; i <= 20; ++i) { // and never overshoots
        const double v = spring.curve.valueForProgress(i / 20.0);
        // Each sample is held against the one before, so the curve may stay level between its
        // steps of 0.05 but may not fall back.
        EXPECT_GE(v, prev);
        EXPECT_LE(v, 1.0);
        prev = v;
    }
    bool overshoots = false;
    // One sample above 1.0 is enough to set the flag. The end point, i = 20, is left out because
    // only a value past the target before the end shows a bounce.
    for (int i = 1; i < 20; ++i) overshoots |= Motion::bounce().curve.valueForProgress(i / 20.0) > 1.0;
    EXPECT_TRUE(overshoots);
    // The second argument is reduce motion, the third says whether a fade may stand in. Press
    // keeps its 210 ms without reduction, becomes the 100 ms fade with it, and drops to 0, a jump,
    // where no fade is allowed.
    EXPECT_EQ(Motion::resolve(Motion::press(), false, true).durationMs, 210);
    EXPECT_EQ(Motion::resolve(Motion::press(), true, true).durationMs, 100);
    EXPECT_EQ(Motion::resolve(Motion::press(), true, false).durationMs, 0);
}

TEST(ThemeEnvironment, AppearanceResolvesAgainstTheDesktop) {
    ThemeEnvironment env;
    int changes = 0;
    QObject::connect(&env, &ThemeEnvironment::changed, [&] { ++changes; });
    EXPECT_FALSE(env.dark());
    env.setDesktopPrefersDark(true);
    EXPECT_TRUE(env.dark());
    env.setAppearance(TovakAppearance::light);
    EXPECT_FALSE(env.dark());
    env.setDesktopPrefersDark(false);
    env.setAppearance(TovakAppearance::dark);
    EXPECT_TRUE(env.dark());
    // Four setter calls give three signals: the desktop turning light while the appearance is
    // already fixed to light leaves the resolved value as it was.
    EXPECT_EQ(changes, 3);
    env.setTheme(TovakTheme::unchecked("terrazzo"));
    EXPECT_FALSE(env.usesGlass());
    env.setTheme(TovakTheme::unchecked("lime"));
    EXPECT_TRUE(env.usesGlass());
    env.setIncreaseContrast(true);
    EXPECT_FALSE(env.usesGlass());
    // The appearance is still dark from above, so this is lime's dark canvas.
    EXPECT_EQ(env.color(ThemeToken::canvas), QColor(0x14, 0x15, 0x18));
}

// Only 1 and 2 decide; 0 and an unlisted number such as 7 give no answer, which leaves the choice
// to a fallback.
TEST(DesktopSettings, ColorSchemeNumbers) {
    EXPECT_EQ(DesktopSettings::darkFromColorScheme(1), true);
    EXPECT_EQ(DesktopSettings::darkFromColorScheme(2), false);
    EXPECT_EQ(DesktopSettings::darkFromColorScheme(0), std::nullopt);
    EXPECT_EQ(DesktopSettings::darkFromColorScheme(7), std::nullopt);
}

TEST(DesktopSettings, WithoutABusTheFallbackStands) {
    DesktopSettings settings(QDBusConnection(QStringLiteral("none")));
    // Compared with the palette check instead of a fixed value, since the machine running the test
    // may have a light or a dark palette.
    EXPECT_EQ(settings.prefersDark(), DesktopSettings::paletteLooksDark());
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_FALSE(settings.increaseContrast());
}

} // namespace
} // namespace tovak

#include "Tovak/theme/MotionAfterFirst.h"

namespace tovak {
namespace {

TEST(MotionAfterFirst, FirstValuesAndScopeChangesAppearWithoutAnimation) {
    MotionAfterFirst<int, std::string> m;
    EXPECT_FALSE(m.update(std::nullopt, "repo-a", false));
    EXPECT_FALSE(m.update(3, "repo-a", false));
    EXPECT_TRUE(m.update(4, "repo-a", false));
    EXPECT_FALSE(m.update(5, "repo-b", false));
    EXPECT_TRUE(m.update(6, "repo-b", false));
    EXPECT_FALSE(m.update(std::nullopt, "repo-b", false));
    // The empty value before it reset the record, so 7 counts as a first value again although the
    // scope is unchanged.
    EXPECT_FALSE(m.update(7, "repo-b", false));
    // Under reduce motion nothing animates, but the record follows.
    EXPECT_FALSE(m.update(8, "repo-b", true));
    EXPECT_FALSE(m.update(9, "repo-c", true));
    // This animates because 9 was recorded for repo-c under reduce motion. Had the record stayed
    // at repo-b, the call would count as a scope change and return false.
    EXPECT_TRUE(m.update(10, "repo-c", false));
}

} // namespace
} // namespace tovak

#include "Tovak/theme/ThemePalette.h"

namespace tovak {
namespace {

TEST(ThemeEnvironment, TheSharedOneReplacesTheProcessPalette) {
    ThemeEnvironment& shared = ThemeEnvironment::shared();
    shared.setTheme(TovakTheme::unchecked("lime"));
    EXPECT_EQ(ThemeState::currentPalette(), TovakTheme::unchecked("lime").palette());
    EXPECT_DOUBLE_EQ(ThemeState::currentDiffWash(), 0.7);
    // A scope's own environment leaves the process-wide values alone.
    ThemeEnvironment scoped;
    scoped.setTheme(TovakTheme::unchecked("zinc"));
    EXPECT_EQ(ThemeState::currentPalette(), TovakTheme::unchecked("lime").palette());
    scoped.assign(shared);
    EXPECT_EQ(scoped.theme().rawValue(), "lime");
    // The shared environment outlives this test, so the default is put back for whatever runs next
    // in the process.
    shared.setTheme(TovakTheme::defaultTheme());
    EXPECT_EQ(ThemeState::currentPalette(), TovakTheme::defaultTheme().palette());
}

} // namespace
} // namespace tovak
