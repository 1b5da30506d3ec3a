// The catalogue against the theme tables (CatalogueExpected.inc holds them as rows, written apart
// from the catalogue, so a slip in either shows here), the identifier rules, the lookups
// with their fallback, the palettes and the luminance helpers.
#include "Tovak/theme/ThemeError.h"
#include "Tovak/theme/ThemePalette.h"
#include "Tovak/theme/TovakTheme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {
#include "CatalogueExpected.inc"
}

namespace tovak {
namespace {

// Returns a reference into the built-in list. The match is exact, and an unknown id throws, so a
// misspelt name ends the test instead of comparing against some other theme.
const ThemeDefinition& byId(const std::string& id) {
    for (const auto& d : ThemeDefinition::builtIn())
        if (d.id == id) return d;
    throw std::runtime_error("no theme " + id);
}

// Maps a token name from the expected rows to a pointer to the matching member, so one loop can
// check all 24 colours of a set.
const std::map<std::string, ThemeRGB ThemeColors::*>& roles() {
    // Built on the first call and kept, which keeps the returned reference valid.
    static const std::map<std::string, ThemeRGB ThemeColors::*> m{
        {"canvas", &ThemeColors::canvas}, {"card", &ThemeColors::card}, {"header", &ThemeColors::header},
        {"editorBackground", &ThemeColors::editorBackground}, {"gutter", &ThemeColors::gutter},
        {"border", &ThemeColors::border}, {"foreground", &ThemeColors::foreground},
        {"secondaryText", &ThemeColors::secondaryText}, {"tertiaryText", &ThemeColors::tertiaryText},
        {"hover", &ThemeColors::hover}, {"selectedFill", &ThemeColors::selectedFill},
        {"accent", &ThemeColors::accent}, {"onAccent", &ThemeColors::onAccent}, {"added", &ThemeColors::added},
        {"removed", &ThemeColors::removed}, {"modified", &ThemeColors::modified},
        {"comment", &ThemeColors::comment}, {"keyword", &ThemeColors::keyword}, {"string", &ThemeColors::string},
        {"number", &ThemeColors::number}, {"type", &ThemeColors::type}, {"variable", &ThemeColors::variable},
        {"selection", &ThemeColors::selection}, {"link", &ThemeColors::link}};
    return m;
}

std::string num(double v) {
    char buf[32];
    // With %g trailing zeros vanish, so 1.0 becomes "1" and 0.7 stays "0.7". The expected rows
    // have to spell their numbers the same way.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
std::string flag(bool b) { return b ? "true" : "false"; }

// Turns one field of a style into text, so fields of different types can be compared with the
// strings of the expected table. A new field needs a branch here before a row can name it.
std::string styleField(const ThemeStyle& s, const std::string& f) {
    using S = ThemeStyle;
    if (f == "rowRadius") return num(s.rowRadius);
    if (f == "controlRadius") return num(s.controlRadius);
    if (f == "cardRadius") return num(s.cardRadius);
    if (f == "borderWidth") return num(s.borderWidth);
    if (f == "shadow") {
        switch (s.shadow.kind) {
        // Only the hard shadow carries a number: an offset of 3 would read "hard (3)". The other
        // kinds are a bare word.
        case S::Shadow::Kind::hard: return "hard (" + num(s.shadow.offset) + ")";
        case S::Shadow::Kind::none: return "none";
        case S::Shadow::Kind::soft: return "soft";
        case S::Shadow::Kind::warm: return "warm";
        case S::Shadow::Kind::lifted: return "lifted";
        }
    }
    if (f == "typeface")
        return s.typeface == S::Typeface::rounded ? "rounded" : s.typeface == S::Typeface::monospaced ? "monospaced" : "standard";
    if (f == "dither") return flag(s.dither);
    if (f == "steppedProgress") return flag(s.steppedProgress);
    if (f == "pixelFont") return flag(s.pixelFont);
    if (f == "solidMarks") return flag(s.solidMarks);
    if (f == "focusLineWidth") return num(s.focusLineWidth);
    if (f == "focusLineOpacity") return num(s.focusLineOpacity);
    if (f == "tabs") {
        // The enum value is the index, so the names must stand in the order of the enumerators,
        // and a new enumerator needs its name added. The three lists below follow the same rule.
        const char* n[] = {"fill", "capsule", "underline", "segmented"};
        return n[int(s.tabs)];
    }
    if (f == "selection") {
        const char* n[] = {"tint", "bar", "solid"};
        return n[int(s.selection)];
    }
    if (f == "marks") {
        const char* n[] = {"tint", "text", "dot", "halo"};
        return n[int(s.marks)];
    }
    if (f == "prominent") {
        const char* n[] = {"flat", "clay", "sharp", "pill"};
        return n[int(s.prominent)];
    }
    if (f == "rowPadding") return num(s.rowPadding);
    if (f == "instrument") return flag(s.instrument);
    if (f == "focusSweep") return flag(s.focusSweep);
    if (f == "companion") return flag(s.companion);
    if (f == "focusRing") return flag(s.focusRing);
    if (f == "glassControls") return flag(s.glassControls);
    if (f == "darkRail") return flag(s.darkRail);
    if (f == "diffWash") return num(s.diffWash);
    if (f == "paneGap") return num(s.paneGap);
    // A row with a misspelt field fails its comparison and shows the name in the message.
    return "unknown field " + f;
}

TEST(ThemeCatalogue, EveryThemeAndAppearanceHasTheTableColours) {
    int checked = 0;
    for (const auto& e : kExpectedColors) {
        const ThemeColors& set = byId(e.theme).colors(e.dark);
        // at() throws for a token missing from the map, so an unknown name in the table cannot
        // pass unnoticed. The pointer to member then picks the colour out of the set for this
        // appearance.
        const ThemeRGB got = set.*roles().at(e.token);
        EXPECT_EQ(got, ThemeRGB(e.hex, e.alpha)) << e.theme << (e.dark ? " dark " : " light ") << e.token;
        ++checked;
    }
    // Five themes, two appearances and 24 roles make 240 rows. Without this count the loop would
    // also pass if rows were missing from the table.
    EXPECT_EQ(checked, 5 * 2 * 24);
}

TEST(ThemeCatalogue, StyleBadgesAndIdentityMatchTheTables) {
    // The column order of the expected style rows: values[i] belongs to order[i]. Moving one
    // without the other compares the wrong themes.
    const char* order[] = {"indigo", "zinc", "pixel", "terrazzo", "lime"};
    for (const auto& row : kExpectedStyle)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(styleField(byId(order[i]).style, row.field), row.values[i]) << order[i] << " " << row.field;
    for (const auto& row : kExpectedBadges) {
        const auto& badges = byId(row.theme).projectBadges;
        // Checked with ASSERT because the loop after it indexes eight entries.
        ASSERT_EQ(badges.size(), 8u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(badges[i], ThemeRGB(row.hex[i])) << row.theme << " badge " << i;
    }
    // Guards the indexing below, which also fixes the order of the built-in list, not just its
    // contents.
    ASSERT_EQ(ThemeDefinition::builtIn().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const auto& d = ThemeDefinition::builtIn()[i];
        EXPECT_EQ(d.id, kExpectedIdentity[i].id);
        EXPECT_EQ(d.title, kExpectedIdentity[i].title);
        EXPECT_EQ(d.detail, kExpectedIdentity[i].detail);
    }
}

// Checks the optional colours in two steps: first which are present for each theme and appearance,
// then their values.
TEST(ThemeCatalogue, ExtrasAreSetOnlyWhereTheThemesSetThem) {
    struct Row {
        const char* theme;
        bool dark;
        // A 1 in the table means the optional must hold a value, a 0 that it must be empty.
        bool material, glow, mark, progress, shadow, signal;
    };
    const Row rows[] = {
        {"indigo", false, 0, 0, 0, 0, 0, 0}, {"indigo", true, 0, 0, 0, 0, 0, 0},
        {"zinc", false, 0, 0, 0, 0, 0, 0},   {"zinc", true, 0, 0, 0, 0, 0, 0},
        {"pixel", false, 0, 0, 1, 1, 0, 0},  {"pixel", true, 0, 0, 0, 1, 1, 0},
        {"terrazzo", false, 1, 0, 0, 1, 0, 0}, {"terrazzo", true, 1, 0, 0, 1, 0, 0},
        {"lime", false, 0, 1, 1, 0, 0, 1},   {"lime", true, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& r : rows) {
        const ThemeColors& c = byId(r.theme).colors(r.dark);
        // The six checks below carry no message of their own, so the trace names the theme and
        // appearance of a failing row.
        SCOPED_TRACE(std::string(r.theme) + (r.dark ? " dark" : " light"));
        EXPECT_EQ(c.primaryMaterial.has_value(), r.material);
        EXPECT_EQ(c.backdropGlow.has_value(), r.glow);
        EXPECT_EQ(c.modifiedMark.has_value(), r.mark);
        EXPECT_EQ(c.progress.has_value(), r.progress);
        EXPECT_EQ(c.shadow.has_value(), r.shadow);
        EXPECT_EQ(c.signal.has_value(), r.signal);
    }
    const auto& px = byId("pixel");
    EXPECT_EQ(*px.light.modifiedMark, ThemeRGB(0xFFC629));
    // Comparing whole vectors checks the number and order of the colours too, which matters
    // because the list is a sequence.
    EXPECT_EQ(*px.light.progress, (std::vector<ThemeRGB>{0x2CAD55, 0xFFC629, 0xE5352B}));
    EXPECT_EQ(*px.dark.progress, (std::vector<ThemeRGB>{0x5CCE77, 0xF2C54B, 0xFF6A5C}));
    EXPECT_EQ(*px.dark.shadow, ThemeRGB(0x000000));
    const auto& tz = byId("terrazzo");
    // The material turns round with the appearance: a dark surface with light text in light mode,
    // a light surface with dark text in dark mode. The speckles differ as well, seven colours
    // against five.
    EXPECT_EQ(tz.light.primaryMaterial->top, ThemeRGB(0x3A3E45));
    EXPECT_EQ(tz.light.primaryMaterial->bottom, ThemeRGB(0x1B1D21));
    EXPECT_EQ(tz.light.primaryMaterial->text, ThemeRGB(0xF4F5F6));
    EXPECT_EQ(tz.light.primaryMaterial->speckles,
              (std::vector<ThemeRGB>{0x6FD3CA, 0xE2A9C0, 0xD9DEE5, 0x8BDCE6, 0xB9A4AF, 0xF0B9CF, 0x9AA3AE}));
    EXPECT_EQ(*tz.light.progress, (std::vector<ThemeRGB>{0x20B2A6, 0x7CC242, 0xE8B23A, 0xE8772E}));
    EXPECT_EQ(tz.dark.primaryMaterial->top, ThemeRGB(0xE6E5E1));
    EXPECT_EQ(tz.dark.primaryMaterial->bottom, ThemeRGB(0xD3D2CD));
    EXPECT_EQ(tz.dark.primaryMaterial->text, ThemeRGB(0x23262A));
    EXPECT_EQ(tz.dark.primaryMaterial->speckles, (std::vector<ThemeRGB>{0x2F9A90, 0xC0718F, 0x5E636A, 0x3E9BAA, 0x8C7A86}));
    EXPECT_EQ(*tz.dark.progress, (std::vector<ThemeRGB>{0x74C7BF, 0xA7C79A}));
    const auto& lm = byId("lime");
    EXPECT_EQ(*lm.light.backdropGlow, ThemeRGB(0xFFFFFF, 0.55));
    EXPECT_EQ(*lm.light.modifiedMark, ThemeRGB(0xD8FC68));
    EXPECT_EQ(*lm.light.signal, ThemeRGB(0xD8FC68));
    EXPECT_EQ(*lm.dark.signal, ThemeRGB(0xD8FC68));
    // Index 3 is the fourth place in the order indigo, zinc, pixel, terrazzo, lime.
    EXPECT_EQ(ThemeDefinition::terrazzo(), ThemeDefinition::builtIn()[3]);
}

// Three outcomes are kept apart: current identifiers decode to themselves, retired ones to indigo,
// and anything else is refused.
TEST(TovakTheme, IdentifiersDecodeRetiredOnesToTheDefaultAndRefuseTheRest) {
    for (const char* id : {"terrazzo", "zinc", "pixel", "lime", "indigo"})
        EXPECT_EQ(TovakTheme::fromRawValue(id)->rawValue(), id);
    for (const char* id : {"paper", "one", "native"}) {
        EXPECT_EQ(TovakTheme::fromRawValue(id)->rawValue(), "indigo") << id;
        // unchecked takes the identifier as it is, without the mapping to the default, so the
        // exact lookup finds no theme for a retired name.
        EXPECT_FALSE(TovakTheme::unchecked(id).definition()) << id;
    }
    for (const char* id : {"Indigo", "", "amber", " indigo"}) {
        // Both ways in refuse the same identifiers, one with an empty optional and the other with
        // an exception. A capital letter or a leading space is enough to be refused.
        EXPECT_FALSE(TovakTheme::fromRawValue(id)) << id;
        EXPECT_THROW(TovakTheme::decode(id), ThemeError) << id;
    }
    EXPECT_EQ(TovakTheme().rawValue(), "indigo");
    ASSERT_EQ(TovakTheme::allCases().size(), 5u);
    std::string order;
    for (const auto& t : TovakTheme::allCases()) order += t.rawValue() + " ";
    // Joining the names into one string checks the contents and the order in a single comparison.
    EXPECT_EQ(order, "indigo zinc pixel terrazzo lime ");
}

TEST(TovakTheme, LookupIsExactAndDrawingFallsBackToTheFirstEntry) {
    EXPECT_EQ(TovakTheme::unchecked("indigo").definition()->title, "琥珀");
    EXPECT_FALSE(TovakTheme::unchecked("Indigo").definition());
    // An unknown name can still be drawn. definition() stays empty, so a caller can tell it is
    // unknown, while resolvedDefinition() and palette() use the first entry, indigo.
    const auto unknown = TovakTheme::unchecked("amber");
    EXPECT_FALSE(unknown.definition());
    EXPECT_EQ(unknown.resolvedDefinition().id, "indigo");
    EXPECT_EQ(unknown.palette(), ThemePalette(byId("indigo")));
    // The cache does not fall back: it returns null for an unknown name, and a caller has to
    // handle that.
    EXPECT_EQ(ThemePalette::cached("amber"), nullptr);
}

TEST(TovakTheme, SelectionStyleFollowsTheAppearanceOnlyForTerrazzo) {
    using Sel = ThemeStyle::Selection;
    EXPECT_EQ(TovakTheme::unchecked("terrazzo").selectionStyle(false), Sel::tint);
    // The one combination that departs from the theme's fixed style: terrazzo is tint in light and
    // solid in dark. The loop below shows that the other four give the same answer in both.
    EXPECT_EQ(TovakTheme::unchecked("terrazzo").selectionStyle(true), Sel::solid);
    for (bool dark : {false, true}) {
        EXPECT_EQ(TovakTheme::unchecked("zinc").selectionStyle(dark), Sel::bar);
        for (const char* id : {"indigo", "pixel", "lime"}) EXPECT_EQ(TovakTheme::unchecked(id).selectionStyle(dark), Sel::tint);
    }
}

TEST(ThemeColors, TokenLookupUsesTheModifiedMarkOnlyThroughRgb) {
    const auto& px = byId("pixel");
    EXPECT_EQ(px.light.rgb(ThemeToken::modified), ThemeRGB(0xFFC629));
    // role() gives the plain colour of the role and rgb() the mark where one is set. In light
    // pixel they differ, 0x8A6100 against 0xFFC629.
    EXPECT_EQ(px.light.role(ThemeToken::modified), ThemeRGB(0x8A6100));
    // Dark pixel sets no modified mark, so rgb() returns the role's own colour.
    EXPECT_EQ(px.dark.rgb(ThemeToken::modified), ThemeRGB(0xF2C54B));
    EXPECT_EQ(px.light.rgb(ThemeToken::link), ThemeRGB(0x1B6CC4));
    // A colour written without an alpha is fully opaque.
    EXPECT_EQ(ThemeRGB(0x222429).alpha, 1.0);
    // Opacity multiplies the colour's own alpha: indigo's border (0.1) at 0.5 draws at 0.05.
    EXPECT_NEAR(byId("indigo").light.border.color(0.5).alphaF(), 0.05, 0.002);
    // At opacity 0 the product is 0 whatever the colour's own alpha is.
    EXPECT_EQ(byId("indigo").light.border.color(0).alpha(), 0);
}

TEST(ThemePalette, FieldsFollowTheAppearanceAndIgnoreTheExtras) {
    const ThemePalette lime = TovakTheme::unchecked("lime").palette();
    // Light lime has a modified mark, 0xD8FC68, but the palette keeps the role's own colour.
    EXPECT_EQ(lime.modified().light, QColor(0x5E, 0x7A, 0x00));
    // One palette holds both appearances, and the flag picks between them on each call, so a
    // change of appearance needs no new palette.
    EXPECT_EQ(lime.color(ThemePalette::Role::canvas, true), QColor(0x14, 0x15, 0x18));
    EXPECT_EQ(lime.color(ThemePalette::Role::canvas, false), QColor(0xE6, 0xE8, 0xEC));
    // The tolerance is just above half a step of an 8-bit channel, 1/510 or about 0.00196, so
    // rounding to such a step still passes.
    EXPECT_NEAR(lime.color(ThemePalette::Role::border, true).alphaF(), 0.09, 0.002);
    const ThemePalette indigo = TovakTheme::unchecked("indigo").palette();
    EXPECT_EQ(indigo.color(ThemePalette::Role::link, false), QColor(0x87, 0x57, 0x10));
    EXPECT_EQ(indigo.color(ThemePalette::Role::selection, true), QColor(0x59, 0x43, 0x27));
}

TEST(ThemeState, StartsAtTheDefaultAndIsReplacedTogether) {
    // This holds only while nothing earlier in the process has left another theme applied, because
    // the state is process-wide.
    EXPECT_EQ(ThemeState::currentPalette(), TovakTheme::unchecked("indigo").palette());
    EXPECT_EQ(ThemeState::currentDiffWash(), 1.0);
    ThemeState::apply(TovakTheme::unchecked("lime"));
    EXPECT_EQ(ThemeState::currentPalette(), TovakTheme::unchecked("lime").palette());
    EXPECT_DOUBLE_EQ(ThemeState::currentDiffWash(), 0.7);
    // An unknown theme does not keep the previous one: the palette goes back to indigo and the
    // wash from 0.7 to 1.0, so the two never come from different themes.
    ThemeState::apply(TovakTheme::unchecked("no-such-theme"));
    EXPECT_EQ(ThemeState::currentPalette(), TovakTheme::unchecked("indigo").palette());
    EXPECT_EQ(ThemeState::currentDiffWash(), 1.0);
}

TEST(Luminance, KnownValuesBothBranchesAndContrast) {
    EXPECT_DOUBLE_EQ(relativeLuminance(0xFFFFFF), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(0x000000), 0.0);
    // At this luminance white text reaches a contrast of only 1.05 / 0.515, about 2.04, which is
    // why the last check of this test favours the dark ink.
    EXPECT_NEAR(relativeLuminance(0xE9AA47), 0.46528, 1e-4);
    // 10/255 lies under the 0.04045 knee (linear), 11/255 above it (power curve).
    EXPECT_NEAR(relativeLuminance(0x0A0000), 0.2126 * (10.0 / 255) / 12.92, 1e-12);
    // 10/255 is about 0.0392 and 11/255 about 0.0431, so the two inputs sit right on either side
    // of the knee. With a single channel set, each also checks that channel's weight, 0.2126 for
    // red and 0.7152 for green.
    EXPECT_NEAR(relativeLuminance(0x000B00), 0.7152 * std::pow((11.0 / 255 + 0.055) / 1.055, 2.4), 1e-12);
    // (1 + 0.05) / (0 + 0.05) is 21, the largest ratio there is. The swapped call gives the same,
    // so the lighter colour goes on top whichever argument it is.
    EXPECT_NEAR(contrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(contrastRatio(0x777777, 0x777777), 1.0);
    // Indigo's text on its accent: the dark ink is the readable one.
    EXPECT_GT(contrastRatio(0x222429, 0xE9AA47), contrastRatio(0xFFFFFF, 0xE9AA47));
}

} // namespace
} // namespace tovak
