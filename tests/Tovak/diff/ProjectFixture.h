#pragma once
// A real project opened in a model over the recording neighbours, with its editor workspace
// double, for the suites of the model's column, edit and search operations.
#include "Tovak/model/TovakModel.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/git/GitRepository.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovak::testing_diff {

using test::FakeEditorWorkspace;

// A project whose a.txt has one changed line (the 4th) in the work tree, with its diff loaded.
struct Project {
    test::TestRepo repo;
    test::ModelHarness harness;
    std::unique_ptr<TovakModel> model;
    std::shared_ptr<FakeEditorWorkspace> editor;
    Project() {
        repo.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
        repo.commitAll();
        repo.write("a.txt", "1\n2\n3\nFOUR\n5\n6\n7\n8\n");
        model = harness.makeModel(false);
        harness.open(*model, repo.path());
        editor = harness.peers.madeEditors.at(root());
    }
    const std::string& root() const { return *model->project.repositoryURL.get(); }
    FileDiff diff() const { return diffOf("a.txt", ChangeArea::working); }
    FileDiff diffOf(const std::string& path, ChangeArea area) const {
        GitRepository git(repo.path());
        for (const FileChange& f : git.currentState().files)
            if (f.path == path) return git.diff(f, area);
        throw std::runtime_error("no change of " + path);
    }
    void loadDiff() { model->changes.fileDiffs = FileDiffList{diff()}; }
    // The editor's columns: `tabs` per column (selected: the first), a diff column where a list is
    // {"<diff>"}; the active one is `active`.
    void editorColumns(const std::vector<std::vector<std::string>>& tabs, std::size_t active = 0) {
        PaneColumns columns;
        columns.columns.clear();
        for (const auto& list : tabs) {
            const bool isDiff = list.size() == 1 && list[0] == "<diff>";
            PaneColumn column = PaneColumn::fresh(isDiff);
            if (!isDiff) column.tabs = list;
            if (!isDiff && !list.empty()) column.selected = list.front();
            columns.columns.push_back(column);
        }
        columns.fractions.assign(tabs.size(), 1.0 / static_cast<double>(tabs.size()));
        columns.activeID = columns.columns[active].id;
        editor->setColumns(columns);
        editor->columnStores = 0;
    }
    const PaneColumns& columns() const { return editor->columns(); }
    std::vector<bool> diffFlags() const {
        std::vector<bool> out;
        for (const auto& c : columns().columns) out.push_back(c.isDiff);
        return out;
    }
    // `count` running terminals of the project, all in one column; the first is the current one.
    std::vector<std::string> terminals(std::size_t count) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i) {
            auto session = harness.peers.makeTerminalSession(*model, root());
            model->settings.terminals[root()].push_back(session);
            ids.push_back(session->id);
        }
        harness.peers.madeTerminals.clear();
        model->settings.terminalSession = model->settings.terminals[root()].front();
        model->settings.terminalColumns = PaneColumnsMap{{root(), PaneColumns(ids, ids.front())}};
        return ids;
    }
    PaneColumns terminalColumns() const { return model->settings.terminalColumns->at(root()); }
};

} // namespace tovak::testing_diff
