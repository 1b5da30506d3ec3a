#include "Tovak/terminal/TerminalPaste.h"

#include "Tovak/terminal/TerminalSession.h"

namespace tovak {

TerminalPaste::TerminalPaste(TerminalSession& card, std::string text, Clock& clock, std::function<void(bool)> done)
    : card_(&card), text_(std::move(text)), clock_(clock), done_(std::move(done)) {}

std::shared_ptr<TerminalPaste> TerminalPaste::start(TerminalSession& card, std::string text, Clock& clock,
                                                    std::function<void(bool)> done) {
    std::shared_ptr<TerminalPaste> task(new TerminalPaste(card, std::move(text), clock, std::move(done)));
    task->self_ = task;
    task->check();
    return task;
}

void TerminalPaste::cancel() {
    next_.cancel();
    done_ = nullptr;
    self_.reset();
}

void TerminalPaste::check() {
    // A passed check pastes at once; a failed one waits a pause before the next, and after the
    // last failed one the paste is tried once more (and refuses).
    if (checksLeft_ > 0 && card_ && !(card_->isRunning() && card_->emulator().bracketedPaste())) {
        --checksLeft_;
        next_ = clock_.schedule(pause, [this] { check(); });
        return;
    }
    bool pasted = card_ && card_->pasteBracketed(text_);
    std::shared_ptr<TerminalPaste> keep = std::move(self_);
    if (auto done = std::move(done_)) done(pasted);
}

std::string TerminalPaste::changeDirectoryCommand(const std::string& path) {
    std::string command = "cd '";
    for (char c : path) {
        if (c == '\'') command += "'\\''";
        else command += c;
    }
    return command + "'";
}

} // namespace tovak
