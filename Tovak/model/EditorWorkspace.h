#pragma once
// What the model needs of one project's editor workspace (open documents, columns, presentation,
// the disk check and the hooks the model installs). The editor area implements it; until then
// the model and its tests use it through this interface only.
#include "Tovak/model/AIAssistState.h"
#include "Tovak/workspace/PaneColumns.h"
#include "Tovak/workspace/PreferenceValues.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/git/GitRepository.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovak {

// The presentation every editor renders with.
struct EditorPresentation {
    std::string fontFamily;
    double fontSize = 13;
    double lineHeight = 22;
    std::int64_t tabSize = 2;
    bool wrapLines = true;
    TovakAppearance appearance = TovakAppearance::system;
    std::string theme;
    std::string proseFontFamily;
    double proseFontSize = 16;
    double readingWidth = 720;
    friend bool operator==(const EditorPresentation&, const EditorPresentation&) = default;
};

// A range of a document's text in characters.
// The document the editor shows now: its path relative to the project root and its current text.
struct EditorDocumentText {
    std::string path;
    std::string text;
    bool preview = false;  // shown as an image, document or file, without editable text
};

struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Where the editor opens a project file and puts its caret: a character range, else a 1-based
// line with a column and a selection length, else a heading; a review comment as the origin of
// the jump goes into the back history instead of the editor's own position.
struct EditorOpenRequest {
    std::string path;
    std::optional<TextRange> range;
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> column;
    std::int64_t length = 0;
    std::optional<std::string> heading;
    std::optional<std::string> fromReviewComment;
    friend bool operator==(const EditorOpenRequest&, const EditorOpenRequest&) = default;
};

class EditorWorkspace {
public:
    virtual ~EditorWorkspace() = default;

    virtual size_t documentCount() const = 0;
    virtual const PaneColumns& columns() const = 0;
    // Opens the path (relative to the root) as a regular tab, or selects its tab; throws the
    // editor's LocalizedError (unsafe path, link, too large, too many tabs…).
    virtual void openFile(const std::string& path) = 0;
    // The same, then the caret to a 1-based line and column (a terminal or compiler message's
    // position); an editor that cannot place the caret yet just opens the file.
    virtual void openFileAt(const std::string& path, std::optional<int> /*line*/, std::optional<int> /*column*/) {
        openFile(path);
    }
    virtual void restoreTabs(const std::vector<EditorTabState>& tabs, const std::optional<std::string>& selected,
                             const std::optional<PaneColumns>& columns) = 0;
    virtual std::vector<EditorTabState> savedTabStates() const = 0;
    // The open documents as (id, current text), in tab order.
    virtual std::vector<std::pair<std::string, std::string>> documentTexts() const = 0;
    // The selected document; nothing while none is open.
    virtual std::optional<EditorDocumentText> selectedDocument() const { return std::nullopt; }
    // The saved state of each open document by its path (the caret of a document not focused now).
    virtual std::map<std::string, EditorTabState> tabStates() const { return {}; }
    // Whether any open document has edits not yet saved (relocating or removing the project waits for them).
    virtual bool hasUnsavedChanges() const { return false; }
    // Paths of open documents whose text differs from what was last loaded or saved.
    virtual std::set<std::string> unsavedDocumentPaths() const { return {}; }
    // Writes every document with unsaved edits to its file, in tab order; throws the editor's
    // LocalizedError for the first that cannot be written (those written before it stay written).
    // A workspace that cannot save refuses while it holds edits rather than letting them be lost.
    virtual void saveAll() {
        if (hasUnsavedChanges()) throw LocalizedError("这个编辑区不能保存文件，编辑仍未保存。");
    }

    // Files changed on disk outside the editor; the diff view clears a file's mark.
    virtual void removeExternalChange(const std::string& path) = 0;
    // Re-reads clean open documents that changed on disk; true when any was reloaded.
    virtual bool reloadExternalChanges() = 0;
    // Gutter marks are computed again against the index when this grows.
    virtual std::uint64_t indexRevision() const = 0;
    virtual void bumpIndexRevision() = 0;

