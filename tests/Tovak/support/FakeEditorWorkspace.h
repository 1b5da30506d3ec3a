/*
 * Keeps the editor's state in memory: tabs are path strings inside a PaneColumns value, and
 * requests are noted in public lists a test reads back. A test arranges outcomes beforehand by
 * filling the public sets and maps, such as the refused paths, the texts and the unsaved paths.
 * Opening a path changes both the tabs and the record, while caret, scroll and follow requests are
 * only recorded. The plain tab calls work on the first column, but openFileInColumn() and
 * selectedDocument() go by the active column unless one is named, so with several columns they can
 * see different tabs.
 */
#pragma once
// An editor workspace for model tests: tabs are paths, opening fails for paths the test refuses.
#include "Tovak/model/EditorWorkspace.h"

#include "TovakCore/base/Error.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tovak::test {

// The tab calls use front() without a check, so columns_ must hold at least one column at all
// times, also after setColumns().
class FakeEditorWorkspace final : public EditorWorkspace {
public:
    explicit FakeEditorWorkspace(std::string root) : root(std::move(root)) {}

    size_t documentCount() const override { return columns_.columns.front().tabs.size(); }
    const PaneColumns& columns() const override { return columns_; }
    void openFile(const std::string& path) override {
        // The refusal comes before any change, so a refused path leaves the tabs, the selection
        // and `opened` as they were.
        if (refused.count(path)) throw LocalizedError("不能打开 " + path);
        auto& column = columns_.columns.front();
        // A path gets one tab however often it is opened: opening a, b, a leaves the tabs a and b
        // with a selected, while `opened` lists all three calls.
        if (std::find(column.tabs.begin(), column.tabs.end(), path) == column.tabs.end()) column.tabs.push_back(path);
        column.selected = path;
        opened.push_back(path);
    }
    void openFileAt(const std::string& path, std::optional<int> line, std::optional<int> column) override {
        // A refused path throws here and so never reaches openedAt; a successful call is found in
        // both `opened` and openedAt.
        openFile(path);
        openedAt.push_back({path, line, column});
    }
    void restoreTabs(const std::vector<EditorTabState>& tabs, const std::optional<std::string>& selected,
                     const std::optional<PaneColumns>&) override {
        // Restored tabs are appended to those already there, with no check for duplicates or for
        // `refused`, and they do not count as opened. The selection is replaced even when none is
        // given.
        for (const auto& t : tabs) columns_.columns.front().tabs.push_back(t.path);
        columns_.columns.front().selected = selected;
        restored = tabs;
    }
    std::vector<EditorTabState> savedTabStates() const override {
        std::vector<EditorTabState> out;
        // Only the path is carried; the other three values are zero whatever restoreTabs() was
        // given. The states as they were passed in stay in `restored`.
        for (const auto& t : columns_.columns.front().tabs) out.push_back({t, 0, 0, 0});
        return out;
    }
    std::vector<std::pair<std::string, std::string>> documentTexts() const override {
        std::vector<std::pair<std::string, std::string>> out;
        // The count() check is needed because at() throws for a missing key; a tab without a set
        // text reads as empty.
        for (const auto& t : columns_.columns.front().tabs) out.emplace_back(t, texts.count(t) ? texts.at(t) : "");
        return out;
    }
    void removeExternalChange(const std::string& path) override { externalChanges.erase(path); }
    // Reports the change once: the flag is cleared as it is read, so a second call gives false
    // until the test sets it again.
    bool reloadExternalChanges() override { return std::exchange(changedOnDisk, false); }
    std::uint64_t indexRevision() const override { return indexRevision_; }
    void bumpIndexRevision() override { ++indexRevision_; }
    const EditorPresentation& presentation() const override { return presentation_; }
    void setPresentation(const EditorPresentation& p) override {
        presentation_ = p;
        // Counts each write, also one that sets the same value, so a test can catch needless
        // writes.
        ++presentationWrites;
    }
    void setGlassSurfaces(bool on) override { glass = on; }
    void setLineBlame(bool on) override { lineBlame = on; }
    bool isReading(const std::string& column) const override { return reading.count(column) > 0; }
    void setReading(bool on, const std::string& column) override {
        if (on) reading.insert(column);
        else reading.erase(column);
    }
    bool showsOutline() const override { return outline; }
    double outlineWidth() const override { return outlineWidth_; }
    void setOutline(bool shown, double width) override {
        outline = shown;
        outlineWidth_ = width;
    }
    std::vector<std::string> notices;
    void showNotice(const std::string& text) override { notices.push_back(text); }
    std::string chromeSignature() const override {
        // Tabs a and b give "a;b;". The result follows the tabs and their order, not the
        // selection.
        std::string s;
        for (const auto& t : columns_.columns.front().tabs) s += t + ";";
        return s;
    }

