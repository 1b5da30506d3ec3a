#pragma once
// Taking a project out of the list and forgetting everything the app keeps for it; its files on
// disk are never touched. The open project is never removed while it is open: the rail's removal
// switches to another project first and finishes after that open. A removal saves at once, and
// when the save or ending the project's background terminals fails, the list, the preferences
// and the review comments are put back (and saved again, so the file holds the project again).
//
// The terminal service's side (listing, confirming and ending a project's background sessions)
// is reached through `RemovalTerminals`; without a service (and for demo projects) there are no
// sessions, so removal asks nothing and ends nothing.
#include "TovakCore/pty/PTYProtocol.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class TovakModel;

class RemovalTerminals {
public:
    virtual ~RemovalTerminals() = default;
    virtual bool hasService() const { return false; }
    // The service's sessions of the project; throws on failure.
    virtual std::vector<PTYProtocol::Session> backgroundSessions(TovakModel&, const std::string& /*root*/) { return {}; }
    // "移除项目并关闭终端？" when programs still run there; answers true without asking otherwise.
    virtual void confirmRemovingProject(TovakModel&, const std::string& /*path*/,
                                        const std::vector<PTYProtocol::Session>& /*sessions*/,
                                        std::function<void(bool)> answer) {
        answer(true);
    }
    // Ends these service sessions; throws on failure.
    virtual void kill(const std::set<std::string>& /*ids*/) {}
    virtual void forgetBackgroundTerminals(TovakModel&, const std::set<std::string>& /*ids*/) {}
    // Reads the service's session list again (after a relocation moved a project's root).
    virtual void refreshBackgroundTerminalList() {}
};

namespace ProjectRemoval {

// The running programs' question and its buttons.
inline constexpr const char* confirmTitle = "移除项目并关闭终端？";
inline constexpr const char* confirmText = "这些程序还在运行，移除项目会结束它们。";
// The rail's confirmation: title, text (with the switch note for the open project), buttons.
std::string railConfirmationTitle(const std::string& name);
std::string railConfirmationText(bool isOpenProject);

// The removal itself; `done` gets whether the project was removed (no busy test, no switch).
void removeProject(TovakModel& model, const std::string& root, RemovalTerminals& terminals,
                   std::function<void(bool)> done = {});
// The alert's "从项目列表移除" for `missingProjectPath`.
void removeMissingProject(TovakModel& model, RemovalTerminals& terminals, std::function<void(bool)> done = {});
// False only for the open project when no other project is listed.
bool canRemoveProject(const TovakModel& model, const std::string& root);
// The rail's removal: switches away from the open project first.
void requestRemoveProject(TovakModel& model, const std::string& root, RemovalTerminals& terminals);
// Completes a removal recorded before a switch; run first thing after every completed open.
void removePendingProjectAfterSwitch(TovakModel& model, RemovalTerminals& terminals);

// Drops what this run holds for the project: editors, terminal cards and their layout, undo and
// redo, agent turns and the event-log offset. Shared with relocation. The cards are closed first:
// removal stops them (their service sessions are already ended), relocation detaches them, so
// that their shells live on in the service.
enum class CardEnd { stop, detach };
void dropWorkingState(TovakModel& model, const std::string& root, CardEnd cards);

} // namespace ProjectRemoval

} // namespace tovak