    virtual const EditorPresentation& presentation() const = 0;
    virtual void setPresentation(const EditorPresentation& presentation) = 0;
    virtual void setGlassSurfaces(bool on) = 0;
    virtual void setLineBlame(bool on) = 0;
    virtual bool isReading(const std::string& columnID) const = 0;
    virtual void setReading(bool reading, const std::string& columnID) = 0;
    virtual bool showsOutline() const = 0;
    virtual double outlineWidth() const = 0;
    virtual void setOutline(bool shown, double width) = 0;
    // A compact signature of what the window chrome shows of the editor (active tab, dirty state).
    virtual std::string chromeSignature() const = 0;
    // A short notice over the editor ("选中的是空白").
    virtual void showNotice(const std::string& text) = 0;

    // The column operations of the model: the pane's new columns, then the state of columns that
    // are gone (reading mode, scroll requests, top-line providers, outline) dropped.
    virtual void setColumns(const PaneColumns& /*columns*/) {}
    virtual void forgetRemovedColumns(const PaneColumns& /*previous*/) {}
    // Opens the path in that column (none: the active one), which becomes active; `asText` opens
    // it as editable text even where it would be shown as a preview. Throws like openFile.
    virtual void openFileInColumn(const std::string& path, bool /*asText*/, const std::optional<std::string>& /*columnID*/) {
        openFile(path);
    }
    // Opens the path in the active column and moves the caret as the request says, recording
    // the place left for the way back. Throws the editor's refusals.
    virtual void open(const EditorOpenRequest& request) { openFile(request.path); }
    // The source editor of a column scrolls to this 0-based line of the document once it shows.
    virtual void requestEditorScroll(const std::string& /*columnID*/, const std::string& /*path*/, std::int64_t /*line*/) {}
    // The 0-based top line the source editor of a column shows now; nothing without one.
    virtual std::optional<std::int64_t> editorTopLine(const std::string& /*columnID*/) const { return std::nullopt; }
    // Every other column reading that document scrolls its reader to the line.
    virtual void followEditor(const std::string& /*columnID*/, const std::string& /*documentID*/, std::int64_t /*line*/) {}
    // One step through the location history; the current place is a review comment's id or
    // none (the editor's own position). A review-comment location goes to the handler, which
    // says whether it opened it. False with an empty history.
    virtual bool navigate(bool /*back*/, const std::optional<std::string>& /*currentComment*/,
                          const std::function<bool(const std::string& commentID)>& /*openReviewComment*/) {
        return false;
    }

    // Hooks the model installs; the workspace calls them. Each holds the model weakly and does
    // nothing once it is gone; the repository readers are bound anew for every opened repository.
    std::function<void()> onSessionChange;
    std::function<void(const std::string& path)> showChanges;
    std::function<void(const std::string& commit)> showCommit;
    std::function<void(const std::string& path, const std::string& symbol, std::int64_t position)> showCallsAt;
    // A selection of the reader: hand it to an agent (no question) or ask about it.
    std::function<void(bool handToAgent, const std::optional<std::string>& question, const std::string& path,
                       std::int64_t first, std::int64_t last, const std::string& text)>
        readerSelectionAI;
    std::function<void(const std::string& path, std::int64_t first, std::int64_t last, const std::string& quote)>
        commentSelection;
    // The editor's selection to the terminal (this range, else its own selection or line), or a
    // text, with a call once it was sent.
    std::function<void(const std::optional<TextRange>& range)> sendSelectionToTerminal;
    std::function<void(const std::string& text, std::function<void()> onSent)> sendTextToTerminal;
    // A selection of a code document to the AI assist card, or handed to an agent or asked about.
    std::function<void(AIAssistState::Mode mode, const std::string& text, const std::string& source)> assistSelection;
    std::function<void(bool handToAgent, const std::optional<std::string>& question, const std::string& path,
                       const std::string& text, const TextRange& range)>
        selectionAI;
    // The name of the agent hand-offs go to, for the editor's menu.
    std::function<std::string()> agentTitle;
    // The staged version of a file, and staging edited text over exactly that version (the
    // index entry's object guards against a change in between).
    std::function<void(const std::string& path, std::function<void(std::optional<GitRepository::IndexFile>)>)>
        loadIndexBase;
    std::function<void(const GitRepository::IndexFile& base, const std::string& text)> stageIndexText;
};

} // namespace tovak
