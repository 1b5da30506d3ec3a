#pragma once
// The palette's fixed table of commands: each wraps an existing model operation, with a stable
// id, a title (some depend on the model's state), search keywords in Chinese and English, and
// the condition under which it is offered. The table is rebuilt from the model on every call, so
// a command looked up again at pick time runs only if it is still enabled then.
#include <functional>
#include <string>
#include <vector>

namespace tovak {

class PaletteModel;

struct PaletteCommand {
    std::string id;
    std::string title;
    std::string keywords;
    bool enabled = false;
    std::function<void()> run;
};

// The 40 commands in table order, reading `model` now; `run` calls into the same model, which
// must outlive the returned list (the owner rebuilds the list rather than keep it).
std::vector<PaletteCommand> paletteCommands(PaletteModel& model);

// Types the slash command into the agent's terminal, revealing the terminal pane first when it
// is hidden or has no session.
void sendAgentCommand(PaletteModel& model, const std::string& text);

} // namespace tovak
