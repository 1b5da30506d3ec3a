/*
 * Connects callers that know only a scroll area to the concrete diff list. A list made without the
 * caller's own actions gets an adapter that forwards its clicks to plain callbacks. Diffs and
 * selected lines then go in separately, so a selection can change without the list being filled
 * again.
 */
#include "Tovak/window/views/DiffListBridge.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/SideBySideDisplayBudget.h"
#include "Tovak/diff/views/DiffListView.h"

#include <memory>

namespace tovak {

namespace {

// Each callback may be left empty, and its action then does nothing. Hunk, selection and
// new-comment actions have no callback here, so their overrides are empty.
class CallActions final : public QObject, public DiffActions {
public:
    CallActions(DiffListCalls calls, QObject* parent) : QObject(parent), calls_(std::move(calls)) {}
    void toggleLine(std::int64_t id, const FileDiff& d) override {
        if (calls_.toggleLine) calls_.toggleLine(id, d);
    }
    void applyHunk(const DiffHunk&, const FileDiff&) override {}
    void applySelection(const DiffHunk&, const FileDiff&) override {}
    void stageFile(const FileChange& f) override {
        if (calls_.stageFile) calls_.stageFile(f);
    }
    void unstageFile(const FileChange& f) override {
        if (calls_.unstageFile) calls_.unstageFile(f);
    }
    void editFile(const std::string& p) override {
        if (calls_.editFile) calls_.editFile(p);
    }
    void comment(const std::string&, const DiffHunk&, const FileDiff&) override {}
    void deleteComment(const std::string& id) override {
        if (calls_.deleteComment) calls_.deleteComment(id);
    }

private:
    DiffListCalls calls_;
};

} // namespace

QAbstractScrollArea* makeDiffList(DiffActions* actions, DiffListCalls calls, QWidget* parent) {
    // Given actions win and `calls` is dropped. The list only refers to them, so they must outlive
    // it.
    if (actions) return new DiffListView(*actions, parent);
    // The actions exist before the list that refers to them and end with it, as its child.
    auto* own = new CallActions(std::move(calls), nullptr);
    auto* list = new DiffListView(*own, parent);
    own->setParent(list);
    return list;
}

void showDiffs(QAbstractScrollArea* list, const std::vector<FileDiff>& diffs, DiffLayout layout) {
    // The cast is unchecked: `list` must come from makeDiffList().
    auto* view = static_cast<DiffListView*>(list);
    std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans;
    for (const FileDiff& d : diffs) plans.push_back(SideBySideDisplayBudget::cachedPlan(std::make_shared<const FileDiff>(d)));
    view->setDiffLayout(layout);
    view->setPlans(std::move(plans));
}

void showSelection(QAbstractScrollArea* list, const std::vector<FileDiff>& diffs,
                   const std::map<std::string, std::set<std::int64_t>>& selectedLines) {
    auto* view = static_cast<DiffListView*>(list);
    for (const FileDiff& d : diffs) {
        // Selections are stored by path but marked by file key. A diff without an entry gets an
        // empty set, which clears its earlier marks.
        auto it = selectedLines.find(d.file().path);
        view->setSelection(fileKey(d), it == selectedLines.end() ? std::set<std::int64_t>{} : it->second);
    }
}

} // namespace tovak
