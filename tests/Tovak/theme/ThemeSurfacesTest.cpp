// Surfaces, cards, backdrop and window chrome under the glass rule; the menus of themes and
// reading; fonts; the signature views; tabs, links and fields; the icon set.
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/SignatureViews.h"
#include "Tovak/theme/views/Surfaces.h"
#include "Tovak/theme/views/ThemeIcons.h"
#include "Tovak/theme/views/ThemeMenus.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedFields.h"
#include "Tovak/theme/views/ThemedLink.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "tests/Tovak/support/ManualClock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

namespace tovak {
namespace {

using namespace std::chrono_literals;

QColor rgb(std::uint32_t hex, double alpha = 1) { return ThemeRGB(hex, alpha).color(); }

// Changes the caller's environment in place and returns the same object. Glass defaults to on, so
// a plain call also undoes an earlier setGlass(false). Contrast, transparency and motion settings
// are left alone, so a test that sets one must clear it before it relies on the defaults again.
ThemeEnvironment& envFor(ThemeEnvironment& env, const char* theme, bool dark, bool glass = true) {
    env.setTheme(TovakTheme::unchecked(theme));
    env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
    env.setGlass(glass);
    return env;
}

// Paints with `f` onto a white 120 × 80 image and returns it.
template <typename F>
QImage painted(F f, QColor under = Qt::white) {
    QImage img(120, 80, QImage::Format_ARGB32_Premultiplied);
    img.fill(under);
    QPainter p(&img);
    // The rectangle covers columns 10 to 109 and rows 10 to 69. The sample points in the tests
    // follow from this: 109 is its last column, 69 its last row, and the 10 pixels around it catch
    // shadows and rings.
    f(p, QRectF(10, 10, 100, 60));
    return img;
}

// The colour of `c` laid over opaque `under`.
QColor over(const QColor& c, const QColor& under) {
    // Ordinary source-over blending for an opaque background. For F0 at 0.18 over white, red is
    // 240 × 0.18 + 255 × 0.82, about 252.
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + under.redF() * (1 - a)), float(c.greenF() * a + under.greenF() * (1 - a)),
                            float(c.blueF() * a + under.blueF() * (1 - a)));
}

// Allows 2 steps of 255 per channel, because blending into a premultiplied image rounds
// differently from the arithmetic in over. Alpha is not compared.
void expectNear(const QColor& got, const QColor& want, const std::string& what) {
    EXPECT_NEAR(got.red(), want.red(), 2) << what;
    EXPECT_NEAR(got.green(), want.green(), 2) << what;
    EXPECT_NEAR(got.blue(), want.blue(), 2) << what;
}

