// The shared motion: keyed animations and their reduce-motion substitutes, content transitions,
// the animated press, the chevron and the sliding highlight of a tab row. Animations are checked
// by the parameters they start with and driven to their end by hand; nothing waits on time.
#include "Tovak/theme/views/ControlMotion.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/theme/views/PaneTabs.h"
#include "Tovak/theme/views/ThemePainter.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/ThemedLink.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace tovak {
namespace {

// A shown root bound to its own environment.
struct Scene {
    // The environment gets its theme and motion setting before it is bound, and the root is shown
    // last. Showing matters: animations of a widget that is off screen jump to their end, and the
    // checks for a running animation would fail.
    Scene(const char* theme = "indigo", bool reduceMotion = false) {
        MotionAnimation::setInstant(false);  // other suites render fixed states
        env.setTheme(TovakTheme::unchecked(theme));
        env.setReduceMotion(reduceMotion);
        ThemeScope::bind(&root, env);
        root.resize(400, 100);
        root.show();
    }
    // Declared before root, so it is destroyed after it. The root deletes its child widgets while
    // the environment they are bound to still exists.
    ThemeEnvironment env;
    QWidget root;
};

// Setting the time to the full duration delivers the last value and stops the animation. A change
// that jumped is not running and already has its final value, so it is left alone.
void finish(MotionAnimation& a) {
    if (a.state() == QAbstractAnimation::Running) a.setCurrentTime(a.duration());
}

// The curve type alone may not tell two curves apart, so one sample at 0.3 is compared as well.
// Exact equality is enough because both sides come from the same tokens and the same computation.
bool sameSpec(const MotionSpec& a, const MotionSpec& b) {
    return a.durationMs == b.durationMs && a.curve.type() == b.curve.type() && a.curve.valueForProgress(0.3) == b.curve.valueForProgress(0.3);
}

TEST(MotionAnimation, KeyedChangesTakeTheTokenOrItsReduceMotionSubstitute) {
    struct Case {
        bool fades;
        bool reduceMotion;
        MotionSpec expected;  // duration 0: the change jumps
    };
    // Without reduce motion both kinds take the layout token. Under it a fading change gets the
    // short fade, and one that cannot fade gets duration 0.
    const Case cases[] = {
        {true, false, Motion::layout()},
        {false, false, Motion::layout()},
        {true, true, Motion::reducedFade()},
        {false, true, MotionSpec{0, QEasingCurve()}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.fades ? "fading" : "no fade") + (c.reduceMotion ? ", reduced" : "");
        Scene s("indigo", c.reduceMotion);
        // No update passes -1, so a later match proves that the callback ran.
        double seen = -1;
        auto* a = c.fades ? MotionAnimation::fading(&s.root, Motion::layout(), [&](const QVariant& v) { seen = v.toDouble(); })
                          : MotionAnimation::noFade(&s.root, Motion::layout(), [&](const QVariant& v) { seen = v.toDouble(); });
        a->update(QStringLiteral("first"), 0.0);  // the first value appears as it is
        EXPECT_EQ(seen, 0) << what;
        EXPECT_EQ(a->lastSpec().durationMs, 0) << what;
        a->update(QStringLiteral("second"), 1.0);
        EXPECT_TRUE(sameSpec(a->lastSpec(), c.expected)) << what << ": " << a->lastSpec().durationMs;
        // A zero duration must not leave an animation running: the value has to be there as soon
        // as update returns.
        EXPECT_EQ(a->state() == QAbstractAnimation::Running, c.expected.durationMs > 0) << what;
        finish(*a);
        EXPECT_EQ(seen, 1) << what;
        // A change without a change of the key is not animated.
        a->update(QStringLiteral("second"), 0.5);
        EXPECT_EQ(seen, 0.5) << what;
        EXPECT_EQ(a->lastSpec().durationMs, 0) << what;
    }
    // Off screen every change jumps.
    QWidget hidden;
    double seen = -1;
    auto* a = MotionAnimation::fading(&hidden, Motion::press(), [&](const QVariant& v) { seen = v.toDouble(); });
    // Sets the starting value, so that the step to 1.0 is a real change and not a first value.
    a->jumpTo(0.0);
    a->animateTo(1.0);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(a->state(), QAbstractAnimation::Stopped);
}

TEST(MotionContent, TransitionsPlaceOldAndNewAndReduceMotionCrossFades) {
    for (const bool reduce : {false, true}) {
        Scene s("indigo", reduce);
        auto* numbers = new MotionContent(&s.root, ContentTransition::numericText());
        auto* down = new MotionContent(&s.root, ContentTransition::numericText(true));
        auto* symbol = new MotionContent(&s.root, ContentTransition::symbolReplace());
        for (MotionContent* m : {numbers, down, symbol}) {
            m->setContent(QStringLiteral("3"));
            EXPECT_FALSE(m->transitioning());  // the first content just appears
            m->setContent(QStringLiteral("4"));
            EXPECT_TRUE(m->transitioning());
            // The effective transition is the one drawn. Reduce motion replaces each of the three
            // with plain opacity, while transition() keeps what was asked for.
            EXPECT_EQ(m->effective(), reduce ? ContentTransition::opacity() : m->transition());
            EXPECT_TRUE(sameSpec(m->animation().lastSpec(), reduce ? Motion::reducedFade() : Motion::content()));
            // Half of the time is not half of the progress: the content spring is already past 0.9
            // there. The checks below therefore read the progress from the widget instead of
            // assuming 0.5.
            m->animation().setCurrentTime(m->animation().duration() / 2);
        }
        // What each draw of old and new content gets: its opacity and where the painter moved it.
        struct Drawn {
            QString value;
            double opacity;
            QTransform transform;
        };
        const auto record = [](const MotionContent& m) {
            std::vector<Drawn> drawn;
            QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&img);
            m.paint(p, QRectF(0, 0, 40, 20), [&](QPainter& q, const QRectF&, const QVariant& v) {
                // The painter's opacity and transform are copied inside the callback, because they
                // hold only while that content is being drawn.
                drawn.push_back({v.toString(), q.opacity(), q.transform()});
            });
            return drawn;
        };
        const double t = numbers->progress();
        // At either end one of the two contents would be invisible or gone, so the checks below
        // mean something only strictly between 0 and 1.
        ASSERT_GT(t, 0);
        ASSERT_LT(t, 1);
        const auto n = record(*numbers);
        // Has to stop the test on a mismatch, since both entries are indexed below. The old
        // content is drawn first, the new one over it.
        ASSERT_EQ(n.size(), 2u);
        EXPECT_EQ(n[0].value, QStringLiteral("3"));
        EXPECT_NEAR(n[0].opacity, 1 - t, 1e-6);
        EXPECT_EQ(n[1].value, QStringLiteral("4"));
        EXPECT_NEAR(n[1].opacity, t, 1e-6);
        if (reduce) {
            EXPECT_TRUE(n[0].transform.isIdentity());
            EXPECT_TRUE(n[1].transform.isIdentity());
            EXPECT_TRUE(record(*symbol)[0].transform.isIdentity());
        } else {
            // Counting up: the old number leaves upwards, the new one comes from below.
            EXPECT_LT(n[0].transform.dy(), 0);
            // In Qt y grows downwards, so a negative dy is a move up and a positive one a place
            // further down.
            EXPECT_GT(n[1].transform.dy(), 0);
            // The transition made with numericText(true) turns both directions round: the old
            // number leaves downwards and the new one comes from above.
            const auto d = record(*down);
            EXPECT_GT(d[0].transform.dy(), 0);
            EXPECT_LT(d[1].transform.dy(), 0);
            const auto r = record(*symbol);
            // m11 is the horizontal scale. Midway both symbols are below full size, the old one on
            // its way out and the new one on its way in.
            EXPECT_LT(r[0].transform.m11(), 1);
            EXPECT_LT(r[1].transform.m11(), 1);
            EXPECT_GT(r[0].transform.m11(), r[1].transform.m11() - 1);
        }
        finish(numbers->animation());
        EXPECT_FALSE(numbers->transitioning());
        // Once the transition has ended the old content is dropped, so a single draw remains.
        EXPECT_EQ(record(*numbers).size(), 1u);
    }
}

