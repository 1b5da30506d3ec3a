/*
 * Converts the three-pane arrangement to and from JSON and keeps focus and maximizing consistent
 * when a pane closes. Enum values are stored under the names rawText gives; the FromRaw functions
 * turn them back and return nothing for an unknown name, which lets fromJson choose a default or
 * drop the entry.
 */
#include "Tovak/workspace/PaneLayout.h"

#include "Tovak/workspace/JsonFields.h"

#include <algorithm>

namespace tovak {

std::string_view rawText(TovakPane pane) {
    switch (pane) {
    case TovakPane::changes: return "changes";
    case TovakPane::editor: return "editor";
    case TovakPane::terminal: return "terminal";
    }
    return "editor";
}

std::optional<TovakPane> tovakPaneFromRaw(std::string_view raw) {
    for (TovakPane p : {TovakPane::changes, TovakPane::editor, TovakPane::terminal})
        if (rawText(p) == raw) return p;
    return std::nullopt;
}

std::string_view rawText(SideTab tab) { return tab == SideTab::files ? "files" : "changes"; }

std::optional<SideTab> sideTabFromRaw(std::string_view raw) {
    if (raw == "files") return SideTab::files;
    if (raw == "changes") return SideTab::changes;
    return std::nullopt;
}

PaneLayoutState PaneLayoutState::initial() {
    PaneLayoutState s;
    s.closed = {TovakPane::terminal};
    return s;
}

void PaneLayoutState::close(TovakPane pane) {
    closed.insert(pane);
    if (maximized == pane) maximized.reset();
    if (focused == pane) {
        // The pane is already in `closed` here, so the search cannot pick it again. If all three
        // are closed, the focus stays where it was.
        for (TovakPane p : {TovakPane::editor, TovakPane::changes, TovakPane::terminal}) {
            if (!closed.count(p)) {
                focused = p;
                break;
            }
        }
    }
}

Json PaneLayoutState::toJson() const {
    Json out = Json::object();
    out.set("focused", std::string(rawText(focused)));
    if (maximized) out.set("maximized", std::string(rawText(*maximized)));
    Json list = Json::array();
    for (TovakPane p : closed) list.push(std::string(rawText(p)));
    out.set("closed", std::move(list));
    out.set("sidebarWidth", sidebarWidth);
    out.set("terminalHeight", terminalHeight);
    out.set("sideTab", std::string(rawText(sideTab)));
    return out;
}

PaneLayoutState PaneLayoutState::fromJson(const Json& value) {
    FieldReader r(value, "窗格布局");
    PaneLayoutState s;
    s.focused = tovakPaneFromRaw(r.textOr("focused", "")).value_or(TovakPane::editor);
    if (auto m = r.optionalTextOr("maximized")) s.maximized = tovakPaneFromRaw(*m);
    // Unknown names are dropped one by one. A missing list means that no pane is closed, unlike in
    // initial().
    for (const auto& raw : r.textListOr("closed"))
        if (auto p = tovakPaneFromRaw(raw)) s.closed.insert(*p);
    // A missing width becomes 320 and a stored 900 is cut to 560, but a width of the wrong type
    // throws and fails the entire layout.
    s.sidebarWidth = std::clamp(r.number("sidebarWidth", 320), 240.0, 560.0);
    s.terminalHeight = std::clamp(r.number("terminalHeight", 240), 120.0, 720.0);
    s.sideTab = sideTabFromRaw(r.textOr("sideTab", "")).value_or(SideTab::files);
    return s;
}

} // namespace tovak
