#include "TovakHook/Hook.h"

#include "TovakCore/code/TurnCallCheck.h"

namespace tovak::hook {

std::optional<std::string> stopCheck(const Context& context, const std::string& batch) {
    if (!context.check) return std::nullopt;
    if (context.input.stringAt("hook_event_name") != std::optional<std::string>("Stop")) return std::nullopt;
    // The agent already continued once because of this hook: let it stop this time.
    if (context.input.boolAt("stop_hook_active") == std::optional<bool>(true)) return std::nullopt;
    return TurnCallCheck::run(context.root, context.gitDir, batch);
}

std::string blockDecision(const std::string& reason) {
    return Json::object({{"decision", "block"}, {"reason", reason}}).data();
}

} // namespace tovak::hook
