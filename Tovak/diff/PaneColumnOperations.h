#pragma once
// The column operations a column stack calls when a divider is released or double-clicked, the
// room flag it keeps for its pane, and the reason a pane cannot take another column. A pane's
// columns are reached through PaneColumnsHost: the open project's terminal columns are the
// model's own (ModelTerminalColumns); the editor's are its workspace's, whose area supplies them.
#include "Tovak/model/TovakModel.h"
#include "Tovak/workspace/PaneColumns.h"

#include <cstddef>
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

// The pair beside `divider` shares its width again, the left one clamped so neither becomes
// narrower than `minimum` (a fraction); nothing without a right neighbour.
void resizeColumns(PaneColumnsHost& host, std::size_t divider, double fraction, double minimum);
// Every column gets 1 / n.
void equalizeColumns(PaneColumnsHost& host);

// Writes the pane's room flag only when it changes, so a window resize does not wake every
// observer of the model on each frame.
void noteSplitRoom(TovakModel& model, TovakPane pane, bool room);

// Why `pane` cannot get another column now, or nothing.
std::optional<std::string> splitBlocker(const TovakModel& model, TovakPane pane);

} // namespace tovak
