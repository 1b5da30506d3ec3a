#include "Tovak/changes/DiffLoading.h"

#include "Tovak/model/DiffSwitchMarks.h"
#include "Tovak/review/ReviewRisk.h"
#include "Tovak/review/SeenMarking.h"

#include "TovakCore/base/Uuid.h"
#include "TovakCore/git/TovakError.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tovak::changes {

namespace {

constexpr size_t firstBatch = 8;
constexpr size_t laterBatch = 32;
constexpr size_t allChangesLimit = 300;

std::vector<FileChange> chosenFiles(TovakModel& model) {
    std::vector<FileChange> chosen;
    const TextSet& ids = model.changes.selectedFileIDs;
    for (const FileChange& f : model.files(model.changes.area)) {
        if (ids.count(f.path)) chosen.push_back(f);
    }
    return chosen;
}

void finishDiffLoad(TovakModel& model, const std::string& request) {
    if (model.changes.diffRequest == request) model.changes.diffLoading = false;
}

// Reads `files` one after the other; each result is checked against the request and the area.
void readInOrder(QPointer<TovakModel> self, std::shared_ptr<std::vector<FileChange>> files, size_t index,
                 std::shared_ptr<std::vector<FileDiff>> read, std::string request, ChangeArea area,
                 std::function<void(std::optional<std::exception_ptr>)> done) {
    if (!self) return done(std::nullopt);
    if (index == files->size()) return done(std::nullopt);
    loadDiff(*self, (*files)[index], area).then([=](const Outcome<FileDiff>& outcome) {
        if (!self) return done(std::nullopt);
        if (!outcome.ok()) return done(outcome.error());
        if (self->changes.diffRequest != request || self->changes.area.get() != area) {
            read->clear();
            return done(std::make_exception_ptr(CancelledError()));
        }
        read->push_back(outcome.get());
        readInOrder(self, files, index + 1, read, request, area, done);
    });
}

} // namespace

std::optional<FileDiff> cachedDiff(const TovakModel& model, const FileChange& file, ChangeArea area) {
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (!snapshot) return std::nullopt;
    auto it = model.changes.diffCache.find(DiffCacheKey{snapshot->root, area, file.path});
    if (it == model.changes.diffCache.end()) return std::nullopt;
    const FileDiff& cached = it->second;
    if (!(cached.file() == file)) return std::nullopt;
    const bool bothRevised = cached.file().revision && file.revision;
    if (bothRevised) {
        if (*cached.file().revision != *file.revision) return std::nullopt;
    } else if (cached.file().revision || file.revision || cached.snapshotFingerprint() != snapshot->fingerprint) {
        return std::nullopt;
    }
    return cached.bound(snapshot->fingerprint);
}

void storeDiff(TovakModel& model, FileDiff diff, const std::string& fingerprint) {
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (!snapshot || snapshot->fingerprint != fingerprint) return;
    auto& cache = model.changes.diffCache;
    DiffCacheKey key{snapshot->root, diff.area(), diff.file().path};
    if (!cache.count(key) && cache.size() >= diffCacheLimit) cache.erase(cache.begin());
    cache.insert_or_assign(std::move(key), std::move(diff).bound(fingerprint));
}

Deferred<FileDiff> loadDiff(TovakModel& model, const FileChange& file, ChangeArea area) {
    if (auto cached = cachedDiff(model, file, area)) return Deferred<FileDiff>::resolved(std::move(*cached));
    auto repository = model.project.repository;
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (!repository || !snapshot) return Deferred<FileDiff>::failed(std::make_exception_ptr(TovakError::staleSnapshot()));
    const std::string fingerprint = snapshot->fingerprint;
    const auto start = model.clock().now();
    Deferred<FileDiff> result;
    QPointer<TovakModel> self(&model);
    model.runner()
        .run(&model, TaskHandle(),
             [repository, file, area, fingerprint](std::stop_token stop) {
                 // Bound to the snapshot it was read for: partial steps from it are checked against it.
                 return repository->diff(file, area, fingerprint, stop).bound(fingerprint);
             })
        .then([self, repository, fingerprint, result, start, path = file.path](const Outcome<FileDiff>& outcome) mutable {
            if (!outcome.ok()) return result.reject(outcome.error());
            if (self) self->peers().perfRecord("diff.read", self->clock().now() - start, path);
            if (self && self->project.repository == repository) storeDiff(*self, outcome.get(), fingerprint);
            result.resolve(outcome.get());
        });
    return result;
}

