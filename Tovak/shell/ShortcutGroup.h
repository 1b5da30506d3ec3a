#pragma once
// The cheat sheet of the shortcut overlay: six groups of key texts and titles. The keys are the
// ones the menus really use here (Ctrl for the command key, Alt for option), written the way the
// menus show them, so the sheet never promises a key the app does not answer. The review walk's
// group leads on the all-changes page, where those single keys work, and comes last elsewhere.
#include <string>
#include <utility>
#include <vector>

namespace tovak {

struct ShortcutGroup {
    struct Item {
        std::string keys;
        std::string title;
        friend bool operator==(const Item&, const Item&) = default;
    };
    std::string title;
    std::vector<Item> items;

    // `quickNoteKeys` is the display text of the quick-note hot key.
    static std::vector<ShortcutGroup> all(bool reviewFirst, const std::string& quickNoteKeys);
};

} // namespace tovak