    // The column and navigation calls, as the model makes them.
    void setColumns(const PaneColumns& columns) override {
        columns_ = columns;
        ++columnStores;
    }
    void forgetRemovedColumns(const PaneColumns& previous) override { forgotten.push_back(previous); }
    void openFileInColumn(const std::string& path, bool asText, const std::optional<std::string>& column) override {
        if (refused.count(path)) throw LocalizedError("不能打开 " + path);
        // Without a named column the active one takes the file; how the tab is placed and selected
        // is up to PaneColumns::open().
        columns_.open(path, column.value_or(columns_.activeID));
        opened.push_back(path);
        // An absent column is recorded as an empty string, so a test can tell the default from a
        // column named by the caller.
        openedInColumns.push_back({path, column.value_or(""), asText});
    }
    void open(const EditorOpenRequest& request) override {
        // Carets have their own refusal set, so a path can open as a tab and still fail here. No
        // tab is opened by this call.
        if (refusedCarets.count(request.path)) throw LocalizedError("不能定位 " + request.path);
        carets.push_back(request);
    }
    std::optional<EditorDocumentText> selectedDocument() const override {
        // Nothing selected in the active column gives no document, even if another column has a
        // selection.
        const auto& selected = columns_.activeColumn().selected;
        if (!selected) return std::nullopt;
        return EditorDocumentText{*selected, texts.count(*selected) ? texts.at(*selected) : "", previews.count(*selected) > 0};
    }
    std::set<std::string> unsavedDocumentPaths() const override { return unsaved; }
    bool hasUnsavedChanges() const override { return !unsaved.empty(); }
    // Saves the unsaved documents in tab order, recording each; a path in `unwritable` fails
    // there, as a read-only file would, leaving it and the ones after it unsaved.
    void saveAll() override {
        // Counted before the work, so a save that throws is counted too.
        ++saveAllCalls;
        // Walking the tabs rather than `unsaved` keeps the order and lets the loop erase from the
        // set. With a, b, c unsaved and b unwritable, a is saved and b and c stay. An unsaved path
        // with no tab in the first column is passed over and remains unsaved.
        for (const auto& path : columns_.columns.front().tabs) {
            if (!unsaved.count(path)) continue;
            if (unwritable.count(path)) throw LocalizedError("不能保存 " + path);
            savedFiles.push_back(path);
            unsaved.erase(path);
        }
    }
    int saveAllCalls = 0;
    std::set<std::string> unwritable;
    std::vector<std::string> savedFiles;
    void requestEditorScroll(const std::string& column, const std::string& path, std::int64_t line) override {
        // A newer request for the same column replaces the older one.
        scrollRequests[column] = {path, line};
    }
    std::optional<std::int64_t> editorTopLine(const std::string& column) const override {
        auto it = topLines.find(column);
        if (it == topLines.end()) return std::nullopt;
        return it->second;
    }
    void followEditor(const std::string& column, const std::string& document, std::int64_t line) override {
        follows.push_back({column, document, line});
    }
    bool navigate(bool back, const std::optional<std::string>& current,
                  const std::function<bool(const std::string&)>& openReviewComment) override {
        // Recorded ahead of the history check, so an attempt with nothing to go to is seen as
        // well.
        navigations.push_back({back, current});
        if (history.empty()) return false;
        std::string target = history.back();
        history.pop_back();
        // rfind() from position 0 is a prefix test, and 8 is the length of "comment:", so
        // "comment:42" passes "42" on. The callback's answer is not used: the entry is gone and
        // the call returns true either way. A plain path is taken off the history without being
        // opened.
        if (target.rfind("comment:", 0) == 0) openReviewComment(target.substr(8));
        return true;
    }
    struct ColumnOpen {
        std::string path;
        std::string column;
        bool asText = false;
        friend bool operator==(const ColumnOpen&, const ColumnOpen&) = default;
    };
    struct Follow {
        std::string column;
        std::string document;
        std::int64_t line = 0;
        friend bool operator==(const Follow&, const Follow&) = default;
    };
    int columnStores = 0;
    std::vector<PaneColumns> forgotten;
    std::vector<ColumnOpen> openedInColumns;
    std::vector<EditorOpenRequest> carets;
    std::set<std::string> refusedCarets;
    std::set<std::string> previews;
    std::set<std::string> unsaved;
    std::map<std::string, std::pair<std::string, std::int64_t>> scrollRequests;
    std::map<std::string, std::int64_t> topLines;
    std::vector<Follow> follows;
    // Locations of the back history, last is next; "comment:ID" is a review comment's.
    std::vector<std::string> history;
    std::vector<std::pair<bool, std::optional<std::string>>> navigations;

    std::string root;
    std::set<std::string> refused;
    std::map<std::string, std::string> texts;
    std::set<std::string> externalChanges;
    std::vector<std::string> opened;
    struct OpenedAt {
        std::string path;
        std::optional<int> line, column;
        friend bool operator==(const OpenedAt&, const OpenedAt&) = default;
    };
    std::vector<OpenedAt> openedAt;
    std::vector<EditorTabState> restored;
    std::set<std::string> reading;
    bool changedOnDisk = false;
    bool glass = true;
    bool lineBlame = true;
    bool outline = true;
    int presentationWrites = 0;

private:
    PaneColumns columns_;
    std::uint64_t indexRevision_ = 0;
    EditorPresentation presentation_;
    double outlineWidth_ = 220;
};

} // namespace tovak::test
