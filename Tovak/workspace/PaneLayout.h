#pragma once
// The remembered arrangement of the main window's three panes. A plain value: the model compares
// it to skip saving an unchanged layout, so equality covers every field exactly.
#include "TovakCore/base/Json.h"

#include <optional>
#include <set>
#include <string_view>

namespace tovak {

enum class TovakPane { changes, editor, terminal };
std::string_view rawText(TovakPane pane);
std::optional<TovakPane> tovakPaneFromRaw(std::string_view raw);

enum class SideTab { files, changes };
std::string_view rawText(SideTab tab);
std::optional<SideTab> sideTabFromRaw(std::string_view raw);

struct PaneLayoutState {
    TovakPane focused = TovakPane::editor;
    std::optional<TovakPane> maximized;
    std::set<TovakPane> closed;
    double sidebarWidth = 320;
    double terminalHeight = 240;
    SideTab sideTab = SideTab::files;

    // The stored default of a new configuration: the terminal starts closed.
    static PaneLayoutState initial();

    // The pane joins `closed`; a maximized pane stops being maximized; the focus moves to the
    // first of editor, changes, terminal that is still open.
    void close(TovakPane pane);

    Json toJson() const;
    // Fails (PreferencesDecodeError) only for a non-object or a size that is not a number;
    // every other fault takes its key's default. Sizes are clamped to their ranges.
    static PaneLayoutState fromJson(const Json& value);

    friend bool operator==(const PaneLayoutState&, const PaneLayoutState&) = default;
};

} // namespace tovak
