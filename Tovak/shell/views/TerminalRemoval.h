#pragma once
// The terminal service's share of removing a project, over the terminal model: the project's
// background sessions, the question before programs that still run there are ended, and ending
// and forgetting them.
#include "Tovak/shell/ProjectRemoval.h"

namespace tovak {

class TerminalModel;

class TerminalRemoval final : public RemovalTerminals {
public:
    explicit TerminalRemoval(TerminalModel& terminals) : terminals_(terminals) {}

    bool hasService() const override;
    std::vector<PTYProtocol::Session> backgroundSessions(TovakModel& model, const std::string& root) override;
    void confirmRemovingProject(TovakModel& model, const std::string& path,
                                const std::vector<PTYProtocol::Session>& sessions,
                                std::function<void(bool)> answer) override;
    void kill(const std::set<std::string>& ids) override;
    void forgetBackgroundTerminals(TovakModel& model, const std::set<std::string>& ids) override;
    void refreshBackgroundTerminalList() override;

private:
    TerminalModel& terminals_;
};

} // namespace tovak
