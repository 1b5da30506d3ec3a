#pragma once
// The change list's commands on files: staging, unstaging and discarding whole files (each one
// undoable step, captured before anything is written), the file and folder menus' resolution of
// selection tags, and the conflict operations of the resolver page. Every git step runs through
// the git flows' runner (off the main thread, busy while it runs, reported in the activity log,
// refused while busy), so the list only ever follows the model's next snapshot.
//
// ChangeFileOperations is the seam the card's widgets call: the model's own staging operations
// are being built elsewhere, and tests hand the card a recording double.
#include "Tovak/diff/ConflictPage.h"
#include "Tovak/model/TovakModel.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class ChangeFileOperations {
public:
    virtual ~ChangeFileOperations() = default;
    virtual void stageFiles(const std::vector<FileChange>& files) = 0;
    virtual void unstageFiles(const std::vector<FileChange>& files) = 0;
    // The user confirmed: the work-tree changes of the files go, with an undo entry.
    virtual void discardFiles(const std::vector<FileChange>& files) = 0;
    virtual void ignore(const std::string& path) = 0;
    virtual void editPath(const std::string& path) = 0;
    virtual void commit() = 0;
    // The history page narrowed to the file's commits.
    virtual void showHistory(const std::string& /*path*/) {}
};

// A file seen from one side: "staged:" or "working:" and the path.
std::string fileTag(ChangeArea area, const std::string& path);

struct MenuFiles {
    ChangeArea area = ChangeArea::working;
    std::vector<FileChange> files;
};

namespace changemenus {

// The files that selection tags name, of the first tag's area, in snapshot order; folder tags
// and tags of files no longer changed on that side give nothing.
std::optional<MenuFiles> menuFiles(const std::set<std::string>& tags, const RepositorySnapshot* snapshot);
// Every file of the area under the folder, sub-folders included, whatever a filter shows.
std::vector<FileChange> folderFiles(const std::string& folder, ChangeArea area, const RepositorySnapshot* snapshot);
// "暂存" / "暂存 3 个文件", "取消暂存" / …, "编辑" / "编辑这 2 个文件".
std::string stageLabel(ChangeArea area, size_t count);
std::string editLabel(size_t count);
// The discard button of a list of files: "删除新文件…" while every file is new (untracked or
// added with intent to add, and for an empty list), else "丢弃改动…"; pressable unless a blocker
// stands, the list is empty or the model is busy; its help is the blocker, else how to undo.
struct DiscardButtonState {
    std::string label;
    bool enabled = false;
    std::string help;
    friend bool operator==(const DiscardButtonState&, const DiscardButtonState&) = default;
};
DiscardButtonState discardButton(const std::vector<FileChange>& files, const std::optional<std::string>& blocker, bool busy);
// The URLs "复制文件" writes: the repository path with each file's path appended.
std::vector<std::string> fileURLs(const std::vector<FileChange>& files, const std::optional<std::string>& root);
// The jump "在全部改动中定位" asks for: only while the all-changes page is the content and holds
// a diff of that file on that side; none otherwise.
std::optional<ReviewFileJump> allChangesJump(const TovakModel& model, ChangeArea area, const std::string& path);
// The selected files of the selected group go to the other one: staged ones are unstaged, the
// others staged. Nothing selected (or nothing of it still changed) calls nothing.
void moveSelectedFiles(TovakModel& model, ChangeFileOperations& operations);

} // namespace changemenus

class GitFlows;

// The operations on the model's repository, through the git flows' runner.
class ModelChangeOperations final : public ChangeFileOperations, public ConflictResolving {
public:
    explicit ModelChangeOperations(TovakModel& model);

    void stageFiles(const std::vector<FileChange>& files) override;
    void unstageFiles(const std::vector<FileChange>& files) override;
    void discardFiles(const std::vector<FileChange>& files) override;
    void ignore(const std::string& path) override;
    void editPath(const std::string& path) override;
    void commit() override;
    void showHistory(const std::string& path) override;

    bool busy() const override;
    void resolveConflict(const std::string& path, std::optional<std::int64_t> block, ConflictFile::Choice choice,
                         const ConflictFile& expected) override;
    void markConflictResolved(const std::string& path) override;

private:
    void indexStep(const std::vector<FileChange>& files, bool stage);
    TovakModel& model_;
    GitFlows& flows_;
};

} // namespace tovak
