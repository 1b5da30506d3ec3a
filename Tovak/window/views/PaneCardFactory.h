#pragma once
// Where the pane host gets its three cards and the window its floating parts: the side card
// (change list or file tree), the editor card and the terminal card, and the activity capsule,
// the large-repository offer, the assist card, the tour card and the status bar's update item.
// Those belong to other areas; each builds its widget over the model and the window's focus
// tracker and hands it in through this interface. Cards are `PaneCard`s for their pane whose
// maximize and close call `TovakModel::toggleMaximize` and `closePane`. A part an area does not
// offer yet is none, and the window leaves its place empty. `PlaceholderCards` gives plain cards
// so the window stands before those areas arrive.
#include <QString>

#include <memory>

class QWidget;

namespace tovak {

class PaneCard;
class PaneFocusTracker;
class TovakModel;

// The side card's share of the window's layout state: the file-tree filter text and expansion.
struct SideCardState {
    QString treeQuery;
    std::shared_ptr<void> treeExpansion;  // the project files area's expansion object
};

class PaneCardFactory {
public:
    virtual ~PaneCardFactory() = default;
    virtual PaneCard* makeSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState& state) = 0;
    virtual PaneCard* makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) = 0;
    virtual PaneCard* makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) = 0;

    virtual QWidget* makeActivityCapsule(TovakModel&) { return nullptr; }
    virtual QWidget* makeLargeRepositoryOffer(TovakModel&) { return nullptr; }
    virtual QWidget* makeAssistCard(TovakModel&) { return nullptr; }
    virtual QWidget* makeTourCard(TovakModel&) { return nullptr; }
    virtual QWidget* makeUpdateItem(TovakModel&) { return nullptr; }
};

// Cards with the pane's title and a quiet placeholder for their content.
class PlaceholderCards : public PaneCardFactory {
public:
    PaneCard* makeSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState& state) override;
    PaneCard* makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) override;
    PaneCard* makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) override;
};

// A placeholder card for `pane` wired to the model's maximize and close (shared by real cards'
// builders that want the same wiring).
PaneCard* makeModelPaneCard(TovakModel& model, PaneFocusTracker& tracker, int pane, QWidget* content);

} // namespace tovak
