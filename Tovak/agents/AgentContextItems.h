#pragma once
// Turning what the user looks at into context items for the agent: a selection or the whole of an
// editor document, a selection of the Markdown reader, selected lines of the diff and review pages,
// a whole hunk or patch, and a terminal selection. Texts from files, documents, the reader, the
// terminal and whole diffs are cut to their first 40,000 characters; items from a file of the
// repository carry a file link with a "#L" line fragment, items from diffs and the terminal none.
#include "Tovak/agents/AgentLaunch.h"
#include "Tovak/model/EditorWorkspace.h"

#include "TovakCore/git/DiffTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

class TovakModel;

inline constexpr size_t agentContextCharacterLimit = 40000;

// Per hunk its header and the selected added ("+") and removed ("-") lines.
std::string selectedChangesText(const std::vector<DiffHunk>& hunks, const std::set<std::int64_t>& selected);

std::optional<AgentContextItem> editorSelectionContext(const TovakModel& model, const std::string& path,
                                                       const std::string& text, const TextRange& range);
std::optional<AgentContextItem> readerSelectionContext(const TovakModel& model, const std::string& path,
                                                       std::int64_t firstLine, std::int64_t lastLine,
                                                       const std::string& text);
std::optional<AgentContextItem> selectedLinesContext(const FileDiff& diff, const std::set<std::int64_t>& selected);
std::optional<AgentContextItem> diffSelectionContext(const TovakModel& model, const FileDiff& diff);
std::optional<AgentContextItem> reviewSelectionContext(const TovakModel& model, const FileDiff& diff);
std::vector<AgentContextItem> diffSelectionContexts(const TovakModel& model);
// A whole hunk, "<path> 第 n 处改动"; or its selected lines when some are selected (nothing when
// only context lines are).
std::optional<AgentContextItem> hunkContext(const TovakModel& model, const DiffHunk& hunk, const FileDiff& diff);
// What the user looks at, first match: a terminal selection (given by the view that has focus),
// selected diff lines, then with `includingWhole` the whole diff or editor document.
std::vector<AgentContextItem> currentAgentContexts(const TovakModel& model, bool includingWhole,
                                                   const std::optional<std::string>& focusedTerminalSelection);

} // namespace tovak
