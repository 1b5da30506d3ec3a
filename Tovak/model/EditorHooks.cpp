// What the editor and the Markdown reader reach through the model: selections handed to an agent
// or the AI, the index version of a file and staging edited text into it, line blame with a small
// per-path cache, line history, and the prefetch of changed Markdown for the reader.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/FileURL.h"
#include "TovakCore/base/TextDocument.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/base/Uuid.h"

#include <QPointer>

namespace tovak {

namespace {

constexpr size_t selectionLimit = 40000;
constexpr size_t blameCacheLimit = 24;
constexpr size_t prefetchFiles = 8;
constexpr size_t prefetchBytes = 524288;
constexpr auto prefetchDelay = std::chrono::milliseconds(300);

// Trims spaces, tabs and line breaks at both ends only; text made of nothing else comes back
// empty, which the selection handler takes as nothing to send.
std::string cleanedSelection(const std::string& text) {
    size_t b = 0, e = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

} // namespace

void TovakModel::handleReaderSelection(SelectionAction action, const std::optional<std::string>& question,
                                       const std::string& path, const std::string& text, std::int64_t first,
                                       std::int64_t last) {
    const std::string cleaned = cleanedSelection(text);
    if (cleaned.empty()) return;
    const std::string label = first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    ModelPeers::AgentContext context{makeUuid(), path + ":" + label, graphemePrefix(cleaned, selectionLimit), std::nullopt};
    if (const OptionalText& url = project.repositoryURL)
        context.link = fileURLString(joinPath(*url, path), false) + "#L" + label;
    if (action == SelectionAction::handToAgent) peers_->handToAgent(*this, {context});
    else peers_->askAI(*this, context, question);
}

// The result never rejects: no open repository, a read that throws and a failed run all resolve to
// nothing, so a caller needs no error path but cannot tell these cases apart.
Deferred<std::optional<GitRepository::IndexFile>> TovakModel::loadIndexBase(const std::string& path) {
    auto repository = project.repository;
    if (!repository) return Deferred<std::optional<GitRepository::IndexFile>>::resolved(std::nullopt);
    Deferred<std::optional<GitRepository::IndexFile>> result;
    // The job holds its own shared pointer to the repository, so the object outlives a project
    // switch made while the read is running.
    runner_->run(this, TaskHandle(), [repository, path](std::stop_token stop) {
               try {
                   return repository->indexFile(path, stop);
               } catch (...) {
                   return std::optional<GitRepository::IndexFile>{};
               }
           }).then([result](const Outcome<std::optional<GitRepository::IndexFile>>& o) mutable {
        result.resolve(o.ok() ? o.get() : std::nullopt);
    });
    return result;
}

// Runs only with a repository open and nothing else busy, and marks the project busy before the
// operation is queued, so a second call made meanwhile returns at once.
void TovakModel::stageEditorChange(const GitRepository::IndexFile& base, const std::string& text) {
    if (!project.repository || project.busy) return;
    project.busy = true;
    // A fresh id no longer equals that of a diff load already under way, which may have read the
    // index as it was before this change.
    changes.diffRequest = makeUuid();
    changes.diffLoading = false;
    // The plan has to be dropped here, since deliveryPlanIsCurrent compares only the form fields
    // and the root and would not notice a changed index.
    commit.deliveryPlan = nullptr;
    const std::string title = "暂存编辑器中的改动段";
    auto repository = project.repository;
    QPointer<TovakModel> self(this);
    runOperation(title, false, [self, repository, base, text, title]() {
        Deferred<std::string> result;
        if (!self) {
            // Settles the operation even though the model is gone; returning an unresolved result
            // would leave its waiter hanging.
            result.reject(std::make_exception_ptr(CancelledError()));
            return result;
        }
        self->runner_->run(self.data(), TaskHandle(), [repository, base, text](std::stop_token) {
                         // The index entry is captured before it is replaced, since afterwards the
                         // old content could not be recorded for undo. If either call throws, no
                         // undo step is pushed.
                         UndoStep captured = repository->captureIndex({base.path});
                         repository->replaceIndexFile(base.path, text, base.object);
                         return captured;
                     })
            .then([self, result, base, title](const Outcome<UndoStep>& captured) mutable {
                if (!captured.ok()) return result.reject(captured.error());
                if (self) self->pushUndo(title, captured.get(), std::nullopt);
                result.resolve(base.path);
            });
        return result;
    });
}

Deferred<TovakModel::BlameSource> TovakModel::loadBlameSource(const std::string& path) {
    const OptionalSnapshot& s = project.snapshot;
    const std::optional<std::string> head = s ? s->head : std::nullopt;
    auto& cache = settings.blameCache;
    // A cached blame counts only while its head equals the snapshot's head, so a new commit makes
    // every older entry miss. Without a known head the cache is not used at all.
    if (auto it = cache.find(path); it != cache.end() && head && *head == it->second.head)
        return Deferred<BlameSource>::resolved({BlameSource::Kind::blame, it->second});
    auto repository = project.repository;
    if (!repository) return Deferred<BlameSource>::resolved({});
    Deferred<BlameSource> result;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository, path](std::stop_token stop) { return repository->blame(path, stop); })
        .then([self, result, path](const Outcome<std::optional<FileBlame>>& read) mutable {
            // A failed read and a vanished model give the default source, while a read that
            // succeeds without a blame means the path is not in HEAD. Neither is cached, so the
            // next request asks the repository again.
            if (!self || !read.ok()) return result.resolve({});
            if (!read.get()) return result.resolve({BlameSource::Kind::notInHead, std::nullopt});
            auto& cache = self->settings.blameCache;
            // The cache is emptied whole instead of dropping one entry: with 24 paths stored, the
            // next blame leaves just its own.
            if (cache.size() >= blameCacheLimit) cache.clear();
            cache[path] = *read.get();
            result.resolve({BlameSource::Kind::blame, read.get()});
        });
    return result;
}

