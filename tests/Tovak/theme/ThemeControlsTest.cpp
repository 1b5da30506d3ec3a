// The themed controls on the offscreen platform: button looks and their state rules, what the
// style paints, the segmented picker by mouse and keys, the progress bar's fraction rule, the
// busy button's timing on the manual clock and the sheets' outside-click rule.
#include "Tovak/theme/views/BusyButton.h"
#include "Tovak/theme/views/ButtonFace.h"
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemeProgressBar.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedSegmented.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "tests/Tovak/support/ManualClock.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace tovak {
namespace {

using namespace std::chrono_literals;

// The theme value is a temporary that ends with this call, so the returned reference relies on the
// definition being stored somewhere that outlives it. Going through unchecked means an identifier
// that no theme has still yields a definition.
const ThemeDefinition& def(const char* id) { return TovakTheme::unchecked(id).resolvedDefinition(); }

QColor rgb(std::uint32_t hex, double alpha = 1) { return ThemeRGB(hex, alpha).color(); }

// A window bound to its own environment under the app style.
struct Scene {
    // Declared before the window because members are destroyed in reverse order: the window and
    // the widgets parented to it go first, while the environment they are bound to still exists.
    ThemeEnvironment env;
    QWidget window;
    // Style, theme and appearance are in place before the window is bound, so widgets a test adds
    // as children meet the final environment from the start. Nothing here undoes the two static
    // calls, so the style and the instant motion outlast the scene.
    explicit Scene(const char* theme, bool dark = false) {
        TovakStyle::install();
        // The tests grab or read a control right after changing it and expect the end state's
        // exact colour, which a running transition would spoil.
        ControlMotion::setInstant(true);
        env.setTheme(TovakTheme::unchecked(theme));
        env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
        ThemeScope::bind(&window, env);
        window.resize(400, 300);
    }
};

TEST(ButtonLooks, ChosenByShapeThenIdentifierThenGlass) {
    EXPECT_EQ(defaultButtonLook(TovakTheme::unchecked("indigo")), ButtonLook::system);
    EXPECT_EQ(defaultButtonLook(TovakTheme::unchecked("zinc")), ButtonLook::system);
    EXPECT_EQ(defaultButtonLook(TovakTheme::unchecked("pixel")), ButtonLook::pixelKey);
    EXPECT_EQ(defaultButtonLook(TovakTheme::unchecked("terrazzo")), ButtonLook::terrazzo);
    EXPECT_EQ(defaultButtonLook(TovakTheme::unchecked("lime")), ButtonLook::glassPill);
    EXPECT_EQ(defaultButtonLook(TovakTheme::unchecked("amber")), ButtonLook::system);
    EXPECT_EQ(prominentButtonLook(TovakTheme::unchecked("terrazzo")), ButtonLook::terrazzoProminent);
    // Differs from the line above only in its capital letter: identifiers are compared with case,
    // so this one misses the terrazzo look and falls through to the general prominent one.
    EXPECT_EQ(prominentButtonLook(TovakTheme::unchecked("Terrazzo")), ButtonLook::prominent);
    EXPECT_EQ(textFieldLook(TovakTheme::unchecked("pixel")), TextFieldLook::square);
    EXPECT_EQ(textFieldLook(TovakTheme::unchecked("terrazzo")), TextFieldLook::terrazzo);
    EXPECT_EQ(textFieldLook(TovakTheme::unchecked("lime")), TextFieldLook::glass);
    EXPECT_EQ(textFieldLook(TovakTheme::unchecked("zinc")), TextFieldLook::system);
}

// Feeds hand-made states to buttonFace without a widget, so each rule is checked as plain numbers.
// The look stays prominent throughout, and the theme's definition decides which kind of key comes
// out.
TEST(ProminentButton, StatesOfTheFourKeys) {
    ButtonState rest, pressed, hovered, disabled, reduced;
    pressed.pressed = 1;
    hovered.hovered = 1;
    disabled.enabled = false;
    // Disabled and pressed at once on purpose: the checks at the end expect no offset, which shows
    // that the disabled rule wins over a press still in progress.
    disabled.pressed = 1;
    reduced.pressed = 1;
    // A full press under reduced motion. The checks below expect movement and scaling to be
    // dropped while a change of opacity stays.
    reduced.reduceMotion = true;
    const auto face = [](const char* id, const ButtonState& s, bool dark = false) {
        return buttonFace(ButtonLook::prominent, def(id), dark, s);
    };
    // Clay: a base 3 deep that the face sinks onto, fill kept at full opacity.
    EXPECT_EQ(face("indigo", rest).bottomPadding, 3);
    EXPECT_EQ(face("indigo", rest).baseOffset, QPointF(0, 3));
    EXPECT_EQ(face("indigo", pressed).offset, QPointF(0, 2));
    // The two offsets still add up to the resting depth: the face goes down 2 and the base keeps 1
    // beyond it, 2 + 1 = 3. The base therefore stays put while the face sinks; changing one number
    // without the other would make it slide.
    EXPECT_EQ(face("indigo", pressed).baseOffset, QPointF(0, 1));
    EXPECT_EQ(face("indigo", pressed).fill, rgb(0xE9AA47));
    EXPECT_EQ(face("indigo", pressed).scale, 1);
    ButtonState compact;
    compact.compact = true;
    EXPECT_EQ(face("indigo", compact).bottomPadding, 2);
    EXPECT_EQ(face("indigo", reduced).offset, QPointF(0, 0));
    // With the face held at 0 the base must keep its full 3, the same sum as in the other states.
    EXPECT_EQ(face("indigo", reduced).baseOffset, QPointF(0, 3));
    // Sharp: shrinks and dims.
    EXPECT_EQ(face("zinc", rest).radius, 4);
    EXPECT_EQ(face("zinc", pressed).scale, 0.98);
    // QColor keeps alpha as an integer channel, so 0.85 does not come back exactly and opacity is
    // compared within a tolerance.
    EXPECT_NEAR(face("zinc", pressed).fill.alphaF(), 0.85, 0.01);
    EXPECT_EQ(face("zinc", reduced).scale, 1);
    // Dimming is not movement, so it survives reduced motion and remains the sign that the key is
    // down.
    EXPECT_NEAR(face("zinc", reduced).fill.alphaF(), 0.85, 0.01);
    // Hard shadow: the face moves onto the shadow, which goes; the square border stays.
    EXPECT_EQ(face("pixel", rest).baseOffset, QPointF(2, 2));
    EXPECT_EQ(face("pixel", rest, true).base, rgb(0x000000));
    EXPECT_EQ(face("pixel", rest).base, rgb(0x242A35)); // no shadow colour in the light set: border
    EXPECT_EQ(face("pixel", pressed).offset, QPointF(2, 2));
    // An alpha of 0 is how a face says that it has no base; the field itself is still there.
    EXPECT_EQ(face("pixel", pressed).base.alpha(), 0);
    // The shadow may go only when the face moves over it. Under reduced motion the face stays, so
    // the base keeps its resting colour.
    EXPECT_EQ(face("pixel", reduced).base, rgb(0x242A35));
    EXPECT_EQ(face("pixel", disabled).rim, ButtonFace::Rim::squareBorder);
    EXPECT_EQ(face("pixel", disabled).base.alpha(), 0);
    // Pill: drop shadow and lit rim, tighter when pressed, brighter when hovered.
    EXPECT_TRUE(face("lime", rest).capsule);
    EXPECT_NEAR(face("lime", rest).shadow.alphaF(), 0.20, 0.01);
    EXPECT_NEAR(face("lime", hovered).shadow.alphaF(), 0.26, 0.01);
    // Press and hover pull the same shadow in opposite directions from its resting 0.20: down to
    // 0.12 when pressed, up to 0.26 when hovered.
    EXPECT_NEAR(face("lime", pressed).shadow.alphaF(), 0.12, 0.01);
    EXPECT_NEAR(face("lime", hovered).rimColor.alphaF(), 0.28, 0.01);
    EXPECT_EQ(face("lime", pressed).scale, 0.98);
    // Disabled: selected fill, tertiary text, no base, no pill shadow or rim.
    for (const char* id : {"indigo", "zinc", "pixel", "lime"}) {
        const ButtonFace f = face(id, disabled);
        // Names the theme in the message of a check that fails below, since the four passes share
        // the same lines.
        SCOPED_TRACE(id);
        // The light set is the right one to compare with because the face helper defaults to the
        // light appearance.
        EXPECT_EQ(f.fill, def(id).light.selectedFill.color());
        EXPECT_EQ(f.text, def(id).light.tertiaryText.color());
        EXPECT_EQ(f.bottomPadding, 0);
        EXPECT_EQ(f.shadow.alpha(), 0);
        EXPECT_EQ(f.offset, QPointF(0, 0));
    }
    EXPECT_EQ(face("lime", disabled).rim, ButtonFace::Rim::none);
    // Unknown identifiers draw the first definition.
    EXPECT_EQ(buttonFace(ButtonLook::prominent, TovakTheme::unchecked("amber").resolvedDefinition(), false, rest).bottomPadding, 3);
}

TEST(DefaultButtons, TerrazzoGlassAndPixelKeyStates) {
    ButtonState rest, pressed, hovered, disabled, destructive;
    pressed.pressed = 1;
    hovered.hovered = 1;
    disabled.enabled = false;
    destructive.destructive = true;
    const auto& tz = def("terrazzo");
    EXPECT_EQ(buttonFace(ButtonLook::terrazzo, tz, false, rest).fill, rgb(0xFFFFFF));
    EXPECT_EQ(buttonFace(ButtonLook::terrazzo, tz, false, destructive).text, rgb(0xC0392F));
    // The destructive state reddens the text of the plain terrazzo button only; on the prominent
    // one the text stays light, as it has to be readable on the dark 3A3E45 fill checked below.
    EXPECT_EQ(buttonFace(ButtonLook::terrazzoProminent, tz, false, destructive).text, rgb(0xF4F5F6));
    EXPECT_EQ(buttonFace(ButtonLook::terrazzoProminent, tz, false, rest).fill, rgb(0x3A3E45));
    EXPECT_EQ(buttonFace(ButtonLook::terrazzoProminent, tz, true, rest).fill, rgb(0xE6E5E1));
    EXPECT_EQ(buttonFace(ButtonLook::terrazzo, tz, false, pressed).offset, QPointF(0, 1));
    // Tints are small, so the tolerance is half of that used for the other opacities; pressed 0.08
    // and hovered 0.035 must stay clearly apart.
    EXPECT_NEAR(buttonFace(ButtonLook::terrazzo, tz, false, pressed).tint.alphaF(), 0.08, 0.005);
    EXPECT_NEAR(buttonFace(ButtonLook::terrazzo, tz, false, hovered).tint.alphaF(), 0.035, 0.005);
    const ButtonFace tzOff = buttonFace(ButtonLook::terrazzo, tz, false, disabled);
    // A disabled terrazzo button swaps its white fill for an opaque grey and loses tint and
    // shadow, but keeps its border so that its shape can still be seen.
    EXPECT_EQ(tzOff.fill, rgb(0xEEEFF1));
    EXPECT_EQ(tzOff.tint.alpha(), 0);
    EXPECT_EQ(tzOff.shadow.alpha(), 0);
    EXPECT_EQ(tzOff.rim, ButtonFace::Rim::border);

    const auto& lime = def("lime");
    EXPECT_NEAR(buttonFace(ButtonLook::glassPill, lime, false, rest).fill.alphaF(), 0.55, 0.01);
    EXPECT_NEAR(buttonFace(ButtonLook::glassPill, lime, false, hovered).fill.alphaF(), 0.8, 0.01);
    // Hover strengthens the glass fill by appearance: in light it goes from 0.55 to 0.8, while the
    // dark value is only 0.12.
    EXPECT_NEAR(buttonFace(ButtonLook::glassPill, lime, true, hovered).fill.alphaF(), 0.12, 0.01);
    EXPECT_EQ(buttonFace(ButtonLook::glassPill, lime, false, destructive).text, rgb(0xB8483C));
    const ButtonFace limeOff = buttonFace(ButtonLook::glassPill, lime, false, disabled);
    EXPECT_EQ(limeOff.shadow.alpha(), 0);
    // Disabled glass keeps the resting fill opacity; the missing shadow is what changes here.
    EXPECT_NEAR(limeOff.fill.alphaF(), 0.55, 0.01);
    EXPECT_EQ(limeOff.scale, 1);

    const auto& px = def("pixel");
    const ButtonFace down = buttonFace(ButtonLook::pixelKey, px, false, pressed);
    EXPECT_EQ(down.fill, rgb(0xEEF2F7)); // the hover colour while pressed
    EXPECT_EQ(down.offset, QPointF(2, 2));
    // The face has moved by the whole (2, 2), so nothing of the offset is left for the base and
    // the two coincide.
    EXPECT_EQ(down.baseOffset, QPointF(0, 0));
    const ButtonFace pxOff = buttonFace(ButtonLook::pixelKey, px, false, disabled);
    EXPECT_EQ(pxOff.fill, rgb(0xFFFFFF));
    EXPECT_EQ(pxOff.base.alpha(), 0);
    // Unlike the base, the border of a disabled pixel key does not vanish; it fades to 0.4.
    EXPECT_NEAR(pxOff.rimColor.alphaF(), 0.4, 0.01);
    // Margins run left, top, right, bottom. The 2 points on the right and bottom match the (2, 2)
    // a pressed face moves, so it stays within the button's bounds.
    EXPECT_EQ(buttonFace(ButtonLook::pixelKey, px, false, rest).room, QMarginsF(0, 0, 2, 2));
}

// Follows one real button through the style: a state change must reach its ControlMotion, then the
// face, then the painted pixels, and a theme change must reach the size hint.
TEST(ThemedButtons, TheStylePaintsTheThemesFaceInEveryState) {
    Scene scene("pixel");
    auto* b = new QPushButton(QStringLiteral("确定"), &scene.window);
    b->move(20, 20);
    b->resize(b->sizeHint());
    scene.window.show();
    const QSize rest = b->sizeHint();
    EXPECT_GE(rest.height(), 26); // 24 minimum plus the 2 points of shadow room
    auto faceColour = [&] {
        const QImage img = b->grab().toImage();
        // The sample has to miss both border and label. The 2 points of shadow room lie below the
        // face, so the middle of the face is one pixel above that of the widget: at height 26 the
        // face is 24 high and its middle is 12, which is 26 / 2 - 1.
        return img.pixelColor(4, img.height() / 2 - 1);
    };
    EXPECT_EQ(faceColour(), rgb(0xFFFFFF));
    b->setDown(true);
    // setDown changes the button without any mouse event, so the motion object is synchronised
    // before its target and the paint are read.
    ControlMotion::of(b)->sync();
    EXPECT_TRUE(ControlMotion::of(b)->pressTarget());
    EXPECT_EQ(faceColour(), rgb(0xEEF2F7));
    b->setDown(false);
    b->setEnabled(false);
    // No sync this time: releasing and disabling the button must clear the press target by
    // themselves.
    EXPECT_FALSE(ControlMotion::of(b)->pressTarget());
    EXPECT_EQ(faceColour(), rgb(0xFFFFFF));
    // A theme change restyles at once, size included.
    scene.env.setTheme(TovakTheme::unchecked("lime"));
    b->setEnabled(true);
    // Only the size hint is compared. The button is in no layout, so its actual size stays what
    // the test gave it.
    EXPECT_NE(b->sizeHint(), rest);
    // Hover is driven by events built here, so the result does not depend on where a real pointer
    // happens to be.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(25, 25));
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(ControlMotion::of(b)->hoverTarget());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_FALSE(ControlMotion::of(b)->hoverTarget());
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

TEST(ThemedTextField, LooksPadTheFieldAndPaintTheirFill) {
    Scene scene("zinc");
    auto* field = new QLineEdit(&scene.window);
    setThemedTextField(field);
    scene.window.show();
    // Zinc uses the system look for text fields, so this height is the unpadded reference for the
    // lime check at the end.
    const int platform = field->sizeHint().height();
    scene.env.setTheme(TovakTheme::unchecked("pixel"));
    // A new theme changes the hint but not the size of a field outside any layout, so the field is
    // resized before its pixels are sampled.
    field->resize(field->sizeHint());
    const QImage img = field->grab().toImage();
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), rgb(0xFFFFFF)); // card fill
    // A border 1.5 wide covers column 0 completely, which is why its colour can be compared
    // exactly.
    EXPECT_EQ(img.pixelColor(0, img.height() / 2), rgb(0x242A35));               // 1.5 pt border
    scene.env.setTheme(TovakTheme::unchecked("lime"));
    EXPECT_NE(field->sizeHint().height(), platform);
}

