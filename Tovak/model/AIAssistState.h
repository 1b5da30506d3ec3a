#pragma once
// The AI assist card of the main window: one piece of text handed to a model in a mode, the
// answer as it streams in, and the follow-up questions asked about it. The AI area runs the
// requests and fills it; the model holds it (none while no card is shown).
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct AIAssistState {
    // plain: retold in plain words; deAI: machine-written filler removed; translate; explain a
    // change; ask: a question about a selection.
    enum class Mode { plain, deAI, translate, explain, ask };
    struct Turn {
        std::string question;
        std::string answer;
        friend bool operator==(const Turn&, const Turn&) = default;
    };
    Mode mode = Mode::plain;
    std::string source;  // the title of what is asked about
    std::string input;   // the text
    std::string output;
    bool running = false;
    std::optional<std::string> error;
    std::vector<Turn> turns;
    friend bool operator==(const AIAssistState&, const AIAssistState&) = default;
};

} // namespace tovak