void requestDiffReload(TovakModel& model) {
    const std::string request = makeUuid();
    model.changes.diffRequest = request;
    model.changes.diffLoading = true;
    QPointer<TovakModel> self(&model);
    // Queued: every request of this turn ends in one load.
    model.runner().toMain([self, request] {
        if (self && self->changes.diffRequest == request) loadSelectedDiffs(*self, false);
    });
}

Deferred<Done> loadSelectedDiffs(TovakModel& model, bool keepLines) {
    const auto start = model.clock().now();
    recordDiffTaskStart(model);
    ChangesGroup& c = model.changes;
    const std::string request = makeUuid();
    c.diffRequest = request;
    std::map<std::string, std::string> previousPatches;
    if (keepLines) {
        for (const FileDiff& d : c.fileDiffs.get()) previousPatches[d.file().path] = d.rawPatch();
    } else {
        c.selectedLines = LineSelection{};
    }
    std::vector<FileChange> chosen = chosenFiles(model);
    if (chosen.empty()) {
        const std::vector<FileChange> all = model.files(c.area);
        const OptionalText& primary = c.selectedFileID;
        const bool gone = primary && std::none_of(all.begin(), all.end(), [&](const FileChange& f) { return f.path == *primary; });
        if (gone) {
            c.selectedFileIDs = TextSet{};
            c.selectedLines = LineSelection{};
            c.fileDiff = std::nullopt;
            c.fileDiffs = FileDiffList{};
            finishDiffLoad(model, request);
            return Deferred<Done>::resolved({});
        }
        if (!all.empty()) chosen.push_back(all.front());
    }
    TextSet ids;
    for (const FileChange& f : chosen) ids.insert(f.path);
    c.selectedFileIDs = ids;
    c.selectedFileID = chosen.empty() ? OptionalText() : OptionalText(chosen.front().path);
    accumulateDiffSelection(model, start);
    if (!model.project.repository) {
        finishDiffLoad(model, request);
        return Deferred<Done>::resolved({});
    }
    if (chosen.size() > selectionLimit || chosen.empty()) {
        c.fileDiff = std::nullopt;
        c.fileDiffs = FileDiffList{};
        if (!chosen.empty()) model.reportFailure("选择过多", "一次最多查看 50 个文件，请缩小选择。");
        finishDiffLoad(model, request);
        return Deferred<Done>::resolved({});
    }
    const ChangeArea area = c.area;
    bool sameFiles = c.fileDiff->has_value() && c.fileDiff.get()->area() == area && c.fileDiffs->size() == chosen.size();
    for (size_t i = 0; sameFiles && i < chosen.size(); ++i) sameFiles = c.fileDiffs.get()[i].file().path == chosen[i].path;
    if (!sameFiles) c.diffLoading = true;

    Deferred<Done> done;
    QPointer<TovakModel> self(&model);
    auto files = std::make_shared<std::vector<FileChange>>(std::move(chosen));
    auto read = std::make_shared<std::vector<FileDiff>>();
    readInOrder(self, files, 0, read, request, area, [=](std::optional<std::exception_ptr> error) mutable {
        if (!self) return done.resolve({});
        TovakModel& m = *self;
        if (error) {
            bool cancelled = false;
            try {
                std::rethrow_exception(*error);
            } catch (const CancelledError&) {
                cancelled = true;
            } catch (...) {
            }
            if (!cancelled && m.changes.diffRequest == request) {
                m.changes.fileDiff = std::nullopt;
                m.changes.fileDiffs = FileDiffList{};
                m.reportFailure("读取差异失败", describe(*error));
            }
            finishDiffLoad(m, request);
            return done.resolve({});
        }
        if (keepLines) {
            LineSelection lines = m.changes.selectedLines;
            std::erase_if(lines, [&](const auto& entry) {
                for (const FileDiff& d : *read) {
                    auto it = previousPatches.find(d.file().path);
                    if (d.file().path == entry.first && it != previousPatches.end() && it->second == d.rawPatch()) return false;
                }
                return true;
            });
            m.changes.selectedLines = std::move(lines);
        }
        m.changes.fileDiffs = *read;
        m.changes.fileDiff = read->empty() ? OptionalFileDiff() : OptionalFileDiff(read->front());
        if (!read->empty()) {
            recordDiffSwitch(m, read->front().file().path + " " + std::to_string(read->front().rawPatch().size()) + "B");
        }
        schedulePrefetch(m, m.changes.selectedFileID.get());
        finishDiffLoad(m, request);
        done.resolve({});
    });
    return done;
}

