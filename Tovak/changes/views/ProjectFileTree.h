#pragma once
// The project's files as a tree for the file tab: the model's scanned nodes filtered by the
// committed query (a node whose path contains it, case-insensitively, stays with everything under
// it; a folder stays for its matching descendants and opens while the filter is on), each changed
// file with its one-letter mark, folders opened from the shared expansion, deferred folders read
// when opened. A double click opens a file; the context menu offers the item's actions. Every
// action goes out through TreePaneActions. A stand-in for the project files area's own tree.
#include "Tovak/changes/TreePaneActions.h"
#include "Tovak/model/ProjectTreeExpansion.h"
#include "Tovak/model/ProjectTreeSnapshot.h"

#include <QTreeWidget>

#include <functional>
#include <map>

class QMenu;

namespace tovak {

struct ProjectTreeCallbacks {
    std::function<void(const std::string& folder)> newFile;
    std::function<void(const std::string& path)> rename;
    std::function<void(const std::string& path)> remove;
};

class ProjectFileTree final : public QTreeWidget {
    Q_OBJECT
public:
    ProjectFileTree(TreePaneActions& actions, ProjectTreeExpansion& expansion, ProjectTreeCallbacks callbacks,
                    QWidget* parent = nullptr);

    // Rebuilds the rows from the nodes, the query and the change marks.
    void setTree(const std::vector<ProjectFileNode>& nodes, const std::string& query,
                 const std::map<std::string, std::string>& codes, bool busy);
    void setSelectedPath(const std::optional<std::string>& path);
    // The menu of one row, as the context menu shows it.
    QMenu* menuFor(const std::string& path, QWidget* parent);
    // The path of every row shown, depth first (closed folders' children included).
    std::vector<std::string> shownPaths() const;
    QTreeWidgetItem* itemFor(const std::string& path) const;

    // Whether the node stays under the query, and the nodes kept.
    static bool matches(const ProjectFileNode& node, const std::string& foldedQuery);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void add(QTreeWidgetItem* parent, const ProjectFileNode& node, const std::string& folded);
    TreePaneActions& actions_;
    ProjectTreeExpansion& expansion_;
    ProjectTreeCallbacks callbacks_;
    std::map<std::string, std::string> codes_;
    std::map<std::string, QTreeWidgetItem*> items_;
    std::map<std::string, bool> folders_;  // path → is a folder
    bool busy_ = false;
    bool filtering_ = false;
    bool building_ = false;
};

} // namespace tovak
