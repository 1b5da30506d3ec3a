#include "Tovak/terminal/ProjectTerminal.h"

namespace tovak {

namespace {
// A card may be dropped from inside one of its own callbacks; let the event loop delete it.
void deleteLater(TerminalSession* session) { session->deleteLater(); }
} // namespace

ProjectTerminal::ProjectTerminal(TerminalSession::Options options)
    : session_(new TerminalSession(std::move(options)), &deleteLater) {
    follow();
    QObject::connect(session_.get(), &TerminalSession::changed, session_.get(), [this] { follow(); });
}

ProjectTerminal::~ProjectTerminal() { QObject::disconnect(session_.get(), nullptr, session_.get(), nullptr); }

void ProjectTerminal::follow() {
    id = session_->id().text();
    name = session_->name();
    backgroundID = session_->backgroundID() ? std::optional<std::string>(session_->backgroundID()->text()) : std::nullopt;
    lastDirectory = session_->lastDirectory();
    startDirectory = session_->startDirectory();
}

void ProjectTerminal::rename(const std::string& text) {
    session_->setName(text);
    follow();
}

} // namespace tovak