// Runs the same fill and edge calls under changing environments, so that the pixels show what
// usesGlass decides: a translucent fill with a hairline, or an opaque one without.
TEST(Surfaces, GlassRuleRadiiAndFills) {
    ThemeEnvironment env;
    envFor(env, "lime", false);
    EXPECT_TRUE(env.usesGlass());
    EXPECT_EQ(surfaceCornerRadius(env, 8), 12); // lifted shadow: +4
    // The extra 4 is added only to a rounded surface; a radius of 0 stays square even under a
    // lifted shadow.
    EXPECT_EQ(surfaceCornerRadius(env, 0), 0);
    envFor(env, "pixel", false);
    // Square themes drop whatever radius was asked for.
    EXPECT_EQ(surfaceCornerRadius(env, 8), 0);
    envFor(env, "indigo", false);
    EXPECT_EQ(surfaceCornerRadius(env, 8), 8);

    // Glass on, light: the rail is the canvas at 0.18 with a trailing hairline.
    envFor(env, "indigo", false, true);
    QImage img = painted([&](QPainter& p, const QRectF& r) {
        paintSurfaceFill(p, r, env, TovakSurfaceRole::rail, 0);
        paintSurfaceEdge(p, r, env, TovakSurfaceRole::rail, 0);
    });
    expectNear(img.pixelColor(50, 40), over(rgb(0xF0EFEC, 0.18), Qt::white), "glass rail fill");
    // Column 109 is the last one inside the rectangle, so a difference from the middle can come
    // only from the edge call.
    EXPECT_NE(img.pixelColor(109, 40), img.pixelColor(50, 40)) << "the rail's trailing hairline";
    // Glass off: opaque, no line.
    env.setGlass(false);
    img = painted([&](QPainter& p, const QRectF& r) {
        paintSurfaceFill(p, r, env, TovakSurfaceRole::rail, 0);
        paintSurfaceEdge(p, r, env, TovakSurfaceRole::rail, 0);
    });
    EXPECT_EQ(img.pixelColor(50, 40), rgb(0xF0EFEC));
    // The last column must now equal the fill exactly, which shows that the edge call draws
    // nothing on an opaque rail.
    EXPECT_EQ(img.pixelColor(109, 40), rgb(0xF0EFEC));
    // Increased contrast also makes glass opaque; terrazzo never uses glass.
    env.setGlass(true);
    env.setIncreaseContrast(true);
    // The glass setting itself is still on. usesGlass combines it with contrast and theme, so
    // drawing code has to ask usesGlass and not the setting.
    EXPECT_FALSE(env.usesGlass());
    env.setIncreaseContrast(false);
    envFor(env, "terrazzo", true, true);
    EXPECT_FALSE(env.usesGlass());
    // A terrazzo popover keeps its theme-coloured border.
    img = painted([&](QPainter& p, const QRectF& r) {
        paintSurfaceFill(p, r, env, TovakSurfaceRole::popover, 8);
        paintSurfaceEdge(p, r, env, TovakSurfaceRole::popover, 8);
    });
    expectNear(img.pixelColor(60, 40), rgb(0x2A2C2F), "terrazzo popover header fill");
    // Row 10 is the top row of the popover, where the border, white at 0.12, lies over the
    // popover's own fill.
    expectNear(img.pixelColor(60, 10), over(rgb(0xFFFFFF, 0.12), rgb(0x2A2C2F)), "terrazzo popover border");
}

TEST(Cards, BorderShadowAndFocusMarks) {
    ThemeEnvironment env;
    envFor(env, "pixel", false);
    // Hard shadow: a solid copy 3 right and 3 down in the border colour (no shadow colour in light).
    QImage img = painted([&](QPainter& p, const QRectF& r) { paintCardBack(p, r, env); });
    // The card ends before column 110, so a shadow moved by 3 shows in columns 110 to 112; 111 is
    // the middle one. Row 71 below the card is chosen the same way.
    EXPECT_EQ(img.pixelColor(111, 40), rgb(0x242A35));
    EXPECT_EQ(img.pixelColor(60, 71), rgb(0x242A35));
    EXPECT_EQ(img.pixelColor(60, 40), rgb(0xFFFFFF));
    // Focus line along the top in the accent at the theme's opacity, only when focused.
    envFor(env, "indigo", false);
    // Sets the focus flag and both amounts together, so only the finished states are painted. It
    // reads the environment by reference and paints with whatever theme was set last.
    auto front = [&](bool focused) {
        return painted([&](QPainter& p, const QRectF& r) {
            paintCardBack(p, r, env);
            paintCardFront(p, r, env, focused, focused ? 1 : 0, focused ? 1 : 0);
        });
    };
    expectNear(front(true).pixelColor(60, 11), over(rgb(0xE9AA47, 0.75), rgb(0xFFFEFA)), "focus line");
    expectNear(front(false).pixelColor(60, 11), rgb(0xFFFEFA), "no line (the sheen is white over the card)");
    // A ring theme with a signal colour marks focus with the ring outside the card, not a line.
    envFor(env, "lime", true);
    // Only the front is painted, on black, so the pixels outside the card can come from nothing
    // but the ring.
    const QImage ring = painted([&](QPainter& p, const QRectF& r) { paintCardFront(p, r, env, true, 1, 1); }, Qt::black);
    // Row 7 is 3 pixels above the card's top edge at 10, so the ring needs free space around the
    // card.
    expectNear(ring.pixelColor(60, 7), rgb(0xD8FC68), "focus ring");
    const QImage noRing = painted([&](QPainter& p, const QRectF& r) { paintCardFront(p, r, env, false, 0, 0); }, Qt::black);
    EXPECT_EQ(noRing.pixelColor(60, 7), QColor(Qt::black));
}

