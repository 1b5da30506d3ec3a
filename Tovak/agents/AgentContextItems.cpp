/*
 * Builds titled text items for an agent out of editor or reader text, diff lines, hunks, whole
 * patches and terminal text. The diff pages each look up their own set of selected line ids and
 * pass it to selectedLinesContext, which narrows the diff to the touched hunks. An empty optional
 * or list means there is nothing to hand over. The model is only read, and currentAgentContexts
 * settles which source wins.
 */
#include "Tovak/agents/AgentContextItems.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/terminal/SelectedText.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Uuid.h"

namespace tovak {

namespace {

// Counts graphemes instead of bytes, so Chinese text or an emoji is not split inside a character.
std::string cut(std::string_view text) { return graphemePrefix(text, agentContextCharacterLimit); }

// Expects a path relative to the repository root; without an open repository the item simply goes
// without a link.
std::optional<std::string> fileLink(const TovakModel& model, const std::string& path) {
    const auto& root = model.project.repositoryURL.get();
    if (!root) return std::nullopt;
    return fileURLString(joinPath(*root, path), false);
}

// Each item gets a fresh id, so two items with the same content differ in it; handToAgent
// therefore compares title and text to find duplicates.
AgentContextItem item(std::string title, std::string text, std::optional<std::string> link = std::nullopt) {
    return {makeUuid(), std::move(title), std::move(text), std::move(link)};
}

bool isChange(const DiffLine& line) {
    return line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion;
}

} // namespace

// Writes a header for each hunk it is given, even one without a selected change, so callers narrow
// the list first. A hunk with one selected added line "x" becomes its header followed by "+x".
std::string selectedChangesText(const std::vector<DiffHunk>& hunks, const std::set<std::int64_t>& selected) {
    std::vector<std::string> blocks;
    for (const auto& hunk : hunks) {
        std::vector<std::string> lines = {hunk.header};
        for (const auto& line : hunk.lines)
            if (selected.count(line.id) && isChange(line))
                lines.push_back((line.kind == DiffLineKind::addition ? "+" : "-") + line.text);
        blocks.push_back(join(lines, "\n"));
    }
    return join(blocks, "\n");
}

std::optional<AgentContextItem> editorSelectionContext(const TovakModel& model, const std::string& path,
                                                       const std::string& text, const TextRange& range) {
    auto link = fileLink(model, path);
    // A zero length means no selection, and then the whole document is taken unless it holds only
    // whitespace.
    if (range.length != 0) {
        auto selected = selectedLinesText(path, text, size_t(range.location), size_t(range.length));
        if (!selected) return std::nullopt;
        const auto& [label, cleaned] = *selected;
        // Drops the path and the character after it: for the label "src/a.cpp:3-5" the path has 9
        // characters, so the text from position 10 is "3-5". The min keeps substr from throwing
        // when the label is shorter than that.
        std::string lines = label.substr(std::min(label.size(), path.size() + 1));
        return item(label, cut(cleaned), link ? std::optional(*link + "#L" + lines) : std::nullopt);
    }
    if (trimWhitespaceAndNewlines(text).empty()) return std::nullopt;
    return item(path + "（整个文件）", cut(text), link);
}

std::optional<AgentContextItem> readerSelectionContext(const TovakModel& model, const std::string& path,
                                                       std::int64_t firstLine, std::int64_t lastLine,
                                                       const std::string& text) {
    auto cleaned = cleanedSelectionText(text);
    if (!cleaned) return std::nullopt;
    std::string lines = firstLine == lastLine ? std::to_string(firstLine)
                                              : std::to_string(firstLine) + "-" + std::to_string(lastLine);
    auto link = fileLink(model, path);
    return item(path + ":" + lines, cut(*cleaned), link ? std::optional(*link + "#L" + lines) : std::nullopt);
}

std::optional<AgentContextItem> selectedLinesContext(const FileDiff& diff, const std::set<std::int64_t>& selected) {
    if (selected.empty()) return std::nullopt;
    std::vector<DiffHunk> hunks;
    size_t changes = 0;
    for (const auto& hunk : diff.hunks()) {
        bool touched = false;
        for (const auto& line : hunk.lines) {
            // A selected context line keeps its hunk in the result but adds nothing to the count.
            // With a context line and an addition selected, the title says 1 line.
            if (!selected.count(line.id)) continue;
            touched = true;
            if (isChange(line)) ++changes;
        }
        if (touched) hunks.push_back(hunk);
    }
    // Context lines alone carry no change, so such a selection yields no item.
    if (changes == 0) return std::nullopt;
    return item(diff.file().path + " 选中 " + std::to_string(changes) + " 行的改动", selectedChangesText(hunks, selected));
}

std::optional<AgentContextItem> diffSelectionContext(const TovakModel& model, const FileDiff& diff) {
    const auto& selection = model.changes.selectedLines.get();
    auto found = selection.find(diff.file().path);
    // This page stores its selections by bare path; a file without an entry gets an empty set and
    // so no item.
    return selectedLinesContext(diff, found == selection.end() ? std::set<std::int64_t>{} : found->second);
}

std::optional<AgentContextItem> reviewSelectionContext(const TovakModel& model, const FileDiff& diff) {
    // The area is part of the key, as in "staged:src/a.cpp", so a file with both staged and
    // working changes keeps two separate selections. hunkContext builds the same key, and the two
    // must stay alike.
    std::string key = std::string(diff.area() == ChangeArea::staged ? "staged" : "working") + ":" + diff.file().path;
    const auto& selection = model.review.allChangesSelection.get();
    auto found = selection.find(key);
    return selectedLinesContext(diff, found == selection.end() ? std::set<std::int64_t>{} : found->second);
}

std::vector<AgentContextItem> diffSelectionContexts(const TovakModel& model) {
    std::vector<AgentContextItem> items;
    // Diffs without selected changes come back empty and are skipped, which leaves one item per
    // contributing diff, in page order.
    auto add = [&](std::optional<AgentContextItem> context) {
        if (context) items.push_back(std::move(*context));
    };
    TovakContent content = model.changes.content;
    if (content == TovakContent::allChanges) {
        for (const auto& diff : model.review.allChanges.get()) add(reviewSelectionContext(model, diff));
    } else if (content == TovakContent::diff) {
        // The list of diffs has precedence; the single diff is consulted only while that list is
        // empty.
        if (!model.changes.fileDiffs->empty()) {
            for (const auto& diff : model.changes.fileDiffs.get()) add(diffSelectionContext(model, diff));
        } else if (model.changes.fileDiff.get()) {
            add(diffSelectionContext(model, *model.changes.fileDiff.get()));
        }
    }
    return items;
}

std::optional<AgentContextItem> hunkContext(const TovakModel& model, const DiffHunk& hunk, const FileDiff& diff) {
    std::set<std::int64_t> selected;
    if (model.changes.content == TovakContent::allChanges) {
        std::string key = std::string(diff.area() == ChangeArea::staged ? "staged" : "working") + ":" + diff.file().path;
        const auto& selection = model.review.allChangesSelection.get();
        if (auto found = selection.find(key); found != selection.end())
            for (const auto& line : hunk.lines)
                if (isChange(line) && found->second.count(line.id)) selected.insert(line.id);
    } else {
        const auto& selection = model.changes.selectedLines.get();
        if (auto found = selection.find(diff.file().path); found != selection.end())
            for (const auto& line : hunk.lines)
                if (found->second.count(line.id)) selected.insert(line.id);
    }
    // Only ids from this hunk were collected, so a selection elsewhere in the file still lets this
    // hunk be handed over whole.
    if (!selected.empty()) return selectedLinesContext(diff, selected);
    // Counted from 1 for the title, so the hunk at index 1 is shown as 2; it stays 1 when the id
    // is not found in the diff.
    size_t position = 1;
    for (size_t i = 0; i < diff.hunks().size(); ++i)
        if (diff.hunks()[i].id == hunk.id) position = i + 1;
    std::vector<std::string> lines = {hunk.header};
    for (const auto& line : hunk.lines) {
        if (line.kind == DiffLineKind::meta) continue;
        // The markers follow the unified diff format, where unchanged lines start with a space.
        const char* marker = line.kind == DiffLineKind::addition ? "+" : line.kind == DiffLineKind::deletion ? "-" : " ";
        lines.push_back(marker + line.text);
    }
    return item(diff.file().path + " 第 " + std::to_string(position) + " 处改动", join(lines, "\n"));
}

std::vector<AgentContextItem> currentAgentContexts(const TovakModel& model, bool includingWhole,
                                                   const std::optional<std::string>& focusedTerminalSelection) {
    // Cleaning serves only as a test that something meaningful is selected; the item carries the
    // original text, cut to the limit.
    if (focusedTerminalSelection && cleanedSelectionText(*focusedTerminalSelection))
        return {item("终端选中内容", cut(*focusedTerminalSelection))};
    auto selected = diffSelectionContexts(model);
    // Without includingWhole an empty list is a normal answer, and askAIAboutSelection relies on
    // it to report that nothing was selected.
    if (!selected.empty() || !includingWhole) return selected;
    if (model.changes.content == TovakContent::diff && model.changes.fileDiff.get()) {
        const FileDiff& diff = *model.changes.fileDiff.get();
        return {item(diff.file().path + " 的改动", cut(diff.rawPatch()))};
    }
    return {};
}

} // namespace tovak