namespace {

// Reads the diffs of the file after, before and two after `path` in the visible list into the
// cache, one after another, while the selection stays the one the prefetch was made for.
void prefetchNearbyDiffs(TovakModel& model, const std::string& path) {
    ChangesGroup& c = model.changes;
    const ChangeArea area = c.area;
    const std::vector<FileChange> visible = model.visibleFiles(area);
    auto at = std::find_if(visible.begin(), visible.end(), [&](const FileChange& f) { return f.path == path; });
    if (at == visible.end()) return;
    const std::ptrdiff_t i = at - visible.begin();
    auto candidates = std::make_shared<std::vector<FileChange>>();
    for (std::ptrdiff_t j : {i + 1, i - 1, i + 2}) {
        if (j >= 0 && j < std::ptrdiff_t(visible.size())) candidates->push_back(visible[size_t(j)]);
    }
    TaskHandle handle;
    c.prefetchTaskValue = handle;
    QPointer<TovakModel> self(&model);
    const std::string request = c.diffRequest;
    auto next = std::make_shared<std::function<void(size_t)>>();
    // The closure refers to itself only weakly, so the chain ends with its last read.
    std::weak_ptr<std::function<void(size_t)>> weakNext = next;
    *next = [self, candidates, handle, request, area, weakNext](size_t index) {
        if (!self || handle.cancelled() || self->changes.diffRequest != request || index >= candidates->size()) return;
        auto again = weakNext.lock();
        loadDiff(*self, (*candidates)[index], area).then([again, index](const Outcome<FileDiff>&) {
            if (again) (*again)(index + 1);
        });
    };
    (*next)(0);
}

} // namespace

void schedulePrefetch(TovakModel& model, const std::optional<std::string>& path) {
    ChangesGroup& c = model.changes;
    if (c.prefetchTaskValue) c.prefetchTaskValue->cancel();
    c.prefetchTaskValue.reset();
    if (!path) return;
    // The neighbours are read once the selection's own frame is drawn, never ahead of it.
    QPointer<TovakModel> self(&model);
    model.peers().afterNextFrame([self, path = *path, request = c.diffRequest] {
        if (self && self->changes.diffRequest == request) prefetchNearbyDiffs(*self, path);
    });
}