TEST(ThemedSegmented, SelectsByMouseAndKeysAndSizesByTheme) {
    Scene scene("indigo");
    // Each segment pairs a value with its label. Selection is by value, not by position, although
    // the two agree here until the value 9 is set further down.
    auto* seg = new ThemedSegmented({{0, QStringLiteral("渲染")}, {1, QStringLiteral("源码")}, {2, QStringLiteral("差异")}}, 0,
                                    &scene.window);
    seg->move(10, 10);
    seg->resize(seg->sizeHint());
    scene.window.show();
    QSignalSpy chosen(seg, &ThemedSegmented::chosen);
    EXPECT_EQ(seg->sizeHint().height(), 28); // 24 plus the track's 2 on each edge
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(2).center().toPoint());
    EXPECT_EQ(seg->selection(), QVariant(2));
    ASSERT_EQ(chosen.count(), 1);
    // The same segment again writes the same value and nothing moves.
    const QRectF thumb = seg->thumbRect();
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(2).center().toPoint());
    // The signal reports the user's choice rather than a change, so choosing the selected segment
    // counts again.
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(seg->thumbRect(), thumb);
    seg->setFocus();
    QTest::keyClick(seg, Qt::Key_Left);
    EXPECT_EQ(seg->selection(), QVariant(1));
    QTest::keyClick(seg, Qt::Key_Home);
    EXPECT_EQ(seg->selection(), QVariant(0));
    QTest::keyClick(seg, Qt::Key_Left);
    // Left on the first segment stays there; the keys do not wrap round to the last one.
    EXPECT_EQ(seg->selection(), QVariant(0));
    QTest::keyClick(seg, Qt::Key_End);
    EXPECT_EQ(seg->selection(), QVariant(2));
    // A press that leaves the segment before release chooses nothing.
    const int before = chosen.count();
    QTest::mousePress(seg, Qt::LeftButton, {}, seg->segmentRect(0).center().toPoint());
    QTest::mouseRelease(seg, Qt::LeftButton, {}, seg->segmentRect(1).center().toPoint());
    EXPECT_EQ(chosen.count(), before);
    // Disabled: no reaction.
    seg->setEnabled(false);
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(0).center().toPoint());
    // Still the value End selected: neither the abandoned press nor the click while disabled has
    // touched it.
    EXPECT_EQ(seg->selection(), QVariant(2));
    seg->setEnabled(true);
    // Assistive tools see a button per segment, the selected one marked.
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(seg);
    // The interface belongs to Qt's accessibility cache and must not be deleted here. The asserts
    // stop the test before a missing interface or child is dereferenced.
    ASSERT_TRUE(ax);
    ASSERT_EQ(ax->childCount(), 3);
    EXPECT_EQ(ax->child(1)->text(QAccessible::Name), QStringLiteral("源码"));
    EXPECT_TRUE(ax->child(2)->state().selected);
    EXPECT_FALSE(ax->child(0)->state().selected);
    // No matching value: no thumb.
    seg->setSelection(9);
    // A value without a segment is accepted and gives index -1, so code that uses the index has to
    // expect it.
    EXPECT_EQ(seg->selectedIndex(), -1);
    // Underline themes have no track: 4 points lower.
    scene.env.setTheme(TovakTheme::unchecked("zinc"));
    // Without the track its 2 points on both edges go: 28 - 2 - 2 = 24.
    EXPECT_EQ(seg->sizeHint().height(), 24);
    setControlSize(seg, ControlSize::small);
    EXPECT_EQ(seg->sizeHint().height(), 20);
    // Filling the width: every segment grows alike.
    seg->setFillsWidth(true);
    seg->resize(300, 20);
    EXPECT_NEAR(seg->segmentRect(0).width(), seg->segmentRect(2).width(), 1.0);
    // An equal share of 300 is 100; the limit of 90 leaves room for insets and gaps.
    EXPECT_GT(seg->segmentRect(0).width(), 90);
}

