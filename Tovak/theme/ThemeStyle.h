#pragma once
// The shape, type and motion parameters of a theme: radii, border and shadow kinds, the look of
// tabs, selections, marks and the primary button, and a few switches of signature behaviour.
// Views branch on these fields, never on a theme's name (the terrazzo exceptions aside, which
// the controls name explicitly).
namespace tovak {

struct ThemeStyle {
    // `hard` carries its offset in points; the other kinds have none.
    struct Shadow {
        enum class Kind { hard, none, soft, warm, lifted };
        Kind kind = Kind::none;
        double offset = 0;
        static constexpr Shadow hard(double d) { return {Kind::hard, d}; }
        friend constexpr bool operator==(const Shadow&, const Shadow&) = default;
    };
    enum class Typeface { standard, rounded, monospaced };
    enum class Tabs { fill, capsule, underline, segmented };
    enum class Selection { tint, bar, solid };
    enum class Marks { tint, text, dot, halo };
    enum class Prominent { flat, clay, sharp, pill };

    double rowRadius = 0;
    double controlRadius = 0;
    double cardRadius = 0;
    double borderWidth = 1;
    Shadow shadow;
    Typeface typeface = Typeface::standard;
    bool dither = false;
    bool steppedProgress = false;
    bool pixelFont = false;
    bool solidMarks = false;
    double focusLineWidth = 2;
    double focusLineOpacity = 1;
    Tabs tabs = Tabs::capsule;
    Selection selection = Selection::tint;
    Marks marks = Marks::tint;
    Prominent prominent = Prominent::flat;
    double rowPadding = 0;
    bool instrument = false;
    bool focusSweep = false;
    bool companion = false;
    bool focusRing = false;
    bool glassControls = false;
    bool darkRail = false;
    double diffWash = 1;
    double paneGap = 0;

    friend constexpr bool operator==(const ThemeStyle&, const ThemeStyle&) = default;
};

// Which of the three radii a themed shape takes.
enum class ThemeCorner { row, control, card };

constexpr double radius(const ThemeStyle& s, ThemeCorner c) {
    return c == ThemeCorner::row ? s.rowRadius : c == ThemeCorner::control ? s.controlRadius : s.cardRadius;
}

} // namespace tovak