TEST(WindowChrome, OpaqueUnlessGlassIsReallyInUse) {
    ThemeEnvironment env;
    const QColor canvas = rgb(0xF0EFEC);
    envFor(env, "indigo", false);
    // Clear chrome needs two things at once: a true second argument and an environment that uses
    // glass. The checks below take away one at a time and expect an opaque window.
    EXPECT_FALSE(windowChrome(env, true, canvas).opaque);
    // A clear window gets a fully transparent background; the canvas passed in is used only in the
    // opaque case.
    EXPECT_EQ(windowChrome(env, true, canvas).background.alpha(), 0);
    EXPECT_TRUE(windowChrome(env, false, canvas).opaque);
    EXPECT_EQ(windowChrome(env, false, canvas).background, canvas);
    env.setReduceTransparency(true);
    EXPECT_TRUE(windowChrome(env, true, canvas).opaque);
    // Cleared again so that the next check shows increased contrast doing it alone.
    env.setReduceTransparency(false);
    env.setIncreaseContrast(true);
    EXPECT_TRUE(windowChrome(env, true, canvas).opaque);
    env.setIncreaseContrast(false);
    envFor(env, "terrazzo", false);
    EXPECT_TRUE(windowChrome(env, true, canvas).opaque);
    EXPECT_EQ(windowChrome(env, true, canvas).background, canvas);
}

// Painting on black makes every bit of glow visible: a pixel that is still black proves that
// nothing was drawn there.
TEST(FloorTexture, GlowOnlyForLimeLight) {
    ThemeEnvironment env;
    // Samples near the top of the rectangle, halfway across, after switching the shared
    // environment to the given theme and appearance.
    auto centre = [&](const char* id, bool dark) {
        envFor(env, id, dark);
        return painted([&](QPainter& p, const QRectF& r) { ThemePainter::paintFloorTexture(p, r, env); }, Qt::black)
            .pixelColor(60, 12);
    };
    EXPECT_GT(centre("lime", false).red(), 100);
    EXPECT_EQ(centre("lime", true), QColor(Qt::black));
    EXPECT_EQ(centre("indigo", false), QColor(Qt::black));
}

TEST(SegmentParts, ThumbTrackAndTabBackgroundsByTabsStyle) {
    ThemeEnvironment env;
    envFor(env, "zinc", false);
    EXPECT_EQ(ThemePainter::segmentTrackInset(env), 0);
    const QImage hoverOnly = painted([&](QPainter& p, const QRectF& r) { ThemePainter::paintTabBackground(p, r, env, false, true); });
    EXPECT_EQ(hoverOnly.pixelColor(60, 40), QColor(Qt::white)) << "underline tabs show nothing on hover";
    const QImage underline = painted([&](QPainter& p, const QRectF& r) { ThemePainter::paintTabBackground(p, r, env, true, false); });
    // Row 69 is the last row of the tab. Together with the white pixel at row 60 it shows that a
    // selected underline tab is a line at the bottom and not a fill.
    EXPECT_EQ(underline.pixelColor(60, 69), rgb(0xB8326A));
    EXPECT_EQ(underline.pixelColor(60, 60), QColor(Qt::white));
    envFor(env, "pixel", false);
    EXPECT_EQ(ThemePainter::segmentTrackInset(env), 2);
    const QImage thumb = painted([&](QPainter& p, const QRectF& r) { ThemePainter::paintSegmentThumb(p, r, env); });
    // The 2 point border covers columns 10 and 11, so 11 still has the border colour and 13 is
    // already the fill.
    EXPECT_EQ(thumb.pixelColor(11, 40), rgb(0x242A35)) << "square thumb with a 2 pt border";
    EXPECT_EQ(thumb.pixelColor(13, 40), rgb(0xFFFFFF));
    envFor(env, "indigo", false);
    const QImage idle = painted([&](QPainter& p, const QRectF& r) { ThemePainter::paintTabBackground(p, r, env, false, false); });
    EXPECT_EQ(idle.pixelColor(60, 40), QColor(Qt::white));
    const QImage selected = painted([&](QPainter& p, const QRectF& r) { ThemePainter::paintTabBackground(p, r, env, true, false); });
    // The accent is laid on at 0.16, so the result depends on what lies beneath; the expected
    // colour is blended with the white the image was filled with.
    expectNear(selected.pixelColor(60, 40), over(rgb(0xE9AA47, 0.16), Qt::white), "selected capsule tab");
}

