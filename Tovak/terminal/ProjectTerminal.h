#pragma once
// A terminal card as the model holds it: the model's tab record (id, name, background session,
// folders) over the card's own TerminalSession. The model compares tabs by object, so one card
// is one ProjectTerminal for its whole life; its record follows the session on every change, so
// what the model saves is what the card shows.
#include "Tovak/model/TerminalSessionBase.h"
#include "Tovak/terminal/TerminalSession.h"

#include <memory>

namespace tovak {

class ProjectTerminal final : public TerminalSessionBase {
public:
    explicit ProjectTerminal(TerminalSession::Options options);
    ~ProjectTerminal() override;

    TerminalSession& session() const { return *session_; }
    Uuid uuid() const { return session_->id(); }
    // The card's name: stored in both the record and the session, whose label shows it.
    void rename(const std::string& text);

    std::optional<std::string> currentDirectory() const override { return session_->currentDirectory(); }

    // The card behind one of the model's tabs; nothing for a tab of another kind.
    static std::shared_ptr<ProjectTerminal> of(const TerminalSessionPointer& tab) {
        return std::dynamic_pointer_cast<ProjectTerminal>(tab);
    }

private:
    void follow();

    std::unique_ptr<TerminalSession, void (*)(TerminalSession*)> session_;
};

} // namespace tovak
