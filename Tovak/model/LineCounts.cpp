// The added and removed line counts the instrument theme shows beside each changed file. They
// cost a diff of the whole working tree, so they are read only while the theme asks for them,
// and a result is kept only when the snapshot it was read for is still the one shown.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/Log.h"

#include <QPointer>

namespace tovak {

namespace {
// Untracked files larger than this are not counted (their whole text is read to count lines).
constexpr std::int64_t lineCountUntrackedLimit = 524288;
} // namespace

void TovakModel::refreshLineCounts() {
    if (!peers_->themeCountsLines(settings.theme->rawValue())) return;
    const std::shared_ptr<GitRepository> repository = project.repository;
    const OptionalSnapshot& snapshot = project.snapshot;
    if (!repository || !snapshot) return;
    const std::string fingerprint = snapshot->fingerprint;
    std::vector<std::string> untracked;
    for (const FileChange& f : snapshot->files)
        if (f.isUntracked()) untracked.push_back(f.path);
    if (changes.lineCountTask) changes.lineCountTask->cancel();
    TaskHandle handle;
    changes.lineCountTask = handle;
    QPointer<TovakModel> self(this);
    runner_->run(this, handle, [repository, untracked = std::move(untracked)](std::stop_token stop) {
                return repository->lineCounts(untracked, lineCountUntrackedLimit, stop);
            })
        .then([self, handle, fingerprint](const Outcome<LineCountMap>& counts) {
            if (!self || handle.cancelled()) return;
            if (!counts.ok()) {
                logFailure("读取增删行数失败", describe(counts.error()));
                return;
            }
            const OptionalSnapshot& now = self->project.snapshot;
            if (!now || now->fingerprint != fingerprint) return;
            self->changes.lineCounts = counts.get();
        });
}

} // namespace tovak
