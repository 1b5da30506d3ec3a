// The five built-in themes, value for value. Colours are 0xRRGGBB; a second number is the alpha.
#include "Tovak/theme/ThemeDefinition.h"

namespace tovak {

namespace {

using Shadow = ThemeStyle::Shadow;
using Typeface = ThemeStyle::Typeface;
using Tabs = ThemeStyle::Tabs;
using Selection = ThemeStyle::Selection;
using Marks = ThemeStyle::Marks;
using Prominent = ThemeStyle::Prominent;

ThemeDefinition indigo() {
    ThemeDefinition d;
    d.id = "indigo";
    d.title = "琥珀";
    d.detail = "Tovak 图标同款琥珀黄配炭黑，圆润温暖，小精灵在状态栏陪你干活";
    // Designated initializers must follow the order in which the fields are declared, and a field
    // left out keeps its default.
    d.style = {.rowRadius = 10, .controlRadius = 10, .cardRadius = 18, .borderWidth = 1,
               .shadow = {Shadow::Kind::warm, 0}, .typeface = Typeface::rounded,
               .focusLineWidth = 2, .focusLineOpacity = 0.75, .tabs = Tabs::capsule,
               .selection = Selection::tint, .marks = Marks::tint, .prominent = Prominent::clay,
               .rowPadding = 5, .companion = true, .diffWash = 1, .paneGap = 10};
    // Badges sit outside the two colour sets, so this one list of eight serves both light and
    // dark.
    d.projectBadges = {0xF6DCA9, 0xF2CCC2, 0xF3D3AE, 0xDACEF0, 0xCDDCED, 0xC5E0D7, 0xD5E1B8, 0xF0D0DF};
    // Hover and selection are the accent at two strengths, 0.08 and 0.16; over the card the hover
    // comes to about 0xFDF7EC. Card, editor and gutter share one value and read as one surface, so
    // change all three together.
    d.light = {.canvas = 0xF0EFEC, .card = 0xFFFEFA, .header = 0xF7F5EF, .editorBackground = 0xFFFEFA,
               .gutter = 0xFFFEFA, .border = {0x222429, 0.1}, .foreground = 0x222429,
               .secondaryText = 0x67665F, .tertiaryText = 0x8A887F, .hover = {0xE9AA47, 0.08},
               .selectedFill = {0xE9AA47, 0.16}, .accent = 0xE9AA47, .onAccent = 0x222429,
               .added = 0x1F8A5B, .removed = 0xC2413A, .modified = 0xB7791F, .comment = 0x8A887F,
               .keyword = 0x8A5A14, .string = 0x2D7A4F, .number = 0x9A5714, .type = 0x745D3A,
               .variable = 0x8A5A14, .selection = 0xF2D9A6, .link = 0x875710};
    // The accent and the text on it keep their light values. Links use the accent itself here,
    // while the light set has the darker 0x875710 for its near-white card.
    d.dark = {.canvas = 0x181A1E, .card = 0x222429, .header = 0x292B30, .editorBackground = 0x222429,
              .gutter = 0x222429, .border = {0xF2E8D5, 0.09}, .foreground = 0xEEEDE8,
              .secondaryText = 0xABA9A3, .tertiaryText = 0x7A7974, .hover = {0xE9AA47, 0.06},
              .selectedFill = {0xE9AA47, 0.11}, .accent = 0xE9AA47, .onAccent = 0x222429,
              .added = 0x5CC28E, .removed = 0xEF7D74, .modified = 0xE3B04B, .comment = 0x7A7974,
              .keyword = 0xF2C676, .string = 0x8FD19E, .number = 0xE7A867, .type = 0xD8C1A2,
              .variable = 0xE9AA47, .selection = 0x594327, .link = 0xE9AA47};
    return d;
}

// Both sets repeat the accent value in `variable` and `link`. Nothing ties the three together, so
// a new accent has to be written in each.
ThemeDefinition zinc() {
    ThemeDefinition d;
    d.id = "zinc";
    d.title = "锌莓";
    d.detail = "锌灰配莓红，精密紧凑：细线分区、等宽数字，每个文件标出增删行数";
    d.style = {.rowRadius = 0, .controlRadius = 4, .cardRadius = 6, .borderWidth = 1,
               .shadow = {Shadow::Kind::none, 0}, .typeface = Typeface::standard,
               .focusLineWidth = 1, .focusLineOpacity = 1, .tabs = Tabs::underline,
               .selection = Selection::bar, .marks = Marks::text, .prominent = Prominent::sharp,
               .rowPadding = 1, .instrument = true, .focusSweep = true, .diffWash = 1, .paneGap = 6};
    d.projectBadges = {0xEBD9B9, 0xECC6D7, 0xD8CDE8, 0xC6D9EA, 0xC7DDD8, 0xD5E2C7, 0xEAD1C8, 0xDADCE7};
    // Hover and selection are black at low alpha, so they darken whatever lies below without
    // tinting it; the accent plays no part in them.
    d.light = {.canvas = 0xF0F0F1, .card = 0xFFFFFF, .header = 0xF7F7F8, .editorBackground = 0xFFFFFF,
               .gutter = 0xFFFFFF, .border = {0x000000, 0.09}, .foreground = 0x18181B,
               .secondaryText = 0x5F5F68, .tertiaryText = 0x94949C, .hover = {0x000000, 0.04},
               .selectedFill = {0x000000, 0.07}, .accent = 0xB8326A, .onAccent = 0xFFFFFF,
               .added = 0x1E8556, .removed = 0xC4502A, .modified = 0xB07A12, .comment = 0x94949C,
               .keyword = 0x9C2F8E, .string = 0x39803F, .number = 0xA35A12, .type = 0x2F68B0,
               .variable = 0xB8326A, .selection = 0xF4D6E2, .link = 0xB8326A};
    // The overlays turn white, since black at 0.04 would hardly show on these surfaces. The accent
    // is lighter than in the light set, so the text on it goes from white to the near-black
    // 0x2A0A17.
    d.dark = {.canvas = 0x0F0F11, .card = 0x19191C, .header = 0x1F1F23, .editorBackground = 0x19191C,
              .gutter = 0x19191C, .border = {0xFFFFFF, 0.08}, .foreground = 0xECECEE,
              .secondaryText = 0xA1A1AA, .tertiaryText = 0x6B6B74, .hover = {0xFFFFFF, 0.04},
              .selectedFill = {0xFFFFFF, 0.08}, .accent = 0xF06A9E, .onAccent = 0x2A0A17,
              .added = 0x5FC48D, .removed = 0xF0956C, .modified = 0xE2B34E, .comment = 0x6B6B74,
              .keyword = 0xE38BD6, .string = 0x93D49A, .number = 0xEDAA6A, .type = 0x82B4F2,
              .variable = 0xF06A9E, .selection = 0x4A2635, .link = 0xF06A9E};
    return d;
}

ThemeDefinition pixel() {
    ThemeDefinition d;
    d.id = "pixel";
    d.title = "像素";
    d.detail = "方角、硬描边、错位投影；暖红金黄配天空蓝，金黄只标待验收，代码区保持安静";
    // `pixelFont` makes `ThemeFonts::themedFont` swap in the bitmap family. The monospaced
    // typeface still matters: it is used when that family is not installed.
    d.style = {.rowRadius = 0, .controlRadius = 0, .cardRadius = 0, .borderWidth = 2,
               .shadow = Shadow::hard(3), .typeface = Typeface::monospaced, .steppedProgress = true,
               .pixelFont = true, .solidMarks = true, .focusLineWidth = 2, .focusLineOpacity = 1,
               .tabs = Tabs::fill, .selection = Selection::tint, .marks = Marks::tint,
               .prominent = Prominent::flat, .rowPadding = 3, .diffWash = 1, .paneGap = 10};
    d.projectBadges = {0xFFE198, 0xF9B8AF, 0xECC2FF, 0xB6D7FD, 0xAAE7DE, 0xD2EAA5, 0xFFD2AA, 0xF5B9D8};
    // Border, hover and selection are written without an alpha, so they do not depend on the
    // surface below. The bright 0xFFC629 is only a mark: `rgb` returns it for `modified`, while
    // `role` keeps 0x8A6100, which is dark enough for text on white.
    d.light = {.canvas = 0xE6EEF8, .card = 0xFFFFFF, .header = 0xF5F7FA, .editorBackground = 0xFFFFFF,
               .gutter = 0xF5F7FA, .border = 0x242A35, .foreground = 0x242A35,
               .secondaryText = 0x4A5568, .tertiaryText = 0x687387, .hover = 0xEEF2F7,
               .selectedFill = 0xDDEBFF, .accent = 0x1B6CC4, .onAccent = 0xFFFFFF,
               .added = 0x167A37, .removed = 0xC8261C, .modified = 0x8A6100, .comment = 0x7C879A,
               .keyword = 0x7A44B8, .string = 0x1E8040, .number = 0xC2410C, .type = 0x0E7C86,
               .variable = 0x1B6CC4, .selection = 0xFFE7A0, .link = 0x1B6CC4,
               .modifiedMark = ThemeRGB(0xFFC629),
               .progress = std::vector<ThemeRGB>{0x2CAD55, 0xFFC629, 0xE5352B}};
    // There is no modified mark here, so both lookups give 0xF2C54B. The progress colours repeat
    // added, modified and removed in that order; edit them together to keep them matching. The
    // shadow colour is set for dark only.
    d.dark = {.canvas = 0x0F1218, .card = 0x202329, .header = 0x272B33, .editorBackground = 0x202329,
              .gutter = 0x1C1F25, .border = 0x737E90, .foreground = 0xE9EDF5,
              .secondaryText = 0xA5AFBF, .tertiaryText = 0x7C8799, .hover = 0x2A2F38,
              .selectedFill = 0x22324A, .accent = 0x5BB2FF, .onAccent = 0x0F1218,
              .added = 0x5CCE77, .removed = 0xFF6A5C, .modified = 0xF2C54B, .comment = 0x7C8799,
              .keyword = 0xC6A1EF, .string = 0x86D99A, .number = 0xFFB347, .type = 0x5FD4D4,
              .variable = 0x8CC8FF, .selection = 0x2A3D5E, .link = 0x8CC8FF,
              .progress = std::vector<ThemeRGB>{0x5CCE77, 0xF2C54B, 0xFF6A5C},
              .shadow = ThemeRGB(0x000000)};
    return d;
}

// Named apart from `ThemeDefinition::terrazzo` because inside that class's functions a bare
// `terrazzo()` finds the static member first; there it would call itself while its own static is
// still being built.
ThemeDefinition makeTerrazzo() {
    ThemeDefinition d;
    // `ThemeEnvironment::usesGlass` compares the theme's raw value with this spelling to refuse
    // glass, so the two strings have to change together.
    d.id = "terrazzo";
    d.title = "石墨";
    d.detail = "中性灰白、细描边和小圆角，项目、文件、编辑和终端各自独立";
    d.style = {.rowRadius = 6, .controlRadius = 6, .cardRadius = 8, .borderWidth = 1,
               .shadow = {Shadow::Kind::soft, 0}, .typeface = Typeface::standard,
               .focusLineWidth = 2, .focusLineOpacity = 0.75, .tabs = Tabs::segmented,
               .selection = Selection::solid, .marks = Marks::dot, .prominent = Prominent::flat,
               .rowPadding = 3, .diffWash = 1, .paneGap = 8};
    d.projectBadges = {0xE8DABB, 0xE4CDD3, 0xD9D3E4, 0xCFDDE6, 0xC8DDD8, 0xD8E0CC, 0xE6D2C7, 0xDBDCDD};
    // Selection is opaque here but a white overlay in the dark set, so code must not count on
    // either. The button material is a dark face with light text, and its label colour is stored
    // apart from `onAccent`.
    d.light = {.canvas = 0xF1F2F3, .card = 0xFFFFFF, .header = 0xF8F8F9, .editorBackground = 0xFFFFFF,
               .gutter = 0xFFFFFF, .border = {0x282B30, 0.13}, .foreground = 0x1B1D20,
               .secondaryText = 0x555A61, .tertiaryText = 0x676D75, .hover = {0x282B30, 0.04},
               .selectedFill = 0xEEEFF1, .accent = 0x282B30, .onAccent = 0xFFFFFF,
               .added = 0x18764D, .removed = 0xC0392F, .modified = 0x8D6207, .comment = 0x5F656E,
               .keyword = 0x7A3FD1, .string = 0x4F7C1E, .number = 0x9E5E00, .type = 0x0C778A,
               .variable = 0x226F6B, .selection = 0xD6E4E2, .link = 0x226F6B,
               .primaryMaterial = ThemeMaterial{0x3A3E45, 0x1B1D21, 0xF4F5F6,
                                                {0x6FD3CA, 0xE2A9C0, 0xD9DEE5, 0x8BDCE6, 0xB9A4AF, 0xF0B9CF, 0x9AA3AE}},
               .progress = std::vector<ThemeRGB>{0x20B2A6, 0x7CC242, 0xE8B23A, 0xE8772E}};
    // The material is reversed to a light face with dark text. It has five speckles and two
    // progress colours against seven and four in the light set, so readers have to go by each
    // list's size.
    d.dark = {.canvas = 0x1A1B1D, .card = 0x25272A, .header = 0x2A2C2F, .editorBackground = 0x212325,
              .gutter = 0x212325, .border = {0xFFFFFF, 0.12}, .foreground = 0xE8E8E6,
              .secondaryText = 0xB3B4B1, .tertiaryText = 0x9C9D9A, .hover = {0xFFFFFF, 0.06},
              .selectedFill = {0xFFFFFF, 0.11}, .accent = 0xDDDCD8, .onAccent = 0x1D1F22,
              .added = 0x8FC79F, .removed = 0xE89B90, .modified = 0xD9AE62, .comment = 0x9C9D9A,
              .keyword = 0xC9A3D4, .string = 0xA7C79A, .number = 0xD9AE62, .type = 0x8CC5C0,
              .variable = 0xD8D6CF, .selection = 0x37494A, .link = 0x74C7BF,
              .primaryMaterial = ThemeMaterial{0xE6E5E1, 0xD3D2CD, 0x23262A,
                                               {0x2F9A90, 0xC0718F, 0x5E636A, 0x3E9BAA, 0x8C7A86}},
              .progress = std::vector<ThemeRGB>{0x74C7BF, 0xA7C79A}};
    return d;
}

ThemeDefinition lime() {
    ThemeDefinition d;
    d.id = "lime";
    d.title = "青柠";
    d.detail = "冷灰磨砂玻璃、大圆角和墨黑药丸按钮；青柠色只标待验收和当前焦点";
    // The only theme with a `diffWash` below 1, and the only one to turn on `focusRing`,
    // `glassControls` and `darkRail`.
    d.style = {.rowRadius = 10, .controlRadius = 12, .cardRadius = 20, .borderWidth = 1,
               .shadow = {Shadow::Kind::lifted, 0}, .typeface = Typeface::standard,
               .focusLineWidth = 2, .focusLineOpacity = 0.75, .tabs = Tabs::capsule,
               .selection = Selection::tint, .marks = Marks::halo, .prominent = Prominent::pill,
               .rowPadding = 4, .focusRing = true, .glassControls = true, .darkRail = true,
               .diffWash = 0.7, .paneGap = 12};
    d.projectBadges = {0xE4F2C2, 0xD9DEE6, 0xE6D9CF, 0xD6E3EA, 0xDCE8DA, 0xE8DCE4, 0xEDE6C8, 0xDDD9EA};
    // Lime is too pale for text on these surfaces, so `modified` holds the dark 0x5E7A00 and the
    // lime sits in `modifiedMark` and `signal`. The accent is a near-black ink, not lime.
    d.light = {.canvas = 0xE6E8EC, .card = 0xF9FAFB, .header = 0xF3F4F6, .editorBackground = 0xFFFFFF,
               .gutter = 0xFFFFFF, .border = {0x14181C, 0.08}, .foreground = 0x1A1B1F,
               .secondaryText = 0x6B7076, .tertiaryText = 0x8B9096, .hover = {0x14181C, 0.04},
               .selectedFill = {0x14181C, 0.065}, .accent = 0x1C1D21, .onAccent = 0xF7F8FA,
               .added = 0x3F7D52, .removed = 0xB8483C, .modified = 0x5E7A00, .comment = 0x8B9096,
               .keyword = 0x7A4FB8, .string = 0x4F7C3A, .number = 0xA8602A, .type = 0x2F6F86,
               .variable = 0x3A5F8F, .selection = 0xE4F5C2, .link = 0x2F6F86,
               .backdropGlow = ThemeRGB(0xFFFFFF, 0.55), .modifiedMark = ThemeRGB(0xD8FC68),
               .signal = ThemeRGB(0xD8FC68)};
    // Lime reads well on dark, so it is the modified role itself and no separate mark is set. The
    // accent takes the foreground's near-white, with the light set's foreground as the text on it.
    d.dark = {.canvas = 0x141518, .card = 0x1F2125, .header = 0x25272B, .editorBackground = 0x1C1E22,
              .gutter = 0x1C1E22, .border = {0xFFFFFF, 0.09}, .foreground = 0xECEDEF,
              .secondaryText = 0xA3A8AE, .tertiaryText = 0x7D8389, .hover = {0xFFFFFF, 0.05},
              .selectedFill = {0xFFFFFF, 0.09}, .accent = 0xECEDEF, .onAccent = 0x1A1B1F,
              .added = 0x8FC29C, .removed = 0xEE8C80, .modified = 0xD8FC68, .comment = 0x7D8389,
              .keyword = 0xC4A6F0, .string = 0xA8D19A, .number = 0xE6AE78, .type = 0x86C6DA,
              .variable = 0xD9DCE0, .selection = 0x3A4520, .link = 0xC9EE6E,
              .signal = ThemeRGB(0xD8FC68)};
    return d;
}

} // namespace

const std::vector<ThemeDefinition>& ThemeDefinition::builtIn() {
    // The list holds its own copies, with `terrazzo` at index 3. As the vector never changes
    // afterwards, references to its entries stay valid until static objects are destroyed at exit.
    static const std::vector<ThemeDefinition> catalogue{indigo(), zinc(), pixel(), makeTerrazzo(), lime()};
    return catalogue;
}

const ThemeDefinition& ThemeDefinition::terrazzo() {
    // A second object, equal to `builtIn()[3]` by value but at another address, so compare the two
    // with `==` and not by pointer. Both come from `makeTerrazzo`, so an edit there reaches both.
    static const ThemeDefinition value = makeTerrazzo();
    return value;
}

} // namespace tovak
