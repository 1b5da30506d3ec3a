/*
 * Gathers what the palette lists and carries out what is picked. Commands, changes, prepared items
 * and commits are joined into one list, each with an id that starts with its source and an action
 * that says what to do. A pick goes through recordPaletteUse, which saves the use and queues
 * performPaletteItem; that visits the action with Performer, which checks changes and commands
 * against the model again, since the list may be older than the model's state.
 */
#include "Tovak/layout/PaletteItems.h"

#include "Tovak/layout/PaletteCommands.h"
#include "Tovak/layout/PaletteModel.h"
#include "Tovak/layout/PerfLog.h"
#include "TovakCore/base/Error.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <unordered_set>

namespace tovak {

bool paletteMayOpen(bool showQuickOpen, bool showProjectSearch, bool showDelivery, bool showPull) {
    return !(showQuickOpen || showProjectSearch || showDelivery || showPull);
}

PaletteItem paletteCommitItem(const std::string& id, const std::string& shortID, const std::string& subject) {
    // The short id serves as subtitle and as extra, so a typed one matches inside the title text,
    // usually as a word start for 700, rather than in the subtitle for 250.
    return PaletteItem("commit:" + id, PaletteKind::commit, subject, shortID, palette_action::ShowCommit{id}, shortID);
}

std::vector<PaletteItem> buildPaletteItems(PaletteModel& model) {
    std::vector<PaletteItem> items;
    for (const PaletteCommand& command : paletteCommands(model)) {
        if (!command.enabled) continue;
        items.emplace_back("command:" + command.id, PaletteKind::command, command.title, "",
                           palette_action::Command{command.id}, command.keywords);
    }
    const RepositorySnapshot* snapshot = model.snapshot();
    // Without a snapshot the commands alone are offered; the prepared items are left out too.
    if (!snapshot) return items;
    for (const FileChange& change : snapshot->files) {
        items.emplace_back("change:" + change.path, PaletteKind::change, lastPathComponent(change.path), change.path,
                           palette_action::ShowChange{change.path});
    }
    const std::vector<PaletteItem>& prepared = model.paletteStaticItems();
    items.insert(items.end(), prepared.begin(), prepared.end());
    // Shared by both loops: a commit found in the snapshot is not added again from the history,
    // where it would show twice under the same id.
    std::unordered_set<std::string> seen;
    for (const CommitSummary& commit : snapshot->commits) {
        if (seen.insert(commit.id).second) items.push_back(paletteCommitItem(commit.id, commit.shortID, commit.subject));
    }
    for (const CommitNode& commit : model.history()) {
        if (seen.insert(commit.id).second) items.push_back(paletteCommitItem(commit.id, commit.shortID, commit.subject));
    }
    return items;
}

std::vector<PaletteItem> staticPaletteItems(const std::vector<std::string>& files,
                                            const std::vector<PaletteIndexEntry>& entries) {
    std::vector<PaletteItem> items;
    // The cap applies to files alone; the number of index entries is not limited here.
    const std::size_t fileCount = std::min(files.size(), paletteFileItemLimit);
    items.reserve(fileCount + entries.size());
    for (std::size_t i = 0; i < fileCount; ++i) {
        const std::string& path = files[i];
        items.emplace_back("file:" + path, PaletteKind::file, lastPathComponent(path), path, palette_action::OpenFile{path});
    }
    for (const PaletteIndexEntry& entry : entries) {
        const std::string id = "line:" + entry.path + ":" + std::to_string(entry.line);
        if (entry.kind == PaletteIndexEntry::Kind::heading) {
            items.emplace_back(id, PaletteKind::heading, entry.text, entry.path + " · H" + std::to_string(entry.level),
                               palette_action::OpenLine{entry.path, entry.line});
        } else if (!entry.done) {
            // Done tasks get no item. A due date wins over a scheduled one, so a task with both
            // shows the due date alone.
            std::string subtitle = entry.path;
            if (entry.due) {
                subtitle += " · 📅 " + *entry.due;
            } else if (entry.scheduled) {
                subtitle += " · ⏳ " + *entry.scheduled;
            }
            items.emplace_back(id, PaletteKind::task, entry.text, subtitle, palette_action::OpenLine{entry.path, entry.line});
        }
    }
    return items;
}

void recordPaletteUse(PaletteModel& model, PaletteUsage& usage, const PaletteItem& item,
                      std::chrono::system_clock::time_point now) {
    usage.record(item.id(), now);
    usage.save();
    PaletteModel* target = &model;
    // The item is captured by copy because the caller's reference may be gone by the later turn;
    // the bare model pointer relies on later() dropping the body once the model is gone.
    model.later([target, item] { performPaletteItem(*target, item); });
}

namespace {

// Needs an overload for each alternative of PaletteAction, or the std::visit in performPaletteItem
// does not compile.
struct Performer {
    PaletteModel& model;

    void operator()(const palette_action::OpenFile& a) const {
        model.editPath(a.path);
        model.focusEditorPane();
    }
    void operator()(const palette_action::OpenLine& a) const {
        if (!model.hasEditorWorkspace()) return;
        try {
            // Items hold 0-based lines and the editor takes 1-based ones: 0 becomes 1.
            model.openInEditor(a.path, a.line + 1);
        } catch (const std::exception& error) {
            const std::string description = error.what();
            model.setErrorMessage(description);
            model.appendActivity("打开文件失败", description, true);
            // A log mark is one line of text, so line breaks in the message become spaces.
            PerfLog::shared().record("error", 0.0,
                                     "打开文件失败: " + replaceAll(replaceAll(description, "\r\n", " "), "\n", " "));
            return;
        }
        if (model.content() != PaletteContent::editor) model.setContent(PaletteContent::editor);
        model.focusEditorPane();
    }
    void operator()(const palette_action::ShowChange& a) const {
        const RepositorySnapshot* snapshot = model.snapshot();
        if (!snapshot) return;
        const FileChange* file = nullptr;
        for (const FileChange& f : snapshot->files) {
            if (f.path == a.path) {
                file = &f;
                break;
            }
        }
        if (!file) return;
        // Moves to an area that has the file: with working shown and staged changes only, it goes
        // to staged, and the other way round. A file changed in both keeps the current area.
        if (model.area() == PaletteChangeArea::working && !file->hasWorking()) model.switchArea(PaletteChangeArea::staged);
        if (model.area() == PaletteChangeArea::staged && !file->hasStaged()) model.switchArea(PaletteChangeArea::working);
        model.selectFiles({a.path});
    }
    void operator()(const palette_action::ShowCommit& a) const {
        model.showContent(PaletteContent::history);
        model.selectCommit(a.commitID);
    }
    void operator()(const palette_action::Command& a) const {
        // The table is built afresh, so a command that was disabled after the list was made does
        // nothing.
        for (PaletteCommand& command : paletteCommands(model)) {
            if (command.id == a.commandID && command.enabled) {
                command.run();
                return;
            }
        }
    }
    void operator()(const palette_action::AskAgent& a) const {
        model.setAgentDraft(a.text);
        model.openAgentTab();
    }
};

} // namespace

void performPaletteItem(PaletteModel& model, const PaletteItem& item) { std::visit(Performer{model}, item.action()); }

} // namespace tovak
