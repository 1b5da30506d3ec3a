#pragma once
// What the diff views ask their owner to do. No diff view stages, discards or comments by
// itself: each action goes to the owner (the review model's operations in the app, a recording
// double in tests), whose refreshed diff then redraws the views.
#include "Tovak/diff/DiffEditPoint.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace tovak {

class DiffActions {
public:
    virtual ~DiffActions() = default;
    virtual void toggleLine(std::int64_t lineID, const FileDiff& diff) = 0;
    virtual void applyHunk(const DiffHunk& hunk, const FileDiff& diff) = 0;
    virtual void applySelection(const DiffHunk& hunk, const FileDiff& diff) = 0;
    virtual void stageFile(const FileChange& file) = 0;
    virtual void unstageFile(const FileChange& file) = 0;
    virtual void editFile(const std::string& path) = 0;
    virtual void comment(const std::string& text, const DiffHunk& hunk, const FileDiff& diff) = 0;
    virtual void deleteComment(const std::string& commentID) = 0;
    // The optional actions: an owner without them reports false from has….
    virtual bool hasExplain() const { return false; }
    virtual void explain(const DiffHunk&, const FileDiff&) {}
    virtual bool hasHandToAgent() const { return false; }
    virtual void handToAgent(const DiffHunk&, const FileDiff&) {}
    virtual bool hasEditPoint() const { return false; }
    virtual void editPoint(const DiffEditPoint&, const FileDiff&) {}
    virtual bool hasDiscard() const { return false; }
    virtual void discardHunk(const DiffHunk&, const FileDiff&, const std::optional<std::set<std::int64_t>>&) {}
};

// For a diff shown only to be read: every action does nothing.
struct ReadOnlyDiffActions final : DiffActions {
    void toggleLine(std::int64_t, const FileDiff&) override {}
    void applyHunk(const DiffHunk&, const FileDiff&) override {}
    void applySelection(const DiffHunk&, const FileDiff&) override {}
    void stageFile(const FileChange&) override {}
    void unstageFile(const FileChange&) override {}
    void editFile(const std::string&) override {}
    void comment(const std::string&, const DiffHunk&, const FileDiff&) override {}
    void deleteComment(const std::string&) override {}
};

} // namespace tovak
