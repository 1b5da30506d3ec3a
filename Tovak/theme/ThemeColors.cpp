/*
 * Looks up a colour by token: `role` maps each token to the field of the same name, and `rgb` does
 * the same after checking for a modified mark.
 */
#include "Tovak/theme/ThemeColors.h"

namespace tovak {

ThemeRGB ThemeColors::role(ThemeToken token) const {
    switch (token) {
    case ThemeToken::canvas: return canvas;
    case ThemeToken::card: return card;
    case ThemeToken::header: return header;
    case ThemeToken::border: return border;
    case ThemeToken::foreground: return foreground;
    case ThemeToken::secondaryText: return secondaryText;
    case ThemeToken::tertiaryText: return tertiaryText;
    case ThemeToken::hover: return hover;
    case ThemeToken::selectedFill: return selectedFill;
    case ThemeToken::accent: return accent;
    case ThemeToken::onAccent: return onAccent;
    case ThemeToken::added: return added;
    case ThemeToken::removed: return removed;
    case ThemeToken::modified: return modified;
    case ThemeToken::link: return link;
    }
    // Without a default case, compilers can warn about a token that has none; any other value ends
    // here.
    return foreground;
}

ThemeRGB ThemeColors::rgb(ThemeToken token) const {
    // Pixel's light set gives 0xFFC629 here but 0x8A6100 from `role`.
    if (token == ThemeToken::modified && modifiedMark) return *modifiedMark;
    return role(token);
}

} // namespace tovak
