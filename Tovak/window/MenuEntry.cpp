/*
 * Searches a menu tree by title and lists one level's titles.
 */
#include "Tovak/window/MenuEntry.h"

namespace tovak {

// Tests a parent before its children; the result points into the caller's vector and lasts only as
// long as that element.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const std::string& title) {
    for (const MenuEntry& e : entries) {
        if (e.kind != MenuEntry::Kind::divider && e.title == title) return &e;
        if (const MenuEntry* inner = findEntry(e.children, title)) return inner;
    }
    return nullptr;
}

std::vector<std::string> entryTitles(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const MenuEntry& e : entries) out.push_back(e.kind == MenuEntry::Kind::divider ? "—" : e.title);
    return out;
}

} // namespace tovak
