#pragma once
// The diff list over the model: the diff page's embeddable widget. It shows the model's loaded
// file diffs with their line selection, review comments, layout and white-space fold, answers
// the model's requests to show a review comment or the place left for the editor, and sends
// every action to the model (ModelDiffActions). It follows the properties it reads through one
// observer, so any number of changes in one turn of the event loop become one refresh.
#include "Tovak/diff/ModelDiffActions.h"
#include "Tovak/diff/views/DiffListView.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace tovak {

class ModelObserver;

class SideBySideDiff : public QWidget {
    Q_OBJECT
public:
    explicit SideBySideDiff(TovakModel& model, DiffListSeams seams = {}, QWidget* parent = nullptr);

    DiffListView& list() const { return *list_; }
    // Brings the list up to date with the model now (the observer does it on the next turn).
    void refresh();

private:
    void loadGap(const DiffContextGap& gap, const FileDiff& diff, std::function<void(DiffListView::GapResult)> done);

    TovakModel& model_;
    ModelDiffActions actions_;
    DiffListView* list_;
    ModelObserver* observer_;
    std::vector<std::shared_ptr<const FileDiff>> diffs_;
};

} // namespace tovak