namespace {

using PerfTrace = ModelPeers::PerfTrace;

// Batch reads in flight at once. Every batch is a git run of its own, and starting git costs
// about as much as reading a batch, so the next batches are read while the main thread installs
// the earlier ones; a few at once hide that cost without crowding the pool other reads share.
constexpr size_t readsAtOnce = 4;

std::string readKey(ChangeArea area, const std::string& path) {
    std::string key(rawText(area));
    key += '\0';
    key += path;
    return key;
}

// The git and parse time of one area's read, reported from the read's threads.
struct AreaProbe {
    ChangeArea area;
    size_t files = 0;
    std::shared_ptr<std::atomic<std::int64_t>> git = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> parse = std::make_shared<std::atomic<std::int64_t>>(0);
};

// What one batch's background read hands back. Shared, so the main thread can move the diffs
// out; the cache's copies are made on the reading thread.
struct BatchRead {
    std::vector<FileDiff> diffs;
    std::vector<FileDiff> cacheCopies;
    std::vector<AreaProbe> probes;
};

// One batch of the read list from its start to its installation. Reads may come back in any
// order; a batch is installed only after every batch before it.
struct Batch {
    size_t offset = 0;
    size_t end = 0;
    std::chrono::steady_clock::time_point start;
    std::optional<PerfTrace> trace;
    std::map<std::string, FileDiff> loaded;
    bool returned = false;
    std::shared_ptr<BatchRead> read;  // none when the read failed or had nothing to read
};

struct AllChangesRead {
    std::string request;
    // The traces the read's phases are measured for: the page's opening, or a refresh that
    // awaits this snapshot; the read's own trace is the first of them that runs.
    std::optional<PerfTrace> openTrace, refreshTrace;
    const std::optional<PerfTrace>& readTrace() const { return openTrace ? openTrace : refreshTrace; }
    std::shared_ptr<GitRepository> repository;
    RepositorySnapshot state;
    std::vector<std::pair<FileChange, ChangeArea>> pairs;
    size_t changeCount = 0;
    // The list shown when the read began is not copied: while the list's revision stays the one
    // of the start, the model still holds it.
    bool previousEmpty = true;
    std::uint64_t previousRevision = 0;
    std::vector<Batch> batches;
    size_t started = 0;
    size_t installed = 0;
    // Set from the first early publication until the window has drawn it: the first batch is on
    // screen before the main thread installs anything more (reads go on meanwhile).
    bool waitingForFrame = false;
    bool waitedForFrame = false;
    std::vector<FileDiff> collected;
    size_t failures = 0;
    // Ends the reads not yet begun once the read is over.
    TaskHandle reads;
    bool ended = false;
    Deferred<Done> done;
};

// A phase line of `trace`, written only while that trace is still the one measured.
void markPhase(TovakModel& model, const AllChangesRead& read, const std::optional<PerfTrace>& trace, const char* phase,
               std::chrono::steady_clock::duration elapsed, const std::string& detail) {
    if (!trace) return;
    const auto current = model.peers().perfCurrentTrace(read.state);
    if (!current || current->id != trace->id) return;
    model.peers().perfRecord(trace->name + ".phase." + phase, std::max(elapsed, std::chrono::steady_clock::duration(0)),
                             "sample=" + std::to_string(trace->id) + " " + detail);
}

void publish(TovakModel& model, const std::optional<PerfTrace>& trace, std::vector<FileDiff> diffs) {
    if (trace) model.peers().perfTracePublished(*trace);
    model.review.allChanges = std::move(diffs);
}

// Adds a batch to the list an earlier batch published, instead of publishing the whole list
// again; a list someone else replaced meanwhile is replaced by the collected one.
void publishMore(TovakModel& model, const AllChangesRead& read, std::vector<FileDiff> more) {
    const size_t before = read.collected.size() - more.size();
    if (model.review.allChanges->size() != before) return publish(model, read.openTrace, read.collected);
    if (read.openTrace) model.peers().perfTracePublished(*read.openTrace);
    model.review.allChanges.modify([&](FileDiffList& list) {
        list.reserve(read.pairs.size());
        std::move(more.begin(), more.end(), std::back_inserter(list));
    });
    // A change in place skips the list's after-set action, which counts the publications.
    model.review.allChangesRevision = model.review.allChangesRevision + 1;
}

bool guardHolds(const TovakModel& model, const AllChangesRead& read) {
    return model.review.allChangesRequest == read.request && model.project.repository == read.repository &&
           model.project.snapshot.get() && model.project.snapshot.get()->fingerprint == read.state.fingerprint;
}

void endRead(AllChangesRead& read) {
    if (read.ended) return;
    read.ended = true;
    read.reads.cancel();
    read.done.resolve({});
}

// The selection kept on the page: the lines of files whose patch is the one shown before.
LineSelection keptSelection(const TovakModel& model, const AllChangesRead& read, const std::vector<FileDiff>& diffs) {
    const LineSelection& selection = model.review.allChangesSelection;
    std::map<std::string, const std::string*> before;
    // Without the list shown at the start (someone replaced it meanwhile) no patch is known
    // to be unchanged, so nothing is kept.
    if (model.review.allChangesRevision == read.previousRevision) {
        for (const FileDiff& d : model.review.allChanges.get()) {
            std::string key = review::fileKey(d);
            if (selection.count(key)) before.insert_or_assign(std::move(key), &d.rawPatch());
        }
    }
    LineSelection kept;
    for (const auto& [key, ids] : selection) {
        if (ids.empty()) continue;
        auto old = before.find(key);
        if (old == before.end()) continue;
        for (const FileDiff& d : diffs) {
            if (d.rawPatch() == *old->second && review::fileKey(d) == key) kept[key] = ids;
        }
    }
    return kept;
}

void publishFinal(TovakModel& model, AllChangesRead& read) {
    const auto rankStart = model.clock().now();
    std::vector<FileDiff> ranked = riskRanking(
        std::move(read.collected), [&](const FileDiff& d) { return review::hasUnseenChanges(model, d); },
        ReviewRiskRules::shared());
    read.collected.clear();
    const auto& rankTrace = read.refreshTrace || read.pairs.size() > firstBatch ? read.refreshTrace : read.openTrace;
    markPhase(model, read, rankTrace, "rank", model.clock().now() - rankStart, "");
    // Compared before the new list replaces the one shown.
    std::optional<LineSelection> kept;
    if (!model.review.allChangesSelection->empty()) kept = keptSelection(model, read, ranked);
    publish(model, read.readTrace(), std::move(ranked));
    if (kept) model.review.allChangesSelection = std::move(*kept);
    std::vector<std::string> sentences;
    if (read.pairs.size() < read.changeCount) {
        sentences.push_back("只显示前 " + std::to_string(read.pairs.size()) + " 个文件差异，共 " + std::to_string(read.changeCount) +
                            " 个；其余请在「差异」里按文件查看。");
    }
    if (read.failures) sentences.push_back(std::to_string(read.failures) + " 个文件在读取时发生变化或读取失败，刷新后会重新读取。");
    std::string notice;
    for (const std::string& s : sentences) notice += (notice.empty() ? "" : " ") + s;
    model.review.allChangesNotice = notice.empty() ? OptionalText() : OptionalText(notice);
}

// Both areas' pending files of a batch in one background read; a failed area is an empty result.
std::shared_ptr<BatchRead> readPending(const std::shared_ptr<GitRepository>& repository,
                                       const std::map<ChangeArea, std::vector<FileChange>>& pending,
                                       const std::string& fingerprint, bool measured, std::stop_token stop) {
    auto out = std::make_shared<BatchRead>();
    for (ChangeArea area : allChangeAreas) {
        auto it = pending.find(area);
        if (it == pending.end()) continue;
        GitRepository::ReadReport report;
        if (measured) {
            AreaProbe& probe = out->probes.emplace_back(AreaProbe{area, it->second.size()});
            report = [git = probe.git, parse = probe.parse](GitRepository::ReadStage stage, std::chrono::steady_clock::duration d) {
                auto& total = stage == GitRepository::ReadStage::git ? *git : *parse;
                total += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
            };
        }
        try {
            for (auto& [path, diff] : repository->diffs(it->second, area, fingerprint, report, stop)) {
                out->diffs.push_back(std::move(diff).bound(fingerprint));
                out->cacheCopies.push_back(out->diffs.back());
            }
        } catch (const std::exception&) {
        }
    }
    return out;
}

void advance(QPointer<TovakModel> self, std::shared_ptr<AllChangesRead> read);

// Takes the batch's diffs from the cache and sends the rest to git; false when nothing is left
// to read, so the batch can be installed at once.
bool startBatch(QPointer<TovakModel> self, const std::shared_ptr<AllChangesRead>& read, size_t index) {
    TovakModel& model = *self;
    Batch& batch = read->batches[index];
    batch.start = model.clock().now();
    batch.trace = index == 0 ? read->readTrace() : read->refreshTrace;
    std::map<ChangeArea, std::vector<FileChange>> pending;
    for (size_t i = batch.offset; i < batch.end; ++i) {
        const auto& [file, area] = read->pairs[i];
        if (auto cached = cachedDiff(model, file, area)) batch.loaded.emplace(readKey(area, file.path), std::move(*cached));
        else pending[area].push_back(file);
    }
    if (pending.empty()) {
        batch.returned = true;
        return false;
    }
    model.runner()
        .run(&model, read->reads,
             [repository = read->repository, pending = std::move(pending), fingerprint = read->state.fingerprint,
              measured = batch.trace.has_value()](std::stop_token stop) {
                 return readPending(repository, pending, fingerprint, measured, stop);
             })
        .then([self, read, index](const Outcome<std::shared_ptr<BatchRead>>& outcome) {
            if (!self) return endRead(*read);
            if (read->ended) return;
            Batch& batch = read->batches[index];
            batch.returned = true;
            if (outcome.ok()) batch.read = outcome.get();
            advance(self, read);
        });
    return true;
}

// Installs a batch that came back; false when the guard ended the read.
bool installBatch(TovakModel& model, AllChangesRead& read, Batch& batch) {
    const std::string detail = "offset=" + std::to_string(batch.offset);
    if (batch.read) {
        for (const AreaProbe& probe : batch.read->probes) {
            const std::string area = detail + " area=" + std::string(rawText(probe.area)) + " files=" + std::to_string(probe.files);
            markPhase(model, read, batch.trace, "gitRead", std::chrono::nanoseconds(probe.git->load()), area);
            markPhase(model, read, batch.trace, "diffParse", std::chrono::nanoseconds(probe.parse->load()), area);
        }
    }
    if (!guardHolds(model, read)) {
        endRead(read);
        return false;
    }
    if (batch.read) {
        for (size_t i = 0; i < batch.read->diffs.size(); ++i) {
            FileDiff& d = batch.read->diffs[i];
            storeDiff(model, std::move(batch.read->cacheCopies[i]), read.state.fingerprint);
            std::string key = readKey(d.area(), d.file().path);
            batch.loaded.insert_or_assign(std::move(key), std::move(d));
        }
        batch.read.reset();
    }
    // On an empty page the list grows with every batch; a page that shows diffs waits for the
    // whole read.
    const bool early = read.previousEmpty && batch.end < read.pairs.size();
    std::vector<FileDiff> shown;
    for (size_t i = batch.offset; i < batch.end; ++i) {
        auto it = batch.loaded.find(readKey(read.pairs[i].second, read.pairs[i].first.path));
        if (it == batch.loaded.end()) {
            ++read.failures;
            continue;
        }
        if (early) shown.push_back(it->second);
        read.collected.push_back(std::move(it->second));
    }
    batch.loaded.clear();
    markPhase(model, read, batch.trace, "batch", model.clock().now() - batch.start,
              detail + " files=" + std::to_string(batch.end - batch.offset));
    if (early) {
        const bool firstOnScreen = model.review.allChanges->empty() && !read.collected.empty();
        publishMore(model, read, std::move(shown));
        if (firstOnScreen && !read.waitedForFrame) read.waitingForFrame = read.waitedForFrame = true;
    }
    return true;
}

// Installs the batches that came back, in order, and keeps the next ones reading.
void advance(QPointer<TovakModel> self, std::shared_ptr<AllChangesRead> read) {
    for (;;) {
        if (!self) return endRead(*read);
        if (read->ended) return;
        while (!read->waitingForFrame && read->installed < read->started && read->batches[read->installed].returned) {
            if (!installBatch(*self, *read, read->batches[read->installed])) return;
            ++read->installed;
            if (read->waitingForFrame) {
                // The frame may already be there, in which case the call below goes on reading.
                self->peers().afterNextFrame([self, read] {
                    read->waitingForFrame = false;
                    advance(self, read);
                });
                return;
            }
        }
        if (read->installed == read->batches.size()) {
            publishFinal(*self, *read);
            return endRead(*read);
        }
        bool installable = false;
        while (read->started < read->batches.size() && read->started - read->installed < readsAtOnce) {
            if (!guardHolds(*self, *read)) return endRead(*read);
            const size_t index = read->started++;
            if (!startBatch(self, read, index)) installable = installable || index == read->installed;
        }
        if (!installable || read->waitingForFrame) return;
    }
}

} // namespace

