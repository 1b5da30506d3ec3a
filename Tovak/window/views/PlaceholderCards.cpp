/*
 * Builds pane cards wired to the model and fills three of them with a centred empty-state text.
 * Each maker hands its placeholder to `makeModelPaneCard`, which routes the card's buttons to the
 * model and keeps its focused and maximized marks in step with the pane layout.
 */
#include "Tovak/window/views/PaneCardFactory.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/window/RailText.h"
#include "Tovak/window/views/EmptyStateContent.h"
#include "Tovak/window/views/PaneCard.h"
#include "Tovak/window/views/PaneControls.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QVBoxLayout>

namespace tovak {

// `paneIndex` is cast to `TovakPane` without a range check, so pass the int of a real pane. The
// callbacks hold `model` by reference, so it must outlive the card.
PaneCard* makeModelPaneCard(TovakModel& model, PaneFocusTracker& tracker, int paneIndex, QWidget* content) {
    const auto pane = static_cast<TovakPane>(paneIndex);
    auto* card = new PaneCard(pane, &tracker);
    card->setTabs(new PaneTitle(qs(paneTitle(pane))));
    card->onMaximize = [&model, pane] { model.toggleMaximize(pane); };
    card->onClose = [&model, pane] { model.closePane(pane); };
    card->setContent(content);
    auto follow = [card, &model, pane] {
        const PaneLayoutState& layout = model.settings.paneLayout;
        card->setFocused(layout.focused == pane);
        card->setMaximized(layout.maximized == pane);
    };
    new ModelObserver(model, {PropertyId::paneLayout}, follow, card);
    // Run once by hand, so the card starts with the present layout instead of waiting for a
    // change.
    follow();
    return card;
}

namespace {

QWidget* placeholder(const char* symbol, const char* title, const char* detail) {
    auto* box = new QWidget;
    box->setObjectName("placeholder-content");
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    column->setContentsMargins(24, 24, 24, 24);
    // Equal stretches above and below keep the content vertically centred.
    column->addStretch(1);
    addEmptyStateContent(column, symbol, QString::fromUtf8(title), QString::fromUtf8(detail));
    column->addStretch(1);
    return box;
}

} // namespace

// The side card state is accepted but not read, since this card shows fixed text.
PaneCard* PlaceholderCards::makeSideCard(TovakModel& model, PaneFocusTracker& tracker, SideCardState&) {
    return makeModelPaneCard(model, tracker, int(TovakPane::changes),
                             placeholder("sidebar.left", "文件与改动", "改动列表和文件树随改动卡片到来。"));
}

PaneCard* PlaceholderCards::makeEditorCard(TovakModel& model, PaneFocusTracker& tracker) {
    return makeModelPaneCard(model, tracker, int(TovakPane::editor),
                             placeholder("doc.text", "编辑器", "选中一个改动的文件，在这里看差异或编辑。"));
}

PaneCard* PlaceholderCards::makeTerminalCard(TovakModel& model, PaneFocusTracker& tracker) {
    return makeModelPaneCard(model, tracker, int(TovakPane::terminal),
                             placeholder("terminal", "终端", "终端随终端卡片到来。"));
}

} // namespace tovak
