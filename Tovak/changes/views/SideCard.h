#pragma once
// The card of the window's left column: two tabs in its title, "文件" (the project file tree)
// and "改动" (the change list with the commit composer), and the pane of the selected tab. The
// tab is the model's pane layout's side tab, so it is saved with the layout and other parts of
// the app switch it through the model. The card keeps what must outlive a tab switch: whether the
// change list groups by folder; the tree's filter text and open folders live in the window's
// side-card state, which the card empties when another project opens. Each switch builds the
// shown pane anew; it slides in from its side (8 points) while fading in, and the pane it replaces
// fades out underneath it in 0.1 s, taking no input meanwhile; under reduce motion neither moves.
#include "Tovak/changes/ChangeFileActions.h"
#include "Tovak/changes/TreePaneActions.h"
#include "Tovak/model/ProjectTreeExpansion.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace tovak {

class ChangesCard;
class MotionAnimation;
class PaneCard;
class PaneFocusTracker;
class PaneTabGroup;
class TreePane;
struct SideCardState;

class SideCard final : public QWidget {
    Q_OBJECT
public:
    // Without operations or tree actions the card makes the model's own.
    SideCard(TovakModel& model, SideCardState& state, ChangeFileOperations* operations = nullptr,
             TreePaneActions* treeActions = nullptr, QWidget* parent = nullptr);
    ~SideCard() override;

    PaneTabGroup* tabs() const;
    QLabel* demoBadge() const;
    ChangesCard* changesPane() const;
    TreePane* treePane() const;
    QWidget* shownPane() const { return pane_; }
    bool groupChangesByFolder() const { return groupByFolder_; }
    ProjectTreeExpansion& expansion() { return *expansion_; }
    MotionAnimation& entrance() const { return *entrance_; }
    MotionAnimation& exit() const { return *exit_; }
    // The pane still fading out after a switch, if any.
    QWidget* outgoingPane() const { return outgoing_; }

    // "改动" with its count and its dot, as the tab shows it.
    static QString changesTabTitle(std::optional<size_t> count, bool dot);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    void showPane(SideTab tab);
    void placePane();
    void fadeOut(QWidget* pane);

    TovakModel& model_;
    SideCardState& state_;
    std::shared_ptr<ProjectTreeExpansion> expansion_;
    std::unique_ptr<ModelChangeOperations> ownOperations_;
    std::unique_ptr<ModelTreeActions> ownTreeActions_;
    ChangeFileOperations& operations_;
    TreePaneActions& treeActions_;
    QPointer<PaneTabGroup> tabs_;
    QPointer<QLabel> demo_;
    QPointer<QWidget> pane_;
    QPointer<QWidget> outgoing_;
    std::optional<SideTab> shownTab_;
    bool groupByFolder_ = false;
    std::optional<std::string> repository_;
    double offset_ = 0;  // the entering pane's slide, in points
    MotionAnimation* entrance_;
    MotionAnimation* exit_;
};

// The side card in the window's pane card, wired to the model's maximize and close.
PaneCard* makeChangesSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState& state);

} // namespace tovak
