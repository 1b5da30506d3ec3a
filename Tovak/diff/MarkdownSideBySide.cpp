/*
 * Shows one Markdown document in two editor columns, the left as source and the right as reader.
 * markdownPair() finds the document and a possible partner column, the blocker decides from that
 * whether a pair is possible, and the open operation reuses the partner or splits to get one.
 * After that only the positions of the two columns decide which is which.
 */
#include "Tovak/diff/MarkdownSideBySide.h"

#include "Tovak/diff/DiffEditing.h"
#include "Tovak/diff/PaneColumnOperations.h"

#include "TovakCore/base/TextDocument.h"

namespace tovak {

namespace {

struct Pair {
    std::size_t index;
    std::string document;
    std::optional<std::size_t> partner;
};

// The column's Markdown document and the first other editor column showing the same one.
std::optional<Pair> markdownPair(const PaneColumns& columns, const std::string& column) {
    // Nothing comes back for an unknown id, a diff column, an empty column or a path that is not
    // Markdown. The first matching partner from the left wins.
    for (std::size_t i = 0; i < columns.columns.size(); ++i) {
        const PaneColumn& c = columns.columns[i];
        if (c.id != column || c.isDiff) continue;
        if (!c.selected || !isMarkdownPath(*c.selected)) return std::nullopt;
        Pair pair{i, *c.selected, std::nullopt};
        for (std::size_t j = 0; j < columns.columns.size(); ++j) {
            const PaneColumn& other = columns.columns[j];
            if (j != i && !other.isDiff && other.selected == pair.document) {
                pair.partner = j;
                break;
            }
        }
        return pair;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> markdownSideBySideBlocker(const TovakModel& model, const std::string& column) {
    const auto& workspace = model.settings.editorWorkspace.get();
    const auto pair = workspace ? markdownPair(workspace->columns(), column) : std::nullopt;
    if (!pair) return "先打开一个 Markdown 文件";
    // An existing partner needs no new column, so the split limits do not apply.
    if (pair->partner) return std::nullopt;
    return splitBlocker(model, TovakPane::editor);
}

void openMarkdownSideBySide(TovakModel& model, const std::string& column) {
    if (markdownSideBySideBlocker(model, column)) return;
    const auto workspace = model.settings.editorWorkspace.get();
    auto pair = markdownPair(workspace->columns(), column);
    if (!pair) return;
    std::string partner;
    if (pair->partner) {
        partner = workspace->columns().columns[*pair->partner].id;
    } else {
        splitEditor(model, true, pair->document, column);
        // The new column is taken to be the active one after the split; an unchanged id means
        // there is none.
        partner = workspace->columns().activeID;
        if (partner == column) return;  // the split did not happen
    }
    const PaneColumns& now = workspace->columns();
    // Looked up afresh, since a split can shift indexes. If the given column is at 1 and its
    // partner at 0, the partner becomes the source.
    std::optional<std::size_t> given, other;
    for (std::size_t i = 0; i < now.columns.size(); ++i) {
        if (now.columns[i].id == column) given = i;
        if (now.columns[i].id == partner) other = i;
    }
    if (!given || !other) return;
    const bool givenIsLeft = *given < *other;
    const std::string source = givenIsLeft ? column : partner;
    const std::string reader = givenIsLeft ? partner : column;
    workspace->setReading(false, source);
    workspace->setReading(true, reader);
    // Copied only after both modes are set, so storing it does not bring back an earlier state.
    PaneColumns columns = workspace->columns();
    columns.activate(source);
    ModelEditorColumns(model).store(std::move(columns));
    if (auto line = workspace->editorTopLine(source)) workspace->followEditor(source, pair->document, *line);
    if (model.changes.content != TovakContent::editor) model.changes.content = TovakContent::editor;
    model.focusPane(TovakPane::editor);
}

} // namespace tovak
