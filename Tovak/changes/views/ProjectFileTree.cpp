/*
 * Shows project files as a two-column tree and turns clicks, expansion and menu choices into calls
 * on the actions and callbacks it was given. Each update discards all rows and rebuilds them
 * recursively, refilling the path lookups on the way and then restoring selection and scroll
 * position. Which folders are open lives in a shared expansion object outside the widget, so it
 * survives rebuilds. A building flag keeps the tree's own expanding and collapsing from being
 * recorded there as the user's.
 */
#include "Tovak/changes/views/ProjectFileTree.h"

#include "Tovak/theme/views/ThemeScope.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

namespace tovak {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Column 0 stores the full path under this role. Notice rows have none, and an empty path is how
// other methods recognise them.
constexpr int pathRole = Qt::UserRole + 1;
} // namespace

// `actions` and `expansion` are kept as references and must outlive the tree.
ProjectFileTree::ProjectFileTree(TreePaneActions& actions, ProjectTreeExpansion& expansion, ProjectTreeCallbacks callbacks,
                                 QWidget* parent)
    : QTreeWidget(parent), actions_(actions), expansion_(expansion), callbacks_(std::move(callbacks)) {
    setObjectName("project-file-tree");
    setColumnCount(2);
    setHeaderHidden(true);
    // By default the last column would take the spare width; here the names take it and the marks
    // stay as narrow as their content.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setFrameShape(QFrame::NoFrame);
    // Lets Qt measure one row and reuse the height, which holds only while all rows are equally
    // tall.
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const std::string path = item->data(0, pathRole).toString().toStdString();
        if (!folders_[path]) actions_.open(path);
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (building_) return;
        const std::string path = item->data(0, pathRole).toString().toStdString();
        // The two sets have opposite meanings. Under a filter folders are open unless listed as
        // collapsed; without one they are closed unless listed as expanded. Closing a folder
        // during a search therefore leaves the normal view as it was.
        if (filtering_) expansion_.searchCollapsedPaths.erase(path);
        else expansion_.expandedPaths.insert(path);
        if (item->data(1, Qt::UserRole).toBool()) actions_.loadFolder(path);  // deferred: read it now
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (building_) return;
        const std::string path = item->data(0, pathRole).toString().toStdString();
        if (filtering_) expansion_.searchCollapsedPaths.insert(path);
        else expansion_.expandedPaths.erase(path);
    });
}

bool ProjectFileTree::matches(const ProjectFileNode& node, const std::string& folded) {
    // An empty query matches everything. `folded` must already be case-folded, since only the path
    // is folded here.
    if (folded.empty() || foldCase(node.path).find(folded) != std::string::npos) return true;
    for (const auto& child : node.children)
        if (matches(child, folded)) return true;
    return false;
}

void ProjectFileTree::add(QTreeWidgetItem* parent, const ProjectFileNode& node, const std::string& folded) {
    const bool self = folded.empty() || foldCase(node.path).find(folded) != std::string::npos;
    // A folder that doesn't match stays if a descendant does: "main" keeps `src` for
    // `src/main.cpp` but drops `src/util.cpp`.
    if (!self && !matches(node, folded)) return;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, qs(node.name));
    item->setData(0, pathRole, qs(node.path));
    item->setToolTip(0, qs(node.path));
    items_[node.path] = item;
    folders_[node.path] = node.isDirectory;
    if (node.isIgnored) item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    // "A" and "D" get their own colours; any other code is coloured as modified.
    if (auto code = codes_.find(node.path); code != codes_.end()) {
        item->setText(1, qs(code->second));
        item->setForeground(1, themeEnvironment(this).color(code->second == "A"   ? ThemeToken::added
                                                            : code->second == "D" ? ThemeToken::removed
                                                                                  : ThemeToken::modified));
    }
    if (!node.isDirectory) return;
    // A deferred folder may have no child rows yet, and without a forced arrow the user couldn't
    // open it to start the read.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    item->setData(1, Qt::UserRole, node.deferred);
    if (node.notice) {
        // The notice comes before the children and has no flags, so it can't be selected or
        // activated.
        auto* note = new QTreeWidgetItem(item);
        note->setText(0, qs(*node.notice));
        note->setFlags(Qt::NoItemFlags);
    }
    // Under a filter, everything under a matching node stays.
    for (const auto& child : node.children) add(item, child, self ? std::string() : folded);
    const bool open = filtering_ ? !expansion_.searchCollapsedPaths.count(node.path) : expansion_.expandedPaths.count(node.path) > 0;
    // Sends the expanded signal, which the handler ignores because setTree has `building_` set.
    item->setExpanded(open);
}