Deferred<Done> loadAllChanges(TovakModel& model) {
    auto repository = model.project.repository;
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (!repository || !snapshot) return Deferred<Done>::resolved({});
    ReviewGroup& r = model.review;
    if (r.allChangesLoad && r.allChangesLoad->repository == repository && r.allChangesLoad->fingerprint == snapshot->fingerprint)
        return r.allChangesLoad->done;
    auto read = std::make_shared<AllChangesRead>();
    read->request = makeUuid();
    read->repository = repository;
    read->state = *snapshot;
    if (auto trace = model.peers().perfCurrentTrace(*snapshot)) {
        if (trace->name == "allChanges.open") read->openTrace = trace;
        else if (trace->name == "allChanges.refreshFrame" && trace->awaitedArrived) read->refreshTrace = trace;
    }
    const auto start = model.clock().now();
    read->previousEmpty = r.allChanges->empty();
    read->previousRevision = r.allChangesRevision;
    std::vector<std::pair<FileChange, ChangeArea>> pairs;
    for (const FileChange& f : model.files(ChangeArea::staged)) pairs.emplace_back(f, ChangeArea::staged);
    for (const FileChange& f : model.files(ChangeArea::working)) pairs.emplace_back(f, ChangeArea::working);
    read->pairs = ReviewRiskRules::pathRisks(std::move(pairs));
    read->changeCount = read->pairs.size();
    if (read->pairs.size() > allChangesLimit) read->pairs.resize(allChangesLimit);
    markPhase(model, *read, read->readTrace(), "prepare", model.clock().now() - start,
              "files=" + std::to_string(read->pairs.size()));
    // Batches exist to show an empty page early; a page that already shows diffs is replaced
    // only at the end, so it reads everything in one go.
    for (size_t offset = 0; offset < read->pairs.size();) {
        const size_t end = !read->previousEmpty ? read->pairs.size()
                                                : std::min(read->pairs.size(), offset == 0 ? firstBatch : offset + laterBatch);
        read->batches.push_back(Batch{offset, end});
        offset = end;
    }
    read->collected.reserve(read->pairs.size());
    r.allChangesRequest = read->request;
    r.allChangesLoading = true;
    r.allChangesLoad = AllChangesLoad{repository, snapshot->fingerprint, Deferred<Done>()};
    Deferred<Done> finished = r.allChangesLoad->done;
    QPointer<TovakModel> self(&model);
    read->done.then([self, request = read->request, finished](const Outcome<Done>&) mutable {
        if (self && self->review.allChangesRequest == request) {
            self->review.allChangesLoading = false;
            self->review.allChangesLoad.reset();
        }
        finished.resolve({});
    });
    advance(self, read);
    return finished;
}

} // namespace tovak::changes
