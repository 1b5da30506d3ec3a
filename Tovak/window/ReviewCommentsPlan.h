#pragma once
// The review-comments button of the editor card, worked out from the comments of the open
// repository: hidden without comments; its label counts the active ones (and the outdated ones
// apart); a plain click sends the active comments to the terminal; the menu hands them on,
// lists each active comment to jump to or delete, lists the outdated ones (never sent) apart,
// and clears comments. Outdated comments are only ever listed and deleted.
#include "Tovak/window/MenuEntry.h"
#include "Tovak/window/WindowPeers.h"

#include <string>
#include <vector>

namespace tovak {

struct ReviewCommentsPlan {
    bool shown = false;
    std::string label;
    std::string help = "点击发送到终端（Ctrl+Alt+Enter），也可以从菜单跳到评论或加到 AI 输入框";
    std::function<void()> primary;  // the click on the button itself
    std::vector<MenuEntry> entries;

    static ReviewCommentsPlan make(WindowPeers& peers);
};

// path + ":" + line label + " · " + the body's first 24 characters.
std::string reviewCommentRowTitle(const ReviewComment& comment);

} // namespace tovak