TEST(ThemeProgressBar, FractionRuleHeightAndAnnouncement) {
    EXPECT_EQ(ThemeProgressBar::shownFraction(-1), 0);
    // NaN fails every comparison, so an ordinary clamp would let it through; it needs a rule of
    // its own.
    EXPECT_EQ(ThemeProgressBar::shownFraction(std::nan("")), 0);
    // Infinity counts as no usable value and shows an empty bar, whereas a finite 1.5 is cut to a
    // full one.
    EXPECT_EQ(ThemeProgressBar::shownFraction(INFINITY), 0);
    EXPECT_EQ(ThemeProgressBar::shownFraction(1.5), 1);
    Scene scene("pixel");
    auto* bar = new ThemeProgressBar(90, &scene.window);
    bar->resize(bar->sizeHint());
    EXPECT_EQ(bar->barHeight(), 6);
    bar->setFraction(0.5);
    EXPECT_EQ(bar->accessibleValue(), QStringLiteral("50%"));
    // Stepped: half of three blocks shows the first block whole and half the second.
    const QImage img = bar->grab().toImage();
    EXPECT_EQ(img.pixelColor(10, 3), rgb(0x2CAD55));
    // At 90 wide a block takes about 30. Half of three blocks is 1.5, so the fill ends near 45: x
    // = 10 is in the first block, 40 in the filled half of the second and 60 on bare track.
    EXPECT_EQ(img.pixelColor(40, 3), rgb(0xFFC629));
    EXPECT_EQ(img.pixelColor(60, 3), rgb(0xDDEBFF)); // the track
    bar->setFraction(0.429);
    // The percentage is cut, not rounded: 42.9 is announced as 42.
    EXPECT_EQ(bar->accessibleValue(), QStringLiteral("42%"));
    scene.env.setTheme(TovakTheme::unchecked("indigo"));
    EXPECT_EQ(bar->barHeight(), 4);
}

