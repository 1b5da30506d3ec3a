#include "Tovak/review/LineKeyWarmer.h"

#include "Tovak/review/ReviewKeys.h"
#include "Tovak/review/SeenMarking.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovak::review {

namespace {

// Changed lines one worker task keys: a page is split over a few workers, and a small change
// still goes out at once.
constexpr size_t linesPerTask = 4000;

bool isChange(const DiffLine& line) { return line.kind == DiffLineKind::addition || line.kind == DiffLineKind::deletion; }

// What keying reads of a diff: its path, area and changed lines (ids kept). The copy leaves out
// the patch text and the context lines, so the main thread copies as little as it can.
FileDiff changedLines(const FileDiff& diff, size_t& lines) {
    std::vector<DiffHunk> hunks;
    hunks.reserve(diff.hunks().size());
    for (const DiffHunk& hunk : diff.hunks()) {
        DiffHunk& copy = hunks.emplace_back();
        copy.lines.reserve(size_t(std::count_if(hunk.lines.begin(), hunk.lines.end(), isChange)));
        for (const DiffLine& line : hunk.lines) {
            if (isChange(line)) copy.lines.push_back(line);
        }
        lines += copy.lines.size();
    }
    return FileDiff(diff.file(), diff.area(), std::string(), std::move(hunks), diff.fingerprint(), false, std::nullopt);
}

struct Job {
    std::string name;
    FileDiff diff;
    std::optional<FileDiff> staged;
};

using Keyed = std::vector<std::pair<std::string, LineKeyCache::Keys>>;

} // namespace

LineKeyWarmer::LineKeyWarmer(TovakModel& model, QObject* parent) : QObject(parent), model_(model) {
    connect(&model_, &TovakModel::propertyChanged, this, [this](PropertyId id) {
        if (id == PropertyId::allChanges) warm();
    });
    warm();
}

LineKeyWarmer::~LineKeyWarmer() { task_.cancel(); }

void LineKeyWarmer::warm() {
    const LineKeyCache& cache = model_.review.lineKeyCache;
    auto send = [this](std::shared_ptr<std::vector<Job>> jobs) {
        std::vector<std::string> names;
        for (const Job& job : *jobs) names.push_back(job.name);
        model_.runner()
            .run(this, task_,
                 [jobs](std::stop_token stop) {
                     // Shared, so that the main thread moves the keys into the cache, never copies them.
                     auto out = std::make_shared<Keyed>();
                     out->reserve(jobs->size());
                     for (const Job& job : *jobs) {
                         if (stop.stop_requested()) break;
                         out->emplace_back(job.name, reviewLineKeys(job.diff, job.staged ? &*job.staged : nullptr));
                     }
                     return out;
                 })
            .then([this, names = std::move(names)](const Outcome<std::shared_ptr<Keyed>>& outcome) {
                for (const std::string& name : names) pending_.erase(name);
                if (outcome.ok()) storeLineKeys(model_, std::move(*outcome.get()));
                if (pending_.empty()) emit keyed();
            });
    };
    auto jobs = std::make_shared<std::vector<Job>>();
    size_t lines = 0;
    for (LineKeySource& source : lineKeySources(model_.review.allChanges)) {
        if (cache.contains(source.name) || pending_.count(source.name)) continue;
        // Only the changed lines of the staged side count, so the same copy serves.
        std::optional<FileDiff> staged;
        if (source.staged) staged = changedLines(*source.staged, lines);
        FileDiff diff = changedLines(*source.diff, lines);
        pending_.insert(source.name);
        jobs->push_back({std::move(source.name), std::move(diff), std::move(staged)});
        if (lines >= linesPerTask) {
            send(std::move(jobs));
            jobs = std::make_shared<std::vector<Job>>();
            lines = 0;
        }
    }
    if (!jobs->empty()) send(std::move(jobs));
}

} // namespace tovak::review
