#pragma once
// What assistive technology reads of the painted project list: the list is one accessible
// element whose children are its rows, though no row is a widget. A row is a button named by
// its spoken label (the notice by its text), described by its tooltip, placed where it is
// painted, disabled with the list, and offers the press (open the project, or the worktrees
// sheet for the notice) and, for project and worktree rows, the context menu. The interfaces
// are made by an accessibility factory for `RailEntryList`, installed once per process.
namespace tovak {

// Installs the factory (again is harmless).
void installRailAccessibility();

} // namespace tovak