TEST(SelectedRow, TintBarAndSolidWithTheirPadding) {
    ThemeEnvironment env;
    // Sets the theme anew on each call, so the order of the checks does not matter. The default
    // black background shows up a light tint, and the zinc check passes white because its tint is
    // black.
    auto row = [&](const char* id, bool dark, bool focused, bool inset, QColor under = Qt::black) {
        envFor(env, id, dark);
        return painted([&](QPainter& p, const QRectF& r) {
            ThemePainter::paintSelectedRowBackground(p, r, env, true, focused, inset);
        }, under);
    };
    // Terrazzo dark: focused rows take the accent, unfocused the selected fill.
    expectNear(row("terrazzo", true, true, false).pixelColor(60, 40), rgb(0xDDDCD8), "solid focused");
    // Losing focus changes the kind of colour, not just its strength: the opaque accent gives way
    // to a translucent white.
    expectNear(row("terrazzo", true, false, false).pixelColor(60, 40), over(rgb(0xFFFFFF, 0.11), Qt::black), "solid unfocused");
    // The light appearance keeps a tint even when focused; the solid accent is for dark only.
    expectNear(row("terrazzo", false, true, false).pixelColor(60, 40), rgb(0xEEEFF1), "terrazzo light tint");
    // Indigo inset rows are padded by 6 and 1; zinc's bar never is, and has the accent bar.
    EXPECT_EQ(row("indigo", false, false, true).pixelColor(13, 40), QColor(Qt::black));
    // Inset is asked for here and must be ignored, because the bar has to touch the row's edge.
    const QImage bar = row("zinc", false, false, true, Qt::white);
    EXPECT_EQ(bar.pixelColor(10, 40), rgb(0xB8326A));
    // Padding by 6 would start the row at column 16 and leave column 13 white. The tint found
    // there proves that none was applied.
    expectNear(bar.pixelColor(13, 40), over(rgb(0x000000, 0.07), Qt::white), "bar fill, not padded");
    envFor(env, "indigo", false);
    // Not selected, though focused and inset: selection decides alone whether anything is painted.
    const QImage none = painted([&](QPainter& p, const QRectF& r) {
        ThemePainter::paintSelectedRowBackground(p, r, env, false, true, true);
    }, Qt::black);
    EXPECT_EQ(none.pixelColor(60, 40), QColor(Qt::black));
}

TEST(ThemedCapsule, SquareThemesAlwaysStroke) {
    ThemeEnvironment env;
    envFor(env, "pixel", false);
    const QImage px = painted([&](QPainter& p, const QRectF& r) {
        ThemePainter::paintThemedCapsule(p, r, env, rgb(0xDDEBFF), false);
    });
    // The last argument asks for no border, yet the square theme draws one, and it reaches the
    // very corner pixel.
    EXPECT_EQ(px.pixelColor(10, 10), rgb(0x242A35)) << "square corner with a border";
    envFor(env, "indigo", false);
    const QImage cap = painted([&](QPainter& p, const QRectF& r) {
        ThemePainter::paintThemedCapsule(p, r, env, rgb(0xDDEBFF), false);
    });
    // At 60 high the capsule's ends have a radius of 30 around (40, 40). The point (11, 11) is
    // about 41 away from that centre, so it lies inside the rectangle but outside the shape.
    EXPECT_EQ(cap.pixelColor(11, 11), QColor(Qt::white)) << "capsule corner stays clear";
    EXPECT_EQ(cap.pixelColor(60, 10), rgb(0xDDEBFF)) << "no border";
}

