/*
 * Turns an attention count into tray texts: 0 or less shows no number, 3 shows "3".
 */
#include "Tovak/shell/TrayLabel.h"

namespace tovak {

TrayLabel TrayLabel::forAttention(std::int64_t attentionCount) {
    if (attentionCount < 1) return {std::nullopt, "Tovak：都收好了"};
    const std::string n = std::to_string(attentionCount);
    return {n, "Tovak：" + n + " 个项目需要处理"};
}

} // namespace tovak
