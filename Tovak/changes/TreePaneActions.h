#pragma once
// What the file tab of the side card asks of the rest of the app: open a file, show its change or
// its history, a terminal there or its path sent to one, ignore it, read a deferred folder, and
// create, rename or move to the Trash through the git flows' undoable file actions. The tab calls
// only this seam; ModelTreeActions answers it from the model and its git flows, and tests hand in
// a recording double. A terminal at a path is the terminal area's; until it answers, that item
// does nothing.
#include "Tovak/model/TovakModel.h"

#include <optional>
#include <string>

namespace tovak {

class TreePaneActions {
public:
    virtual ~TreePaneActions() = default;
    virtual void open(const std::string& path) = 0;
    virtual void showChanges(const std::string& path) = 0;
    virtual void showHistory(const std::string& path) = 0;
    virtual void terminalHere(const std::string& path, bool folder) = 0;
    virtual void sendPath(const std::string& path) = 0;
    virtual void ignore(const std::string& path, bool stopTracking) = 0;
    virtual void loadFolder(const std::string& path) = 0;
    virtual void createFile(const std::string& name, const std::string& folder) = 0;
    virtual void renameFile(const std::string& path, const std::string& name) = 0;
    virtual void trashFile(const std::string& path) = 0;
    // Why the item cannot be renamed or moved now (unsaved edits under it), or none.
    virtual std::optional<std::string> fileActionBlocker(const std::string& path) = 0;
    // The project-wide content search with this text.
    virtual void searchContent(const std::string& query) = 0;
};

class GitFlows;

class ModelTreeActions final : public TreePaneActions {
public:
    explicit ModelTreeActions(TovakModel& model);
    void open(const std::string& path) override;
    void showChanges(const std::string& path) override;
    void showHistory(const std::string& path) override;
    void terminalHere(const std::string& path, bool folder) override;
    void sendPath(const std::string& path) override;
    void ignore(const std::string& path, bool stopTracking) override;
    void loadFolder(const std::string& path) override;
    void createFile(const std::string& name, const std::string& folder) override;
    void renameFile(const std::string& path, const std::string& name) override;
    void trashFile(const std::string& path) override;
    std::optional<std::string> fileActionBlocker(const std::string& path) override;
    void searchContent(const std::string& query) override;

private:
    TovakModel& model_;
    GitFlows& flows_;
};

} // namespace tovak
