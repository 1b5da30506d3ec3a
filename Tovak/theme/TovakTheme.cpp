/*
 * Resolves stored theme identifiers against the built-in catalogue by a linear, exact search.
 * Reading a raw value can refuse an unknown name, while the drawing-side lookups fall back to the
 * first entry, so they have a result for any identifier.
 */
#include "Tovak/theme/TovakTheme.h"

#include "Tovak/theme/ThemeError.h"
#include "Tovak/theme/ThemePalette.h"

namespace tovak {

namespace {
const ThemeDefinition* find(std::string_view id) {
    for (const auto& d : ThemeDefinition::builtIn())
        if (d.id == id) return &d;
    return nullptr;
}
} // namespace

const TovakTheme& TovakTheme::defaultTheme() {
    // This must use the private two-argument constructor: the default constructor calls
    // defaultTheme() itself and would re-enter this initialisation.
    static const TovakTheme value(ThemeDefinition::builtIn().front().id, 0);
    return value;
}

const std::vector<TovakTheme>& TovakTheme::allCases() {
    static const std::vector<TovakTheme> cases = [] {
        std::vector<TovakTheme> v;
        for (const auto& d : ThemeDefinition::builtIn()) v.push_back(TovakTheme(d.id, 0));
        return v;
    }();
    return cases;
}

const std::set<std::string, std::less<>>& TovakTheme::retiredIDs() {
    static const std::set<std::string, std::less<>> ids{"native", "one", "paper"};
    return ids;
}

std::optional<TovakTheme> TovakTheme::fromRawValue(std::string_view raw) {
    // The catalogue is asked first, so an identifier that is both listed there and retired would
    // give the listed theme, not the default.
    if (find(raw)) return TovakTheme(std::string(raw), 0);
    if (retiredIDs().count(raw)) return defaultTheme();
    return std::nullopt;
}

TovakTheme TovakTheme::decode(std::string_view raw) {
    if (auto t = fromRawValue(raw)) return *t;
    throw ThemeError("无法识别的主题：" + std::string(raw));
}

std::optional<ThemeDefinition> TovakTheme::definition() const {
    if (const auto* d = find(rawValue_)) return *d;
    return std::nullopt;
}

const ThemeDefinition& TovakTheme::resolvedDefinition() const {
    if (const auto* d = find(rawValue_)) return *d;
    return ThemeDefinition::builtIn().front();
}

ThemeStyle::Selection TovakTheme::selectionStyle(bool dark) const {
    if (rawValue_ == "terrazzo" && !dark) return ThemeStyle::Selection::tint;
    return resolvedDefinition().style.selection;
}

ThemePalette TovakTheme::palette() const {
    // An identifier outside the catalogue has no cached palette, so each call then builds one from
    // the first entry.
    if (const auto* p = ThemePalette::cached(rawValue_)) return *p;
    return ThemePalette(resolvedDefinition());
}

} // namespace tovak