// A failure resolves to an empty list, the same answer as for lines without history.
Deferred<std::vector<FileBlame::Commit>> TovakModel::loadLineHistory(const std::string& path, std::int64_t first,
                                                                    std::int64_t last) {
    auto repository = project.repository;
    if (!repository) return Deferred<std::vector<FileBlame::Commit>>::resolved({});
    Deferred<std::vector<FileBlame::Commit>> result;
    runner_->run(this, TaskHandle(), [repository, path, first, last](std::stop_token stop) {
               try {
                   return repository->lineHistory(path, first, last, 20, stop);
               } catch (...) {
                   return std::vector<FileBlame::Commit>{};
               }
           }).then([result](const Outcome<std::vector<FileBlame::Commit>>& o) mutable {
        result.resolve(o.ok() ? o.get() : std::vector<FileBlame::Commit>{});
    });
    return result;
}

// Collects pages from two sources: open Markdown documents with their editor text, and changed
// Markdown files read from disk after a short delay. Needs both an open repository and a snapshot.
void TovakModel::prefetchChangedMarkdown() {
    const OptionalText& url = project.repositoryURL;
    const OptionalSnapshot& s = project.snapshot;
    if (!url || !s) return;
    std::vector<std::pair<std::string, std::string>> open;
    if (const auto& editor = settings.editorWorkspace.get())
        for (auto& [id, text] : editor->documentTexts())
            if (isMarkdownPath(id)) open.emplace_back(id, text);
    std::vector<std::string> changed;
    for (const auto& f : s->files) {
        if (f.indexCode == "D" || f.worktreeCode == "D" || !isMarkdownPath(f.path)) continue;
        // An open document already supplies its current text, perhaps with unsaved edits, so
        // reading the file too would add a second, older page for the same path.
        if (std::any_of(open.begin(), open.end(), [&](const auto& d) { return d.first == f.path; })) continue;
        changed.push_back(f.path);
    }
    // The limit covers only files read from disk; with 3 documents open and 12 other files
    // changed, at most 11 pages are handed over.
    if (changed.size() > prefetchFiles) changed.resize(prefetchFiles);
    // Each call cancels the one before, and the delayed callback checks its own handle, so a burst
    // of calls within the delay leads to one round of reads.
    if (settings.readerPrefetchTask) settings.readerPrefetchTask->cancel();
    TaskHandle handle;
    settings.readerPrefetchTask = handle;
    const std::string root = *url;
    QPointer<TovakModel> self(this);
    settings.readerPrefetchDelay = clock_->schedule(prefetchDelay, [self, handle, root, changed, open] {
        if (!self || handle.cancelled()) return;
        self->runner_->run(self.data(), handle, [root, changed](std::stop_token stop) {
                         std::vector<std::pair<std::string, std::string>> read;
                         for (const auto& path : changed) {
                             // Cancellation is noticed between files, so a read already begun
                             // still finishes.
                             if (stop.stop_requested()) break;
                             BoundedRead file = readFileBounded(joinPath(root, path), prefetchBytes);
                             // A file that cannot be read within the bound or is not valid UTF-8
                             // is passed over, and the rest still load.
                             if (file.ok() && isValidUtf8(file.data)) read.emplace_back(path, std::move(file.data));
                         }
                         return read;
                     })
            .then([self, root, open](const Outcome<std::vector<std::pair<std::string, std::string>>>& read) {
                // The paths are relative to the root captured at the start, so after a project
                // switch they would name files of the wrong project.
                if (!self || !read.ok() || self->project.repositoryURL.get() != root) return;
                auto pages = open;
                pages.insert(pages.end(), read.get().begin(), read.get().end());
                self->peers_->prefetchReaderPages(pages);
            });
    });
}

} // namespace tovak
