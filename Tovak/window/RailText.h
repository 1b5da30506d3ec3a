#pragma once
// The small derived values of the project rail and its host: the rail's inset and width under a
// theme, whether names expand by themselves, and the texts of a project row, the pane restore
// buttons, the menus and the two dialogs. Plain functions over plain values, so the rail's
// widgets only lay them out.
#include "Tovak/model/AgentAttention.h"
#include "Tovak/theme/TovakAppearance.h"
#include "Tovak/theme/TovakTheme.h"
#include "Tovak/window/RailEntry.h"
#include "Tovak/workspace/PaneLayout.h"

#include <optional>
#include <string>

namespace tovak {

namespace RailMetrics {
inline constexpr double expandedWidth = 168;
inline constexpr double collapsedWidth = 48;
inline constexpr double rowWidth = 152;        // expanded width less 8 on each side
inline constexpr double collapsedHighlight = 32;
inline constexpr double autoExpandWidth = 1180;

// Terrazzo: its pane gap; another theme that draws a dark rail: that theme's pane gap; else 0.
double inset(const TovakTheme& theme);
// Only terrazzo, and only at a content width of at least 1180.
bool expandsNamesByItself(const TovakTheme& theme, double width);
// inset + 168 or + 48.
double projectRailWidth(const TovakTheme& theme, bool expanded);
} // namespace RailMetrics

// What a project row shows and says (project and worktree entries).
struct ProjectRowText {
    std::string title;
    std::string tooltip;
    std::string spokenLabel;
    bool worktree = false;
    bool current = false;
    friend bool operator==(const ProjectRowText&, const ProjectRowText&) = default;

    static ProjectRowText of(const RailEntry& entry, const std::optional<std::string>& repositoryPath,
                             const std::optional<AgentAttention>& attention);
};

// Pane titles and shortcut digits ("文件与改动" 1, "编辑器" 2, "终端" 3) and the rail's symbols.
std::string paneTitle(TovakPane pane);
int paneDigit(TovakPane pane);
std::string paneSymbol(TovakPane pane);
// "恢复" + title + "（⌘" + digit + "）", with Ctrl standing for ⌘ here.
std::string paneRestoreHelp(TovakPane pane);

// The appearance menu's symbol and help ("明暗：…· 主题：…").
std::string appearanceSymbol(TovakAppearance appearance);
std::string appearanceMenuHelp(TovakAppearance appearance, const TovakTheme& theme);
// "增大字号（当前 N）" with the whole-number part of the size.
std::string increaseFontTitle(double editorFontSize);

// The removal confirmation of a project.
std::string removalTitle(const std::string& name);
std::string removalMessage(bool isOpenProject);

// The emoji dialog keeps the first character (a whole grapheme cluster) as typed; none when empty.
std::optional<std::string> firstEmoji(const std::string& typed);

} // namespace tovak