TEST(Pressable, ScaleShiftOrDimByThemeKindAndReduceMotion) {
    struct Case {
        const char* theme;
        ThemePainter::PressKind kind;
        bool reduceMotion;
        double scale;
        double shift;
    };
    using K = ThemePainter::PressKind;
    // Indigo scales, a control to 0.98 and a wider row only to 0.99. Pixel keeps its size and
    // shifts by 1. Under reduce motion neither moves, and only the dimming is left.
    const Case cases[] = {
        {"indigo", K::control, false, 0.98, 0}, {"indigo", K::row, false, 0.99, 0}, {"pixel", K::control, false, 1, 1},
        {"pixel", K::row, false, 1, 1},         {"indigo", K::row, true, 1, 0},     {"pixel", K::control, true, 1, 0},
    };
    for (const Case& c : cases) {
        ThemeEnvironment env;
        env.setTheme(TovakTheme::unchecked(c.theme));
        env.setReduceMotion(c.reduceMotion);
        QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        // The last argument is how far the press has gone; 1 is fully pressed, so the table holds
        // the end values.
        ThemePainter::applyPress(p, QRectF(0, 0, 100, 100), env, c.kind, 1);
        const std::string what = std::string(c.theme) + (c.kind == K::row ? " row" : " control") + (c.reduceMotion ? " reduced" : "");
        // The dimming is the same in all six cases, so a press stays visible where scale and shift
        // are switched off.
        EXPECT_NEAR(p.opacity(), 0.86, 1e-6) << what;
        EXPECT_NEAR(p.transform().m11(), c.scale, 1e-9) << what;
        EXPECT_NEAR(p.transform().m22(), c.scale, 1e-9) << what;
        // Scaling by 0.98 about the corner would bring x = 50 to 49 and give -1 here. About the
        // centre the point stays at 50, so what remains is the shift alone, 1 for pixel.
        EXPECT_NEAR(p.transform().map(QPointF(50, 50)).x() - 50, c.shift, 1e-9) << what;  // scaled about the centre
    }
    // A pressable button follows its press with the press spring, or the short fade.
    for (const bool reduce : {false, true}) {
        Scene s("indigo", reduce);
        auto* button = new QPushButton(QStringLiteral("行"), &s.root);
        setPressable(button, ThemePainter::PressKind::row);
        button->show();
        EXPECT_EQ(pressKind(button), ThemePainter::PressKind::row);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        QTest::mousePress(button, Qt::LeftButton);
        MotionAnimation& press = ControlMotion::of(button)->pressAnimation();
        EXPECT_TRUE(sameSpec(press.lastSpec(), reduce ? Motion::reducedFade() : Motion::press()));
        // Driven to its end by hand, so the press amount reads exactly 1 on the next line.
        finish(press);
        EXPECT_EQ(ControlMotion::of(button)->press(), 1);
        QTest::mouseRelease(button, Qt::LeftButton);
        // The release has only started the way back, so the target is checked and not the current
        // value.
        EXPECT_EQ(press.target().toDouble(), 0);
    }
}