// One in-memory object stands in for both settings interfaces. Each setter stores its value and
// counts a write, so a test can tell a skipped write from one that repeats the same value;
// assigning a field directly is not counted.
struct FakeSettings : ThemeSettings, MarkdownReadingSettings {
    TovakAppearance appearance_ = TovakAppearance::system;
    TovakTheme theme_;
    bool companion_ = true, glass_ = true;
    std::string family_;
    // The size 19 is deliberately not one of the menu's sizes, while the width 720 is, so one
    // default checks nothing and the other checks an item.
    double size_ = 19, width_ = 720;
    int writes = 0;
    TovakAppearance appearance() const override { return appearance_; }
    void setAppearance(TovakAppearance v) override { appearance_ = v, ++writes; }
    TovakTheme theme() const override { return theme_; }
    void setTheme(const TovakTheme& v) override { theme_ = v, ++writes; }
    bool companionMotion() const override { return companion_; }
    void setCompanionMotion(bool v) override { companion_ = v, ++writes; }
    bool glassSurfaces() const override { return glass_; }
    void setGlassSurfaces(bool v) override { glass_ = v, ++writes; }
    std::string markdownFontFamily() const override { return family_; }
    void setMarkdownFontFamily(const std::string& v) override { family_ = v, ++writes; }
    double markdownFontSize() const override { return size_; }
    void setMarkdownFontSize(double v) override { size_ = v, ++writes; }
    double markdownReadingWidth() const override { return width_; }
    void setMarkdownReadingWidth(double v) override { width_ = v, ++writes; }
};

