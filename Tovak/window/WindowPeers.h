#pragma once
// The main window's seam to operations other areas own: project removal and icons (shell and
// project board), the agent activity capsule and sessions (agent turns and sessions), the pull
// sheet (git flows), the file manager, the open panels. Each method is shaped by what that area
// offers the window. `ModelWindowPeers` does what can be done over the model alone (a plain
// removal, storing an icon choice, revealing a folder); the shell hands in the real set as the
// areas arrive, and tests record calls through a double.
#include "Tovak/model/AgentAttention.h"
#include "Tovak/theme/ThemeSettings.h"
#include "Tovak/workspace/PreferenceValues.h"
#include "Tovak/workspace/ProjectPreferences.h"

#include <optional>
#include <string>

namespace tovak {

class TovakModel;

class WindowPeers {
public:
    virtual ~WindowPeers() = default;

    // Project list.
    virtual bool canRemoveProject(const std::string& rootPath) = 0;
    virtual void requestRemoveProject(const std::string& rootPath) = 0;
    virtual bool setProjectIcon(const std::optional<ProjectIcon>& icon, const std::string& rootPath) = 0;
    virtual void chooseProjectIcon(const std::string& rootPath) = 0;
    virtual void reloadProjectIcon(const ProjectPreferences& project) = 0;
    virtual std::optional<AgentAttention> attention(const std::string& rootPath, bool includingWorktrees) = 0;

    // Panels and outside programs.
    virtual void openFolder() = 0;          // the open panel, then TovakModel::openFolder
    virtual void openStandaloneFile() = 0;  // "打开文件…"
    virtual void revealInFileManager(const std::string& path) = 0;
    virtual void openPull() = 0;

    // Agents.
    virtual void updateActivityCapsule() = 0;
    // Some agent session starts, answers or switches its model.
    virtual bool agentAnswering() = 0;

    // The update item of the status bar shows.
    virtual bool canUpdate() = 0;

    // The appearance menu's theme and reading choices (the shell's adapters over the model);
    // without them the menu offers only the font size.
    virtual ThemeSettings* themeSettings() { return nullptr; }
    virtual MarkdownReadingSettings* readingSettings() { return nullptr; }
};

class ModelWindowPeers : public WindowPeers {
public:
    explicit ModelWindowPeers(TovakModel& model) : model_(model) {}

    // Listed, and either not open or not the only project.
    bool canRemoveProject(const std::string& rootPath) override;
    // A project that is not open leaves the list at once; the open one after a switch to the
    // first other listed project.
    void requestRemoveProject(const std::string& rootPath) override;
    bool setProjectIcon(const std::optional<ProjectIcon>& icon, const std::string& rootPath) override;
    void chooseProjectIcon(const std::string&) override {}
    void reloadProjectIcon(const ProjectPreferences&) override {}
    std::optional<AgentAttention> attention(const std::string&, bool) override { return std::nullopt; }
    void openFolder() override {}
    void openStandaloneFile() override {}
    void revealInFileManager(const std::string& path) override;
    void openPull() override {}
    void updateActivityCapsule() override {}
    bool agentAnswering() override { return false; }
    bool canUpdate() override { return false; }

protected:
    TovakModel& model_;
};

} // namespace tovak