TEST(DisclosureChevron, TurnsWithTheDiscloseSpringAndSnapsUnderReduceMotion) {
    Scene s;
    auto* chevron = new DisclosureChevron(12, &s.root);
    chevron->show();
    chevron->setExpanded(true);
    EXPECT_TRUE(sameSpec(chevron->turn().lastSpec(), Motion::disclose()));
    chevron->setExpanded(false);  // toggled again before the turn ends
    finish(chevron->turn());
    // The second toggle replaced the target of the first, so the turn ends at 0 and not at 90.
    EXPECT_EQ(chevron->rotation(), 0);
    // Changed on the bound environment after the chevron was made, so the chevron must go by the
    // current setting and not by one taken at construction.
    s.env.setReduceMotion(true);
    chevron->setExpanded(true);
    // Needs no finish call: the turn has no fade to fall back on, so it jumps.
    EXPECT_EQ(chevron->rotation(), 90);
    EXPECT_EQ(chevron->turn().lastSpec().durationMs, 0);
}

TEST(PaneTabGroup, TheHighlightIsTheGroupsAndSlidesBetweenItsTabs) {
    Scene s("indigo");
    auto* left = new PaneTabGroup(&s.root);
    auto* right = new PaneTabGroup(&s.root);
    auto* loose = new PaneTab(QStringLiteral("单独"), &s.root);
    for (PaneTabGroup* g : {left, right}) {
        g->addTab(QStringLiteral("差异"));
        g->addTab(QStringLiteral("编辑器"));
        g->addTab(QStringLiteral("终端"));
    }
    left->move(0, 0);
    right->move(0, 50);
    // Gives the groups and their tabs a size first. The plate is compared with tab geometry, and
    // tabs without a layout could not show a slide from one place to another.
    left->adjustSize();
    right->adjustSize();
    // Qt does not show a child automatically when it is added to a parent that is already visible,
    // and a hidden group would jump instead of sliding.
    left->show();  // made after the root was shown
    right->show();
    // A tab without a group has no highlight to share, while tabs in a row report their group's,
    // and the two rows keep separate ones.
    EXPECT_EQ(paneTabHighlight(loose), std::nullopt);
    EXPECT_EQ(paneTabHighlight(left->tabs()[0]), left->highlight());
    EXPECT_EQ(paneTabHighlight(right->tabs()[2]), right->highlight());
    EXPECT_NE(left->highlight(), right->highlight());

    // Reads the geometry at the time of the call, so it follows any later layout.
    const auto tabRect = [&](int i) { return QRectF(left->tabs()[i]->geometry()); };
    left->setCurrent(0);
    EXPECT_EQ(left->plateRect(), tabRect(0));  // the first plate appears where it is
    EXPECT_FALSE(left->tabs()[0]->drawsOwnPlate());
    left->setCurrent(2);
    MotionAnimation& slide = left->slide();
    EXPECT_TRUE(sameSpec(slide.lastSpec(), Motion::content()));
    EXPECT_EQ(slide.state(), QAbstractAnimation::Running);
    // Stopped halfway to see the plate under way: its left edge must lie strictly between the
    // first and the third tab.
    slide.setCurrentTime(slide.duration() / 2);
    const QRectF mid = left->plateRect();
    EXPECT_GT(mid.left(), tabRect(0).left());
    EXPECT_LT(mid.left(), tabRect(2).left());
    finish(slide);
    EXPECT_EQ(left->plateRect(), tabRect(2));

    // Under reduce motion nothing slides: each tab fades its own plate in and out.
    s.env.setReduceMotion(true);
    // The switch to own plates comes with the setting itself, before any tab is selected again.
    EXPECT_TRUE(left->tabs()[1]->drawsOwnPlate());
    left->setCurrent(1);
    EXPECT_EQ(slide.lastSpec().durationMs, 0);
    // Both sides of the change fade: tab 1 gains its plate while tab 2 loses it.
    EXPECT_TRUE(sameSpec(left->tabs()[1]->plateAnimation().lastSpec(), Motion::reducedFade()));
    EXPECT_TRUE(sameSpec(left->tabs()[2]->plateAnimation().lastSpec(), Motion::reducedFade()));
    // A tab outside any row always draws its own plate, fading with the content spring.
    s.env.setReduceMotion(false);
    EXPECT_TRUE(loose->drawsOwnPlate());
    // Shown before it is selected, because the fade of a hidden tab would jump and report duration
    // 0.
    loose->show();
    loose->setSelected(true);
    EXPECT_TRUE(sameSpec(loose->plateAnimation().lastSpec(), Motion::content()));
}

} // namespace
} // namespace tovak