// Finds the first action with exactly this text, in the menu itself and not in its submenus. A
// null result means the item is absent, which some tests expect; others assert on it before using
// the action.
QAction* byText(QMenu& m, const QString& text) {
    for (QAction* a : m.actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST(ThemeMenus, ItemsChecksTooltipsAndSections) {
    FakeSettings s;
    QMenu menu;
    ThemeMenuItems::populate(&menu, s, false);
    QStringList themes;
    for (QAction* a : menu.actions())
        if (a->objectName().startsWith(QStringLiteral("theme-"))) themes << a->text();
    // The order matters as well as the names, since the next check pairs the second entry with the
    // built-in definition at index 1.
    EXPECT_EQ(themes, (QStringList{"琥珀", "锌莓", "像素", "石墨", "青柠"}));
    EXPECT_EQ(byText(menu, "锌莓")->toolTip().toStdString(), ThemeDefinition::builtIn()[1].detail);
    EXPECT_TRUE(byText(menu, "琥珀")->isChecked());
    EXPECT_TRUE(byText(menu, "跟随系统")->isChecked());
    ASSERT_TRUE(byText(menu, "陪伴动画"));
    ASSERT_TRUE(byText(menu, "玻璃材质"));
    // Choosing the checked item writes nothing; another writes the value.
    byText(menu, "琥珀")->trigger();
    byText(menu, "跟随系统")->trigger();
    // Neither trigger reached a setter. Without that rule, picking the current item would store
    // the same value again.
    EXPECT_EQ(s.writes, 0);
    byText(menu, "石墨")->trigger();
    EXPECT_EQ(s.theme_.rawValue(), "terrazzo");
    byText(menu, "深色")->trigger();
    EXPECT_EQ(s.appearance_, TovakAppearance::dark);
    // Terrazzo: no companion, no glass switch, the fixed material label by appearance.
    ThemeMenuItems::populate(&menu, s, false);
    // The same menu was filled a second time, so a missing item also proves that populate clears
    // the old entries instead of adding to them.
    EXPECT_FALSE(byText(menu, "陪伴动画"));
    EXPECT_FALSE(byText(menu, "玻璃材质"));
    ASSERT_TRUE(byText(menu, "柔光石墨"));
    EXPECT_FALSE(byText(menu, "柔光石墨")->isEnabled());
    ThemeMenuItems::populate(&menu, s, true);
    EXPECT_TRUE(byText(menu, "哑光石墨"));
    // Back to another theme: the stored glass setting returns with its switch.
    s.glass_ = false;
    // Theme and glass are assigned directly, as if changed elsewhere; the menu shows them only
    // after the populate call that follows.
    s.theme_ = TovakTheme::unchecked("lime");
    ThemeMenuItems::populate(&menu, s, false);
    ASSERT_TRUE(byText(menu, "玻璃材质"));
    EXPECT_FALSE(byText(menu, "玻璃材质")->isChecked());
    byText(menu, "玻璃材质")->trigger();
    // Triggering the unchecked switch turns the stored value on, so the switch writes its new
    // state rather than the one it was built with.
    EXPECT_TRUE(s.glass_);
}

TEST(MarkdownReadingMenu, UnlistedValuesCheckNothing) {
    FakeSettings s;
    QMenu parent;
    QMenu* menu = MarkdownReadingMenu::add(&parent, s);
    EXPECT_EQ(menu->title(), QStringLiteral("Markdown 正文"));
    EXPECT_EQ(menu->menuAction()->toolTip(), QStringLiteral("只影响 Markdown 阅读视图；编辑（源码）和代码块仍用编辑器的代码字体。"));
    EXPECT_TRUE(byText(*menu, "系统字体")->isChecked()); // the empty family
    // The stored 19 matches none of the sizes, and the menu must not check the nearest one, which
    // would show a value that is not in use.
    for (const char* size : {"15 pt", "16 pt", "17 pt", "18 pt", "20 pt"}) EXPECT_FALSE(byText(*menu, size)->isChecked()) << size;
    EXPECT_TRUE(byText(*menu, "标准（720）")->isChecked());
    byText(*menu, "标准（720）")->trigger();
    EXPECT_EQ(s.writes, 0);
    byText(*menu, "不限")->trigger();
    // Unlimited width is stored as 0, so readers of the setting must not take it for a real width.
    EXPECT_EQ(s.width_, 0);
    byText(*menu, "16 pt")->trigger();
    EXPECT_EQ(s.size_, 16);
}

TEST(ThemeFonts, PixelFontRuleAndFallback) {
    const ThemeStyle& pixel = TovakTheme::unchecked("pixel").resolvedDefinition().style;
    const ThemeStyle& indigo = TovakTheme::unchecked("indigo").resolvedDefinition().style;
    const QFont system = ThemeFonts::systemFont(20, QFont::DemiBold);
    EXPECT_EQ(ThemeFonts::themedFont(indigo, system, 20), system);
    // Sizes are given in design points and become font points at three quarters: 20 × 0.75 = 15.
    EXPECT_DOUBLE_EQ(system.pointSizeF(), 15.0);
    // Placed after the system font checks so that these run on every machine; only the rest needs
    // the installed font.
    if (!ThemeFonts::pixelFontAvailable()) GTEST_SKIP() << "Unifont is not installed";
    EXPECT_EQ(ThemeFonts::themedFont(pixel, system, 18.5).family(), QStringLiteral("Unifont"));
    EXPECT_DOUBLE_EQ(ThemeFonts::themedFont(pixel, system, 18.5).pointSizeF(), 9.0);  // 12 design points
    // The pixel font does not scale freely but jumps between fixed sizes. 18.5 still falls to 12,
    // or 9 font points, while 19 already goes up to 24, or 18 font points.
    EXPECT_DOUBLE_EQ(ThemeFonts::themedFont(pixel, system, 19).pointSizeF(), 18.0);   // 24
    EXPECT_DOUBLE_EQ(ThemeFonts::themedFont(pixel, system, 24).pointSizeF(), 18.0);
    // An unknown identifier behaves like the first theme.
    EXPECT_EQ(ThemeFonts::themedFont(TovakTheme::unchecked("x").resolvedDefinition().style, system, 20), system);
}

TEST(SignatureViews, LineCountTexts) {
    // With nothing added or removed the text is a single +0 rather than empty; a zero next to a
    // non-zero count is left out, as the next line shows.
    EXPECT_EQ(LineCountText({0, 0}).texts(), QStringList{"+0"});
    // The sign is the typographic minus, not the ASCII hyphen, hence the conversion from UTF-8.
    EXPECT_EQ(LineCountText({0, 3}).texts(), QStringList{QString::fromUtf8("−3")});
    EXPECT_EQ(LineCountText({5, 2}).texts(), (QStringList{"+5", QString::fromUtf8("−2")}));
    // The spoken text gives both counts, even a zero that the visible text omits.
    EXPECT_EQ(LineCountText({5, 2}).accessibleName(), QStringLiteral("增加 5 行，删除 2 行"));
    EXPECT_EQ(LineCountText({0, 0}).accessibleName(), QStringLiteral("增加 0 行，删除 0 行"));
}

TEST(SignatureViews, SweepLineTimingAndReduceMotion) {
    ThemeEnvironment env;
    QWidget root;
    ThemeScope::bind(&root, env);
    test::ManualClock clock;
    auto* line = new CommitSweepLine(&root, &clock);
    line->setTrigger(QStringLiteral("a1"));
    EXPECT_TRUE(line->lineVisible());
    clock.advance(489ms);
    EXPECT_TRUE(line->lineVisible());
    line->setTrigger(QStringLiteral("b2")); // restarts: the first hide never comes
    // 978 ms after the first trigger but only 489 after the second. The first hide was due at 490,
    // so a line that is still visible proves it was cancelled.
    clock.advance(489ms);
    EXPECT_TRUE(line->lineVisible());
    clock.advance(1ms);
    EXPECT_FALSE(line->lineVisible());
    // Clears the trigger so that the next one arrives as a fresh value, now under reduced motion.
    line->setTrigger(std::nullopt);
    env.setReduceMotion(true);
    line->setTrigger(QStringLiteral("c3"));
    EXPECT_FALSE(line->lineVisible());
    // Nothing may be scheduled for a line that was not shown, and the earlier hides must be gone
    // too.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// The root is never shown, and one environment serves all the controls, so each theme change in
// the middle reaches every control made so far. The order of the blocks therefore matters: the
// form field starts under indigo because the tab check left it there.
TEST(SmallControls, TabsLinksChevronFieldsAndWaitingMarks) {
    TovakStyle::install();
    ThemeEnvironment env;
    envFor(env, "terrazzo", false);
    QWidget root;
    ThemeScope::bind(&root, env);
    auto* group = new PaneTabGroup(&root);
    group->addTab(QStringLiteral("差异"));
    group->addTab(QStringLiteral("编辑"));
    group->setCurrent(1);
    EXPECT_TRUE(group->onTrack());
    EXPECT_TRUE(group->tabs()[1]->selected());
    int clicked = -1;
    QObject::connect(group, &PaneTabGroup::tabClicked, [&](int i) { clicked = i; });
    group->tabs()[0]->click();
    EXPECT_EQ(clicked, 0);
    env.setTheme(TovakTheme::unchecked("indigo"));
    // Whether the tabs sit on a track follows the theme while the group lives; it is not fixed
    // when the group is built.
    EXPECT_FALSE(group->onTrack());

    auto* link = new ThemedLinkButton(QStringLiteral("打开"), &root);
    link->setEnabled(false);
    EXPECT_NE(link->cursor().shape(), Qt::PointingHandCursor);
    link->setEnabled(true);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    auto* chevron = new DisclosureChevron(12, &root);
    chevron->setExpanded(true);
    EXPECT_EQ(chevron->rotation(), 90); // not shown: no animation
    chevron->setExpanded(false);
    EXPECT_EQ(chevron->rotation(), 0);

    // The form field takes the themed look only under square themes, and keeps its text.
    auto* form = new FormTextField(QStringLiteral("令牌"), QStringLiteral("粘贴"), true, &root);
    form->setText(QStringLiteral("secret"));
    EXPECT_EQ(form->field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(isThemedTextField(form->field()));
    env.setTheme(TovakTheme::unchecked("pixel"));
    // The same field takes on the look when the theme changes. It must not be rebuilt, or the text
    // typed so far, checked next, would be lost.
    EXPECT_TRUE(isThemedTextField(form->field()));
    EXPECT_EQ(form->text(), QStringLiteral("secret"));
    EXPECT_EQ(form->field()->placeholderText(), QStringLiteral("粘贴"));

    // Waiting marks: the hourglass sizes and the announcement.
    auto* bare = new WaitingIndicator({}, &root);
    // Without a text of its own the indicator still announces something, so a screen reader is not
    // met with a nameless mark.
    EXPECT_EQ(bare->accessibleName(), QStringLiteral("正在处理"));
    env.setReduceMotion(true);
    EXPECT_TRUE(bare->still());
    setControlSize(bare, ControlSize::mini);
    EXPECT_EQ(hourglassSize(bare), 10);
    setControlSize(bare, ControlSize::regular);
    EXPECT_EQ(hourglassSize(bare), 16);
    auto* label = new WaitingLabel(QStringLiteral("载入"), &root);
    const int plain = label->sizeHint().width();
    label->setWaiting(true);
    // Full at once, with no fade, as reduced motion is on and the label is not shown.
    EXPECT_EQ(label->markOpacity(), 1);
    EXPECT_EQ(label->sizeHint().width(), plain + 17); // 12 mark + 5 spacing
}

TEST(ThemeIcons, TheSetRendersInTheGivenColour) {
    const QStringList names = ThemeIcons::names();
    for (const char* n : {"checkmark", "hourglass", "chevron.right", "sidebar.left", "gearshape", "folder",
                          "checkmark.circle", "magnifyingglass"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    EXPECT_FALSE(ThemeIcons::has(QStringLiteral("no.such.symbol")));
    // An unknown name gives a null pixmap instead of a placeholder, so callers can test for it.
    EXPECT_TRUE(ThemeIcons::pixmap(QStringLiteral("no.such.symbol"), Qt::red, 16).isNull());
    const QImage img = ThemeIcons::pixmap(QStringLiteral("plus"), rgb(0xB8326A), 16, 2).toImage();
    bool inked = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only fully opaque pixels are compared. Those at smoothed edges are partly
            // transparent, and their colour suffers from rounding in premultiplied form.
            if (c.alpha() == 255) {
                inked = true;
                EXPECT_EQ(c.rgb(), rgb(0xB8326A).rgb());
            }
        }
    // Guards the loop above: an empty image would pass every colour check simply because none was
    // made.
    EXPECT_TRUE(inked);
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

// Drives the flag on a card that is never shown, so each value must jump straight to its end; a
// sweep started here would leave the numbers somewhere in between.
TEST(CardFrame, FocusShowsAtOnceWhileHiddenAndTheRingFollowsTheFlag) {
    ThemeEnvironment env;
    envFor(env, "zinc", false);
    QWidget root;
    ThemeScope::bind(&root, env);
    auto* card = new CardFrame(&root);
    card->setFocused(true);
    EXPECT_EQ(card->lineProgress(), 1); // not shown: no sweep, full width
    EXPECT_EQ(card->lineOpacity(), 1);
    EXPECT_EQ(card->ringProgress(), 1);
    card->setFocused(false);
    EXPECT_EQ(card->lineOpacity(), 0);
    // The ring goes back to 0 with the flag, just as the line's opacity does.
    EXPECT_EQ(card->ringProgress(), 0);
    // The card's rectangle leaves room outside it for ring and shadow.
    card->resize(200, 100);
    EXPECT_LT(card->cardRect().width(), 200);
    // The margin on the left must exceed 2.5, because a widget cannot paint outside its own bounds
    // and the ring lies outside the card.
    EXPECT_GT(card->cardRect().left(), 2.5);
}

} // namespace
} // namespace tovak
