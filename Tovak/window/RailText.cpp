/*
 * Derives the rail's measurements and the wording that goes with it from plain values. The width
 * functions combine the theme's inset with fixed widths, and ProjectRowText::of turns a rail entry
 * into its title, tooltip and spoken label. The remaining functions map panes, appearances and
 * dialog states to texts and symbol names; paneRestoreHelp builds on paneTitle and paneDigit, so
 * these stay in step.
 */
#include "Tovak/window/RailText.h"

#include "TovakCore/base/Unicode.h"

#include <cmath>

namespace tovak {

namespace RailMetrics {

double inset(const TovakTheme& theme) {
    const ThemeStyle& style = theme.resolvedDefinition().style;
    // Tested before darkRail, so this theme gets its gap whatever that flag says.
    if (theme.rawValue() == "terrazzo") return style.paneGap;
    return style.darkRail ? style.paneGap : 0;
}

bool expandsNamesByItself(const TovakTheme& theme, double width) {
    return theme.rawValue() == "terrazzo" && width >= autoExpandWidth;
}

double projectRailWidth(const TovakTheme& theme, bool expanded) {
    // With an inset of 0 the rail is 168 wide expanded and 48 collapsed.
    return inset(theme) + (expanded ? expandedWidth : collapsedWidth);
}

} // namespace RailMetrics

ProjectRowText ProjectRowText::of(const RailEntry& entry, const std::optional<std::string>& repositoryPath,
                                  const std::optional<AgentAttention>& attention) {
    ProjectRowText t;
    const ProjectPreferences& p = entry.project;
    t.worktree = entry.kind == RailEntry::Kind::worktreeProject;
    // Compares the paths as written, without resolving links; with no open repository no row is
    // current.
    t.current = repositoryPath && *repositoryPath == p.rootPath;
    // Carries its own leading line break, so without attention the texts end cleanly with no empty
    // line.
    const std::string suffix = attention ? "\n" + attention->text : std::string();
    if (t.worktree) {
        t.title = entry.title;
        // Names the parent project entry's own name first, then the worktree's title, with the
        // full path on the second line.
        t.tooltip = p.name + " 的工作树：" + entry.title + "\n" + p.rootPath + suffix;
        t.spokenLabel = "工作树 " + entry.title + suffix;
    } else {
        t.title = p.name;
        t.tooltip = p.name + "\n" + p.rootPath + suffix;
        t.spokenLabel = p.name + suffix;
    }
    return t;
}

std::string paneTitle(TovakPane pane) {
    switch (pane) {
    case TovakPane::changes: return "文件与改动";
    case TovakPane::editor: return "编辑器";
    case TovakPane::terminal: return "终端";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {};
}

// Depends on the enumerators' order: changes, editor and terminal must stay 0, 1 and 2 to give the
// digits 1, 2 and 3. Reordering them would change the shortcut shown.
int paneDigit(TovakPane pane) { return static_cast<int>(pane) + 1; }

std::string paneSymbol(TovakPane pane) {
    switch (pane) {
    case TovakPane::changes: return "sidebar.left";
    case TovakPane::editor: return "doc.text";
    case TovakPane::terminal: return "terminal";
    }
    return {};
}

std::string paneRestoreHelp(TovakPane pane) {
    // For the editor this gives "恢复编辑器（Ctrl+2）".
    return "恢复" + paneTitle(pane) + "（Ctrl+" + std::to_string(paneDigit(pane)) + "）";
}

std::string appearanceSymbol(TovakAppearance appearance) {
    switch (appearance) {
    case TovakAppearance::system: return "circle.lefthalf.filled";
    case TovakAppearance::light: return "sun.max";
    case TovakAppearance::dark: return "moon";
    }
    return {};
}

std::string appearanceMenuHelp(TovakAppearance appearance, const TovakTheme& theme) {
    // Anything other than light or dark is described as following the system.
    const char* name = appearance == TovakAppearance::light ? "浅色"
                       : appearance == TovakAppearance::dark ? "深色"
                                                              : "跟随系统";
    return std::string("明暗：") + name + " · 主题：" + theme.resolvedDefinition().title;
}

std::string increaseFontTitle(double editorFontSize) {
    // A size of 13.9 shows as 13; the integer cast also keeps to_string from printing decimals.
    return "增大字号（当前 " + std::to_string(static_cast<long long>(std::trunc(editorFontSize))) + "）";
}

std::string removalTitle(const std::string& name) { return "从项目列表移除「" + name + "」？"; }

std::string removalMessage(bool isOpenProject) {
    const std::string rest = "只从 Tovak 的列表移除，不会删除磁盘上的文件；这个项目的审阅评论会一起清掉。";
    // Removing the open project adds a leading sentence saying that another project is opened
    // first.
    return isOpenProject ? "会先切换到另一个项目。" + rest : rest;
}

std::optional<std::string> firstEmoji(const std::string& typed) {
    if (typed.empty()) return std::nullopt;
    return graphemePrefix(typed, 1);
}

} // namespace tovak