void ProjectFileTree::setTree(const std::vector<ProjectFileNode>& nodes, const std::string& query,
                              const std::map<std::string, std::string>& codes, bool busy) {
    building_ = true;
    // Saved as a path because `clear()` deletes the items. For the same reason, pointers from
    // itemFor hold only until the next setTree.
    const std::string selected = currentItem() ? currentItem()->data(0, pathRole).toString().toStdString() : std::string();
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    clear();
    items_.clear();
    folders_.clear();
    codes_ = codes;
    busy_ = busy;
    // A query of only blanks trims to nothing and counts as no filter. The filter flag, marks and
    // lookups must be ready before the first `add`, which reads or fills them.
    const std::string folded = foldCase(trimWhitespaceAndNewlines(query));
    filtering_ = !folded.empty();
    // Seeding waits for an unfiltered view, and the stored flag keeps later rebuilds from
    // reopening folders the user closed.
    if (!filtering_ && !expansion_.seededExpansion) {
        // A project shown for the first time opens its top-level folders once.
        for (const auto& n : nodes)
            if (n.isDirectory && !n.deferred) expansion_.expandedPaths.insert(n.path);
        expansion_.seededExpansion = true;
    }
    for (const auto& node : nodes) add(nullptr, node, folded);
    if (!selected.empty()) setSelectedPath(selected);
    // Restored after the selection, because making a row current can scroll the view.
    verticalScrollBar()->setValue(scroll);
    building_ = false;
}

void ProjectFileTree::setSelectedPath(const std::optional<std::string>& path) {
    QTreeWidgetItem* item = path ? itemFor(*path) : nullptr;
    // Restores the earlier value instead of clearing it: setTree calls this in the middle of a
    // rebuild and still needs the guard afterwards. A null or unknown path clears the current row.
    const bool was = building_;
    building_ = true;
    setCurrentItem(item);
    building_ = was;
}

QTreeWidgetItem* ProjectFileTree::itemFor(const std::string& path) const {
    auto it = items_.find(path);
    return it == items_.end() ? nullptr : it->second;
}

std::vector<std::string> ProjectFileTree::shownPaths() const {
    std::vector<std::string> out;
    // The iterator takes a non-const tree, hence the cast; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<ProjectFileTree*>(this)); *it; ++it) {
        const QString path = (*it)->data(0, pathRole).toString();
        if (!path.isEmpty()) out.push_back(path.toStdString());
    }
    return out;
}

// Each action holds its own copy of the path, so a rebuild while the menu is open doesn't affect
// it. Marks and the busy state are those of the last setTree.
QMenu* ProjectFileTree::menuFor(const std::string& path, QWidget* parent) {
    const bool folder = folders_[path];
    auto* menu = new QMenu(parent);
    if (!folder) {
        menu->addAction(QString::fromUtf8("打开"), this, [this, path] { actions_.open(path); });
        if (codes_.count(path)) menu->addAction(QString::fromUtf8("看改动"), this, [this, path] { actions_.showChanges(path); });
        menu->addAction(QString::fromUtf8("只看这个文件的提交历史"), this, [this, path] { actions_.showHistory(path); })->setEnabled(!busy_);
    } else {
        // An unset callback is skipped, since calling an empty std::function throws.
        menu->addAction(QString::fromUtf8("在这里新建文件…"), this, [this, path] { if (callbacks_.newFile) callbacks_.newFile(path); })
            ->setEnabled(!busy_);
    }
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("在这里打开终端"), this, [this, path, folder] { actions_.terminalHere(path, folder); });
    menu->addAction(QString::fromUtf8("把路径发到终端"), this, [this, path] { actions_.sendPath(path); });
    menu->addSeparator();
    // A blocker disables both rename and delete, but its reason is shown only in the rename label,
    // in brackets.
    const auto blocker = actions_.fileActionBlocker(path);
    QString rename = QString::fromUtf8("重命名…");
    if (blocker) rename += QString::fromUtf8("（") + qs(*blocker) + QString::fromUtf8("）");
    menu->addAction(rename, this, [this, path] { if (callbacks_.rename) callbacks_.rename(path); })->setEnabled(!busy_ && !blocker);
    menu->addAction(QString::fromUtf8("移到废纸篓…"), this, [this, path] { if (callbacks_.remove) callbacks_.remove(path); })
        ->setEnabled(!busy_ && !blocker);
    if (!folder) {
        menu->addSeparator();
        menu->addAction(QString::fromUtf8("忽略这个文件（加进 .gitignore）"), this, [this, path] { actions_.ignore(path, false); })
            ->setEnabled(!busy_);
    }
    return menu;
}

void ProjectFileTree::contextMenuEvent(QContextMenuEvent* e) {
    QTreeWidgetItem* item = itemAt(e->pos());
    const QString path = item ? item->data(0, pathRole).toString() : QString();
    // Empty space and notice rows have no path and get no menu.
    if (path.isEmpty()) return;
    QMenu* menu = menuFor(path.toStdString(), this);
    // `popup` returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

} // namespace tovak
