#pragma once
// The narrow column at the window's leading edge: the names toggle, the scrolling list of
// projects and their worktrees, "添加项目…", one restore button per closed pane, and the
// appearance and settings menus. Collapsed (48 points) it shows only the icon column; expanded
// (168) every row shows its name; the host owns the flag. Its background follows the theme (the
// card under terrazzo, a dark floating panel for themes that draw a dark rail, the rail surface
// otherwise). A project row's context menu reveals the folder, changes the icon and removes the
// project; the removal confirmation and the emoji dialog are alerts attached to the rail.
#include "Tovak/theme/TovakAppearance.h"
#include "Tovak/window/RailEntry.h"
#include "Tovak/window/RailText.h"
#include "Tovak/workspace/ProjectPreferences.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QMenu;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tovak {

class RailEntryList;
class RailRowButton;
class SheetOverlay;
class ThemeEnvironment;
class ThemeScope;
class TovakModel;
class WindowPeers;

class ProjectRail : public QWidget {
    Q_OBJECT
public:
    ProjectRail(TovakModel& model, WindowPeers& peers, QWidget* parent = nullptr);

    // The host's expanded flag: it reads and writes it through these.
    std::function<bool()> expanded = [] { return false; };
    std::function<void(bool)> setExpanded = [](bool) {};

    const std::vector<RailEntry>& entries() const { return entries_; }
    RailEntryList* entryList() const { return list_; }
    RailRowButton* nameToggle() const { return toggle_; }
    RailRowButton* addButton() const { return add_; }
    std::vector<RailRowButton*> restoreButtons() const { return restore_; }
    RailRowButton* appearanceButton() const { return appearance_; }
    RailRowButton* settingsButton() const { return settingsButton_; }
    QMenu* appearanceMenu() const { return appearanceMenu_; }
    QMenu* settingsMenu() const { return settingsMenu_; }

    // The context menu of a project row, built as it would open.
    QMenu* contextMenu(const ProjectPreferences& project, bool worktree);
    // The two dialogs while they are up (else none).
    SheetOverlay* removalDialog() const { return removal_; }
    SheetOverlay* emojiDialog() const { return emojiDialog_; }
    QLineEdit* emojiField() const { return emojiField_; }
    const std::optional<ProjectPreferences>& removing() const { return removing_; }
    const std::optional<ProjectPreferences>& emojiProject() const { return emojiProject_; }

    void refresh();
    void applyExpanded();
    // How far the rail's names are shown while its width moves (0 collapsed, 1 expanded): the
    // titles' opacity and the current row's highlight follow it.
    void setReveal(double reveal);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildEntries();
    void activate(int index);
    void rebuildRestoreButtons();
    void fillAppearanceMenu();
    void askRemoval(const ProjectPreferences& project);
    void askEmoji(const ProjectPreferences& project);

    TovakModel& model_;
    WindowPeers& peers_;
    std::vector<RailEntry> entries_;
    std::optional<std::set<TovakPane>> restoreFor_;
    QWidget* content_;
    ThemeEnvironment* darkEnv_;
    RailRowButton* toggle_;
    QScrollArea* scroll_;
    RailEntryList* list_;
    RailRowButton* add_;
    QVBoxLayout* restoreRows_;
    std::vector<RailRowButton*> restore_;
    RailRowButton* appearance_;
    RailRowButton* settingsButton_;
    QMenu* appearanceMenu_;
    QMenu* settingsMenu_;
    QMenu* context_ = nullptr;
    std::optional<ProjectPreferences> removing_;
    std::optional<ProjectPreferences> emojiProject_;
    std::string emoji_;
    SheetOverlay* removal_ = nullptr;
    SheetOverlay* emojiDialog_ = nullptr;
    QLineEdit* emojiField_ = nullptr;
    bool darkRail_ = false;
    std::optional<double> reveal_;
    QPointer<ThemeScope> darkScope_;
    std::pair<std::string, TovakAppearance> paintedLook_;
};

} // namespace tovak
