#pragma once
// The diff list's actions in the app: line selection is the model's own map, staging and
// unstaging of hunks, selected lines and whole files run as the review area's undoable plans in
// the model's background operation (busy while it runs, an undo entry after it, the snapshot read
// again; the decision log is the review pages' own), and "编辑" opens the file in the editor. Actions that belong to areas built elsewhere
// (comments, the AI assist, agent hand-off, editing from a row, discard with its confirmation)
// come in as seams; an absent seam hides its button.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/model/TovakModel.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tovak {

struct StagingStep;

struct DiffListSeams {
    std::function<void(const std::string& text, const DiffHunk&, const FileDiff&)> comment;
    std::function<void(const std::string& commentID)> deleteComment;
    std::function<void(const DiffHunk&, const FileDiff&)> explain;
    std::function<void(const DiffHunk&, const FileDiff&)> handToAgent;
    std::function<void(const DiffEditPoint&, const FileDiff&)> editPoint;
    std::function<void(const DiffHunk&, const FileDiff&, const std::optional<std::set<std::int64_t>>&)> discardHunk;
    // The id of the hunk of `diff` a review comment points to (the review model's lookup).
    std::function<std::optional<std::string>(const ReviewComment&, const FileDiff&)> commentHunk;
    // Why a file's hunks cannot be discarded now (unsaved editor documents, a running operation).
    std::function<std::optional<std::string>(const FileDiff&)> discardBlocker;
};

class ModelDiffActions final : public DiffActions {
public:
    ModelDiffActions(TovakModel& model, DiffListSeams seams);

    const DiffListSeams& seams() const { return seams_; }

    void toggleLine(std::int64_t lineID, const FileDiff& diff) override;
    void applyHunk(const DiffHunk& hunk, const FileDiff& diff) override;
    void applySelection(const DiffHunk& hunk, const FileDiff& diff) override;
    void stageFile(const FileChange& file) override;
    void unstageFile(const FileChange& file) override;
    void editFile(const std::string& path) override;
    void comment(const std::string& text, const DiffHunk& hunk, const FileDiff& diff) override;
    void deleteComment(const std::string& commentID) override;
    bool hasExplain() const override { return static_cast<bool>(seams_.explain); }
    void explain(const DiffHunk& hunk, const FileDiff& diff) override;
    bool hasHandToAgent() const override { return static_cast<bool>(seams_.handToAgent); }
    void handToAgent(const DiffHunk& hunk, const FileDiff& diff) override;
    bool hasEditPoint() const override { return static_cast<bool>(seams_.editPoint); }
    void editPoint(const DiffEditPoint& point, const FileDiff& diff) override;
    bool hasDiscard() const override { return static_cast<bool>(seams_.discardHunk); }
    void discardHunk(const DiffHunk& hunk, const FileDiff& diff, const std::optional<std::set<std::int64_t>>& lines) override;

private:
    // Runs an undoable plan as the model's operation; `path`'s selection is dropped once it
    // succeeded, since the diff read after it numbers its lines anew.
    void run(StagingStep plan, std::optional<std::string> path);

    TovakModel& model_;
    DiffListSeams seams_;
};

} // namespace tovak
