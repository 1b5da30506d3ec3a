#pragma once
// Putting prepared text into a card's shell the way the app always does: one bracketed paste and
// never a line end, so nothing runs until the user presses Return. A card that was just opened may
// not have started its shell yet, so the paste waits (up to 30 checks, 50 ms apart on the given
// clock) until the card runs and its program has switched bracketed paste on; when that never
// happens the caller is told, and puts the text on the clipboard instead.
#include "Tovak/model/Clock.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

namespace tovak {

class TerminalSession;

class TerminalPaste : public std::enable_shared_from_this<TerminalPaste> {
public:
    static constexpr int checks = 30;
    static constexpr Clock::Duration pause{50};

    // Starts the wait; `done` runs once with whether the text went in. The task keeps itself
    // alive until then; cancel() through the returned handle drops it without calling `done`.
    static std::shared_ptr<TerminalPaste> start(TerminalSession& card, std::string text, Clock& clock,
                                                std::function<void(bool pasted)> done);
    void cancel();

    // The shell command that changes to `path`, single-quoted so that any name reaches the shell
    // unchanged: "cd '" + the path with every ' written as '\'' + "'".
    static std::string changeDirectoryCommand(const std::string& path);

private:
    TerminalPaste(TerminalSession& card, std::string text, Clock& clock, std::function<void(bool)> done);
    void check();

    QPointer<TerminalSession> card_;
    std::string text_;
    Clock& clock_;
    std::function<void(bool)> done_;
    int checksLeft_ = checks;
    ScheduledCall next_;
    std::shared_ptr<TerminalPaste> self_;
};

} // namespace tovak
