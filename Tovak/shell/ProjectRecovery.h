#pragma once
// The ways out when a project folder cannot be opened: it is gone (relocate it or remove it from
// the list) or it is no repository (turn it into one and open it, or choose another folder). The
// model holds the two marks (`missingProjectPath`, `notRepositoryPath`) and the message; these
// operations set and clear them, and the main window's alert "操作未完成" offers the buttons that
// `recoveryChoices` lists. Relocation moves everything the app keeps for the project (its record,
// review comments, selection) to the new root, and puts it all back when the second save fails.
#include "Tovak/model/Deferred.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class RemovalTerminals;
class TovakModel;

namespace ProjectRecovery {

// The alert's buttons for the model's marks, in order; the last is always "知道了".
enum class Choice { relocate, remove, enableGit, chooseOther, dismiss };
std::vector<Choice> recoveryChoices(const TovakModel& model);
std::string choiceTitle(Choice choice);

// "知道了": clears the message and both marks.
void dismiss(TovakModel& model);
// "选择其他文件夹…": clears the mark and the message, then shows the open panel.
void chooseOtherFolder(TovakModel& model, const std::function<void()>& showOpenFolderPanel);

// A folder git does not see as a repository: the mark, the message, an activity entry.
void reportNotRepository(TovakModel& model, const std::string& path);

// "启用 Git 并打开": git init in the marked folder, then opens it as a new project.
void enableGitAndOpen(TovakModel& model);

// The name of the listed project of `missingProjectPath`, "项目" without one.
std::string missingProjectName(const TovakModel& model);

// "重新定位…": asks for the new folder (`choose` shows the panel with this title and button and
// gives the chosen folder, or none), moves the project there and reopens it.
using FolderChooser = std::function<void(const std::string& title, const std::string& button,
                                         std::function<void(std::optional<std::string>)> chosen)>;
void relocateMissingProject(TovakModel& model, const FolderChooser& choose, RemovalTerminals* terminals = nullptr);

// Moves the missing project to the repository that holds `folder`; settles with the new root,
// or none when it did not happen (the failure is reported). With a terminal service whose
// sessions were restored at start, its session list is read again afterwards.
Deferred<std::optional<std::string>> relocateProject(TovakModel& model, const std::string& folder,
                                                     RemovalTerminals* terminals = nullptr);

// What the alert's buttons need of the window and of the terminal service.
struct RecoveryHooks {
    std::function<void()> showOpenFolderPanel;
    FolderChooser chooseFolder;
    RemovalTerminals* terminals = nullptr;  // none: no terminal service
};
// Carries out one of the alert's choices ("重新定位…" clears the message first).
void choose(TovakModel& model, Choice choice, const RecoveryHooks& hooks);

} // namespace ProjectRecovery

} // namespace tovak
