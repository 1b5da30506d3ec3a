#pragma once
// One item of a menu the window builds from model state (the repository, branch and review
// comment menus): a button, a line of text, a divider, a submenu or a headed section. The logic
// decides titles, help texts, enabling and actions; the views only turn the tree into QMenus,
// so tests read and press the items without widgets.
#include <functional>
#include <string>
#include <vector>

namespace tovak {

struct MenuEntry {
    enum class Kind { button, text, divider, submenu, section };
    Kind kind = Kind::button;
    std::string title;
    std::string symbol;  // icon name; empty for none
    std::string help;
    bool enabled = true;
    bool destructive = false;
    std::function<void()> action;
    std::vector<MenuEntry> children;  // of a submenu or section

    static MenuEntry button(std::string title, std::function<void()> action, std::string help = {}) {
        MenuEntry e;
        e.title = std::move(title);
        e.action = std::move(action);
        e.help = std::move(help);
        return e;
    }
    static MenuEntry text(std::string title) {
        MenuEntry e;
        e.kind = Kind::text;
        e.title = std::move(title);
        e.enabled = false;
        return e;
    }
    static MenuEntry divider() {
        MenuEntry e;
        e.kind = Kind::divider;
        return e;
    }
    static MenuEntry submenu(std::string title, std::vector<MenuEntry> children) {
        MenuEntry e;
        e.kind = Kind::submenu;
        e.title = std::move(title);
        e.children = std::move(children);
        return e;
    }
    static MenuEntry section(std::string title, std::vector<MenuEntry> children) {
        MenuEntry e;
        e.kind = Kind::section;
        e.title = std::move(title);
        e.children = std::move(children);
        return e;
    }
};

// The first entry with this title anywhere in the tree (depth first), or none.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const std::string& title);
// The titles of the entries at one level, dividers as "—".
std::vector<std::string> entryTitles(const std::vector<MenuEntry>& entries);

} // namespace tovak
