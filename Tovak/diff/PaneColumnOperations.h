#pragma once
// The model's side of the editor and terminal panes' columns: splitting a pane (or the reason it
// cannot be split), which column carries the active mark and clicks into columns, moving a tab
// to the neighbouring column, closing a column, committing a dragged divider, equal widths, the
// room flag each pane keeps, and the diff column with a file opened beside it at its first
// change. A pane's columns are reached through PaneColumnsHost: the open project's terminal
// columns are the model's own (ModelTerminalColumns); the editor's are its workspace's
// (ModelEditorColumns). Everything runs on the main thread and returns at once.
#include "Tovak/model/TovakModel.h"
#include "Tovak/workspace/PaneColumns.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tovak {

class PaneColumnsHost {
public:
    virtual ~PaneColumnsHost() = default;
    // Nothing when the pane has no stored columns (no workspace, no open repository).
    virtual std::optional<PaneColumns> columns() const = 0;
    // Stores a changed layout (and saves it where the pane's columns are saved).
    virtual void store(PaneColumns columns) = 0;
};

// The open project's terminal columns in the model; storing schedules the save of the state.
class ModelTerminalColumns final : public PaneColumnsHost {
public:
    explicit ModelTerminalColumns(TovakModel& model) : model_(model) {}
    std::optional<PaneColumns> columns() const override;
    void store(PaneColumns columns) override;

private:
    TovakModel& model_;
};

// The open project's editor columns; storing hands them to the workspace and lets it drop the
// state of columns that are gone (the workspace's own change notice saves them).
class ModelEditorColumns final : public PaneColumnsHost {
public:
    explicit ModelEditorColumns(TovakModel& model) : model_(model) {}
    std::optional<PaneColumns> columns() const override;
    void store(PaneColumns columns) override;

private:
    TovakModel& model_;
};

// The pair beside `divider` shares its width again, the left one clamped so neither becomes
// narrower than `minimum` (a fraction); nothing without a right neighbour.
void resizeColumns(PaneColumnsHost& host, std::size_t divider, double fraction, double minimum);
void resizeColumns(TovakModel& model, TovakPane pane, std::size_t divider, double fraction, double minimum);
// Every column gets 1 / n.
void equalizeColumns(PaneColumnsHost& host);
void equalizeColumns(TovakModel& model, TovakPane pane);

// Writes the pane's room flag only when it changes, so a window resize does not wake every
// observer of the model on each frame.
void noteSplitRoom(TovakModel& model, TovakPane pane, bool room);

// Why `pane` cannot get another column now, or nothing.
std::optional<std::string> splitBlocker(const TovakModel& model, TovakPane pane);

// The menu commands: the focused pane is split, the new column to the right when `after`.
void splitFocusedPane(TovakModel& model, bool after);
// Shows `document` (else the target column's file) in a new column beside `column` (else the
// active one); beside the diff page it adds the diff column, or an editor column beside it,
// and opens the first diff's file there at its first change. A refusal beeps and shows the
// reason as the editor's notice.
void splitEditor(TovakModel& model, bool after, const std::optional<std::string>& document = std::nullopt,
                 const std::optional<std::string>& column = std::nullopt);
// Moves `terminal` (else the column's selected one) into a new column when its column holds
// another, else starts a new terminal there. A refusal beeps and sets the error message.
void splitTerminal(TovakModel& model, bool after, const std::optional<std::string>& terminal = std::nullopt,
                   const std::optional<std::string>& column = std::nullopt);
// The diff's file in the editor column beside the diff column (added at the left edge when
// there is room), at the first change; without room the ordinary edit of the file.
void openBesideDiff(TovakModel& model, const FileDiff& diff);

// The column the pane focus tracker marks active: nothing for a single column.
std::optional<std::string> activeColumnID(const TovakModel& model, TovakPane pane);
// A click into a column: it becomes the active one; the diff column and the editor columns
// beside it switch the content page between the diff and the editor.
void activateColumn(TovakModel& model, TovakPane pane, const std::string& column);

void moveEditorTab(TovakModel& model, const std::string& document, const std::string& from, bool forward);
void moveTerminalTab(TovakModel& model, const std::string& terminal, const std::string& from, bool forward);
void closeEditorColumn(TovakModel& model, const std::string& column);
void closeTerminalColumn(TovakModel& model, const std::string& column);

// The editor column nearest to the diff column, looking right first; nothing without either.
std::optional<std::string> editorColumnBesideDiff(const PaneColumns& columns);
// Opens the project-relative path as a tab of that column and, with a line, puts the caret
// there; shows the editor. A failure is reported as "打开文件失败".
void openFile(TovakModel& model, const std::string& path, std::optional<std::int64_t> line, const std::string& column);
// The 1-based line of the new file where the first hunk's first change lies.
std::optional<std::int64_t> firstChangedLine(const FileDiff& diff);
// The project's terminal columns with the selected terminal, the tabs and the save following.
void storeTerminalColumns(TovakModel& model, PaneColumns columns, const std::string& project);
// Whether the editor column is the diff column; nothing when the workspace has no such column.
std::optional<bool> isDiffColumn(const TovakModel& model, const std::string& column);

} // namespace tovak