TEST(BusyButton, MarkOnlyOnTheClickedButtonWhileBusy) {
    Scene scene("indigo");
    test::ManualClock clock;
    bool busy = false;
    // Both pointers exist before the action because it captures them by reference; they are filled
    // in below, before any click can run it.
    BusyButton* a = nullptr;
    BusyButton* b = nullptr;
    auto start = [&] { busy = true; a->setBusy(true); b->setBusy(true); };
    a = new BusyButton(QStringLiteral("推送"), start, &scene.window, &clock);
    b = new BusyButton(QStringLiteral("拉取"), start, &scene.window, &clock);
    scene.window.show();
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->showsMark());
    // Both buttons are busy, so busy alone does not bring up the mark; the button must also have
    // been the one clicked.
    EXPECT_FALSE(b->showsMark());
    clock.advance(2s); // busy when the run started: the click stays
    EXPECT_TRUE(a->showsMark());
    a->setBusy(false);
    b->setBusy(false);
    // The end of busy clears the click too, otherwise the next run, started from the other button,
    // would mark this one again.
    EXPECT_FALSE(a->wasClicked());
}

TEST(BusyButton, ClickedClearsAfterOneAndAHalfSecondsWhenWorkNeverStarted) {
    Scene scene("terrazzo");
    test::ManualClock clock;
    int actions = 0;
    // The action only counts and never makes the button busy, which leaves the period on the clock
    // as the only thing that can clear the click.
    auto* button = new BusyButton(QStringLiteral("检查"), [&] { ++actions; }, &scene.window, &clock);
    scene.window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->wasClicked());
    clock.advance(1000ms);
    QTest::mouseClick(button, Qt::LeftButton); // a second click keeps the first period
    EXPECT_EQ(actions, 2);
    // Now at 1499 ms from the first click. Had the second click restarted the period, it would run
    // until 2500 ms instead of ending at 1500 ms.
    clock.advance(499ms);
    EXPECT_TRUE(button->wasClicked());
    // Work that starts late still shows the mark, until the period ends.
    button->setBusy(true);
    EXPECT_TRUE(button->showsMark());
    clock.advance(1ms);
    EXPECT_FALSE(button->wasClicked());
    // The button is still busy here; the mark goes because the click behind it has expired.
    EXPECT_FALSE(button->showsMark());
    // Clicking while already busy shows the mark at once; it goes when busy ends.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->showsMark());
    clock.advance(5s);
    EXPECT_TRUE(button->showsMark());
    button->setBusy(false);
    EXPECT_FALSE(button->showsMark());
    // A click made while busy waits for busy to end rather than for the clock, so no timer may be
    // left over.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(SheetOverlay, OutsideClickDismissesAndIsSwallowedInsideClickWorks) {
    Scene scene("indigo");
    scene.window.resize(600, 400);
    int underneath = 0;
    auto* behind = new QPushButton(QStringLiteral("后面"), &scene.window);
    // Covers x from 10 to 110 and y from 350 to 380, so the later clicks at (30, 360) fall exactly
    // over this button, outside the card.
    behind->setGeometry(10, 350, 100, 30);
    QObject::connect(behind, &QPushButton::clicked, [&] { ++underneath; });
    int dismissed = 0;
    auto* sheet = new SheetOverlay(&scene.window);
    auto* card = new QWidget;
    auto* layout = new QVBoxLayout(card);
    auto* inside = new QPushButton(QStringLiteral("里面"));
    layout->addWidget(inside);
    int insideClicks = 0;
    QObject::connect(inside, &QPushButton::clicked, [&] { ++insideClicks; });
    sheet->setContent(card);
    // The sheet only calls this action; hiding is left to the action, which is why it calls
    // dismissNow itself.
    sheet->setDismissAction([&] { ++dismissed; sheet->dismissNow(); });
    scene.window.show();
    sheet->present();

    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_EQ(insideClicks, 1);
    EXPECT_EQ(dismissed, 0);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, sheet->cardRect().topLeft() + QPoint(3, 3)); // the card's own padding
    EXPECT_EQ(dismissed, 0);
    // The middle button does not dismiss, while left and right do, as the next clicks show.
    QTest::mouseClick(sheet, Qt::MiddleButton, {}, QPoint(30, 360));
    EXPECT_EQ(dismissed, 0);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(30, 360));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(underneath, 0);
    EXPECT_FALSE(sheet->isVisible());
    // Presenting again after a dismissal works on the same sheet, with its content and action
    // kept.
    sheet->present();
    QTest::mouseClick(sheet, Qt::RightButton, {}, QPoint(580, 20));
    EXPECT_EQ(dismissed, 2);

    // Alerts must be answered: clicks outside do nothing, and still reach nothing behind.
    auto* alert = new SheetOverlay(&scene.window, SheetOverlay::Kind::alert);
    alert->setContent(new QPushButton(QStringLiteral("好")));
    int alertDismissed = 0;
    // An action is set so that a count of 0 proves the alert did not call it, not that there was
    // nothing to call.
    alert->setDismissAction([&] { ++alertDismissed; });
    alert->present();
    QTest::mouseClick(alert, Qt::LeftButton, {}, QPoint(30, 360));
    EXPECT_EQ(alertDismissed, 0);
    EXPECT_EQ(underneath, 0);
    EXPECT_TRUE(alert->isVisible());
}

} // namespace
} // namespace tovak
