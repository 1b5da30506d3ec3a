#pragma once
// An editor workspace for model tests: tabs are paths, opening fails for paths the test refuses.
#include "Tovak/model/EditorWorkspace.h"

#include "TovakCore/base/Error.h"

#include <map>
#include <set>

namespace tovak::test {

class FakeEditorWorkspace final : public EditorWorkspace {
public:
    explicit FakeEditorWorkspace(std::string root) : root(std::move(root)) {}

    size_t documentCount() const override { return columns_.columns.front().tabs.size(); }
    const PaneColumns& columns() const override { return columns_; }
    void openFile(const std::string& path) override {
        if (refused.count(path)) throw LocalizedError("不能打开 " + path);
        auto& column = columns_.columns.front();
        if (std::find(column.tabs.begin(), column.tabs.end(), path) == column.tabs.end()) column.tabs.push_back(path);
        column.selected = path;
        opened.push_back(path);
    }
    void openFileAt(const std::string& path, std::optional<int> line, std::optional<int> column) override {
        openFile(path);
        openedAt.push_back({path, line, column});
    }
    void restoreTabs(const std::vector<EditorTabState>& tabs, const std::optional<std::string>& selected,
                     const std::optional<PaneColumns>&) override {
        for (const auto& t : tabs) columns_.columns.front().tabs.push_back(t.path);
        columns_.columns.front().selected = selected;
        restored = tabs;
    }
    std::vector<EditorTabState> savedTabStates() const override {
        std::vector<EditorTabState> out;
        for (const auto& t : columns_.columns.front().tabs) out.push_back({t, 0, 0, 0});
        return out;
    }
    std::vector<std::pair<std::string, std::string>> documentTexts() const override {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& t : columns_.columns.front().tabs) out.emplace_back(t, texts.count(t) ? texts.at(t) : "");
        return out;
    }
    void removeExternalChange(const std::string& path) override { externalChanges.erase(path); }
    bool reloadExternalChanges() override { return std::exchange(changedOnDisk, false); }
    std::uint64_t indexRevision() const override { return indexRevision_; }
    void bumpIndexRevision() override { ++indexRevision_; }
    const EditorPresentation& presentation() const override { return presentation_; }
    void setPresentation(const EditorPresentation& p) override {
        presentation_ = p;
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
        std::string s;
        for (const auto& t : columns_.columns.front().tabs) s += t + ";";
        return s;
    }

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
