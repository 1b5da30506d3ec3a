#pragma once
// The name of a theme as stored in the workspace preferences: a string identifier. A value may
// hold an identifier that names no built-in theme (decoding refuses those, other code does not);
// everything that draws resolves it with `resolvedDefinition()`, which falls back to the first
// catalogue entry, so such a value still works everywhere.
#include "Tovak/theme/ThemeDefinition.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

class ThemePalette;

class TovakTheme {
public:
    TovakTheme() : rawValue_(defaultTheme().rawValue()) {}
    // Any identifier, unchecked; use `fromRawValue` for stored or outside input.
    static TovakTheme unchecked(std::string raw) { return TovakTheme(std::move(raw), 0); }

    // A catalogue identifier gives that theme; a retired one ("native", "one", "paper") the default;
    // anything else nothing. Case-sensitive, no trimming.
    static std::optional<TovakTheme> fromRawValue(std::string_view raw);
    // As fromRawValue, for decoding a stored value: an unknown identifier throws ThemeError.
    static TovakTheme decode(std::string_view raw);

    static const TovakTheme& defaultTheme();
    static const std::vector<TovakTheme>& allCases();
    static const std::set<std::string, std::less<>>& retiredIDs();

    const std::string& rawValue() const { return rawValue_; }

    // The catalogue entry with exactly this identifier, or nothing.
    std::optional<ThemeDefinition> definition() const;
    // The entry, or the first catalogue entry when the identifier names none; no copy is made.
    const ThemeDefinition& resolvedDefinition() const;
    // The row selection look under the given appearance (terrazzo light draws a tint).
    ThemeStyle::Selection selectionStyle(bool dark) const;
    // Whether the theme shows the changed files' line counts (they are read only then); what
    // the app's model peers answer for the model's line-count refresh.
    bool showsLineCounts() const { return resolvedDefinition().style.instrument; }
    // The theme's palette: the cached one of a catalogue entry, else one built from the fallback.
    ThemePalette palette() const;

    friend bool operator==(const TovakTheme&, const TovakTheme&) = default;
    friend auto operator<=>(const TovakTheme& a, const TovakTheme& b) { return a.rawValue_ <=> b.rawValue_; }

private:
    TovakTheme(std::string raw, int) : rawValue_(std::move(raw)) {}
    std::string rawValue_;
};

} // namespace tovak
