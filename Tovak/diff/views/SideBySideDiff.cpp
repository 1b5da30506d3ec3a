/*
 * Copies model state into the diff list on each refresh and gives the list callbacks for what it
 * asks for later: context gaps and change previews. The loaded diffs are held as shared copies in
 * diffs_, which are replaced only when the load differs, and selections and comment targets are
 * worked out against those copies. Context for a gap is read by a task on the model's runner and
 * comes back through a completion callback.
 */
#include "Tovak/diff/views/SideBySideDiff.h"

#include "Tovak/diff/DiffKeys.h"
#include "Tovak/model/ModelObserver.h"

#include "TovakCore/git/TovakError.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tovak {

SideBySideDiff::SideBySideDiff(TovakModel& model, DiffListSeams seams, QWidget* parent)
    : QWidget(parent), model_(model), actions_(model, std::move(seams)), list_(new DiffListView(actions_, this)) {
    setObjectName(QStringLiteral("side-by-side-diff"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list_);
    list_->setGapLoader([this](const DiffContextGap& gap, const FileDiff& diff, std::function<void(DiffListView::GapResult)> done) {
        loadGap(gap, diff, std::move(done));
    });
    // Read back from actions_ because the seams parameter was moved into it in the initializer
    // list.
    list_->setDiscardBlocker(actions_.seams().discardBlocker);
    list_->setClock(&model_.clock());
    // Previews read both sides through the repository open when they are made.
    list_->setPreviewMaker([this](const ChangePreviewView::Input& input) -> QWidget* {
        auto repository = model_.project.repository;
        if (!repository) return nullptr;
        return new ChangePreviewView(input, repository);
    });
    observer_ = new ModelObserver(model_,
                                  {PropertyId::fileDiffs, PropertyId::selectedLines, PropertyId::busy, PropertyId::diffLayout,
                                   PropertyId::foldWhitespace, PropertyId::diffEditReveal, PropertyId::reviewCommentReveal,
                                   PropertyId::reviewComments, PropertyId::repositoryURL},
                                  [this] { refresh(); }, this);
    // Fills the list at once, without waiting for a first change in the model.
    refresh();
}

void SideBySideDiff::refresh() {
    const FileDiffList& loaded = model_.changes.fileDiffs;
    // The list is always told of a new load; the same diffs again keep their plans and canvases.
    const bool same = loaded.size() == diffs_.size() && std::equal(loaded.begin(), loaded.end(), diffs_.begin(), [](const FileDiff& a, const auto& b) {
                          // Diffs are paired by position, so the same files in another order count
                          // as a new load. The size test comes first and keeps std::equal from
                          // running past the end of diffs_.
                          return a.area() == b->area() && a.file().path == b->file().path && a.fingerprint() == b->fingerprint();
                      });
    if (!same) {
        diffs_.clear();
        std::vector<std::shared_ptr<const SideBySideDisplayBudget::Plan>> plans;
        for (const FileDiff& diff : loaded) {
            // One plan is pushed for each diff, in the same order, and it is asked for with the
            // shared copy that diffs_ keeps.
            diffs_.push_back(std::make_shared<const FileDiff>(diff));
            plans.push_back(SideBySideDisplayBudget::cachedPlan(diffs_.back()));
        }
        list_->setPlans(std::move(plans));
    }
    list_->setBusy(model_.project.busy);
    list_->setDiffLayout(model_.settings.diffLayout);
    list_->setFoldWhitespace(model_.settings.foldWhitespace);
    list_->setAgentTitle(model_.peers().agentTitle(model_));
    const LineSelection& selection = model_.changes.selectedLines;
    for (const auto& diff : diffs_) {
        auto it = selection.find(diff->file().path);
        // A file with no selection is sent an empty set, so that lines selected in it earlier do
        // not stay marked.
        list_->setSelection(fileKey(*diff), it == selection.end() ? std::set<std::int64_t>{} : it->second);
    }

    // The open repository's comments on the listed files, by file key, in their own order.
    const OptionalText& root = model_.project.repositoryURL;
    const ReviewCommentList& comments = model_.review.reviewComments;
    std::map<std::string, std::vector<ListComment>> byFile;
    // With no repository open, root is empty and the map stays empty, which leaves the list
    // without comments.
    for (const ReviewComment& c : comments)
        if (root && c.projectPath == *root) byFile[fileKey(c.area, c.path)].push_back({c.id, c.body, c.firstLine, c.lastLine});
    list_->setComments(std::move(byFile));

    std::optional<CommentTarget> target;
    // Without a reveal request target stays empty, and it is still passed on below so that it
    // replaces an earlier one.
    if (const OptionalCommentReveal& reveal = model_.changes.reviewCommentReveal; reveal) {
        std::optional<CurrentComment> current;
        for (const ReviewComment& c : comments) {
            // If no comment of the open repository has the requested id, current stays empty and
            // the target is resolved from the request's own id, path and area.
            if (c.id != reveal->comment.id || !root || c.projectPath != *root) continue;
            current = CurrentComment{c.outdated, {}};
            if (const auto& lookup = actions_.seams().commentHunk)
                current->hunkID = [lookup, c](const FileDiff& diff) { return lookup(c, diff); };
            break;
        }
        target = resolveCommentTarget(diffs_, CommentRequest{reveal->id, reveal->comment.id, reveal->comment.path, reveal->comment.area},
                                      current);
    }
    list_->setCommentTarget(std::move(target));
    list_->setEditReveal(model_.review.diffEditReveal.get());
}

// Reports through done, with either the content or an error text. With no repository or no
// versions, done runs before this method returns; otherwise it runs after the task.
void SideBySideDiff::loadGap(const DiffContextGap& gap, const FileDiff& diff, std::function<void(DiffListView::GapResult)> done) {
    auto repository = model_.project.repository;
    const auto versions = diff.versions();
    if (!repository || !versions) return done(std::string(TovakError::staleSnapshot().what()));
    // The task holds its own copies of the repository pointer, the gap and the versions, since the
    // caller's references need not outlive this call.
    model_.runner()
        .run(this, TaskHandle(), [repository, gap, versions = *versions](std::stop_token stop) {
            return gap.load(*repository, versions, stop);
        })
        .then([done](const Outcome<DiffContextGap::Content>& outcome) {
            if (outcome.ok()) done(outcome.get());
            else done(describe(outcome.error()));
        });
}

} // namespace tovak
