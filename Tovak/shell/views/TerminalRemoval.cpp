/*
 * Passes the terminal steps of removing a project on to the terminal model given at construction,
 * or to its service, turning session ids from text into Uuid where those need it. The TovakModel
 * parameters are not used.
 */
#include "Tovak/shell/views/TerminalRemoval.h"

#include "Tovak/terminal/TerminalModel.h"

namespace tovak {

namespace {

// Session ids travel as text; a text that is no id names no session.
std::vector<Uuid> uuids(const std::set<std::string>& ids) {
    std::vector<Uuid> out;
    for (const std::string& id : ids)
        if (auto uuid = Uuid::parse(id)) out.push_back(*uuid);
    return out;
}

} // namespace

bool TerminalRemoval::hasService() const { return terminals_.terminalService() != nullptr; }

std::vector<PTYProtocol::Session> TerminalRemoval::backgroundSessions(TovakModel&, const std::string& root) {
    return terminals_.backgroundSessions(root);
}

void TerminalRemoval::confirmRemovingProject(TovakModel&, const std::string& path,
                                             const std::vector<PTYProtocol::Session>& sessions,
                                             std::function<void(bool)> answer) {
    // The answer comes before this returns, so the caller must be ready for it inside the call.
    answer(terminals_.confirmRemovingProject(sessions, path));
}

void TerminalRemoval::kill(const std::set<std::string>& ids) {
    const TerminalService* service = terminals_.terminalService();
    const std::vector<Uuid> sessions = uuids(ids);
    if (!service || sessions.empty()) return;
    // `sessions` is a local captured by reference, so run has to finish the block before it
    // returns.
    service->queue().run([service, &sessions] { service->kill(sessions); });
}

void TerminalRemoval::forgetBackgroundTerminals(TovakModel&, const std::set<std::string>& ids) {
    // Unlike in kill, a set without a valid id is still passed on, as an empty one.
    const std::vector<Uuid> sessions = uuids(ids);
    terminals_.forgetBackgroundTerminals(std::set<Uuid>(sessions.begin(), sessions.end()));
}

void TerminalRemoval::refreshBackgroundTerminalList() { terminals_.refreshBackgroundTerminalList(); }

} // namespace tovak
