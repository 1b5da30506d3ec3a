// Accepting one hunk of one file while 1,000 files are changed: the whole review step (index
// capture, the guarded partial staging, the state read after it, the undo push and the decision
// line) against `git apply --cached` of that hunk's patch run alone (target: within 1.3×), and
// against the git layer's guarded partial staging alone, which is what the review step adds to.
//
//   build/bench/review_accept_bench [changed=1000] [rounds=9]
#include "bench/BenchSupport.h"
#include "Tovak/review/ReviewFlow.h"

#include "TovakCore/base/FileIO.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tovak;
using namespace tovak::bench;

namespace {

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int changed = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;

    TemporaryDirectory dir("review-bench-");
    const std::string repo = dir.path() + "/repo";
    makeManyFileRepository(repo, dir.path() + "/import", changed, [](int i) { return sixtyLineFile(i, false); });
    for (int i = 0; i < changed; ++i) writeFileAtomically(repo + "/" + manyFilePath(i), sixtyLineFile(i, true), 0644);
    const std::string target = manyFilePath(0);
    // The first hunk of the target file as a patch of its own, for git to apply alone.
    const std::string patchFile = dir.path() + "/hunk.patch";
    shell("cd " + repo + " && git diff -U3 -- " + target + " | awk '/^@@/{n++} n<2' > " + patchFile);

    SystemClock& clock = SystemClock::shared();
    std::vector<double> ours, core, plain;
    for (int round = 0; round < rounds; ++round) {
        shell("git -C " + repo + " reset -q");
        GitRepository repository(repo);
        RepositorySnapshot snapshot = repository.load();
        FileChange change;
        for (const FileChange& c : snapshot.files) {
            if (c.path == target) change = c;
        }
        FileDiff diff = repository.diff(change, ChangeArea::working, snapshot.fingerprint).bound(snapshot.fingerprint);
        UndoStacks stacks;
        DecisionLog log(dir.path() + "/gitdir", clock);
        ReviewPlan plan = review::acceptHunk(diff, diff.hunks().front());
        ours.push_back(timeIt([&] { review::run(plan, repository, stacks, repo, &log); }));
        // The git layer's guarded partial staging alone, on a fresh diff of the same hunk.
        shell("git -C " + repo + " reset -q");
        {
            GitRepository fresh(repo);
            RepositorySnapshot again = fresh.load();
            FileDiff d = fresh.diff(change, ChangeArea::working, again.fingerprint).bound(again.fingerprint);
            core.push_back(timeIt([&] { fresh.apply(d, d.hunks().front().id, std::nullopt); }));
        }
        shell("git -C " + repo + " reset -q");
        plain.push_back(timeIt([&] { shell("git -C " + repo + " apply --cached " + patchFile); }));
    }
    const double a = median(ours), c = median(core), b = median(plain);
    std::printf("changed files: %d, rounds: %d (medians)\n", changed, rounds);
    std::printf("accept one hunk (review step):      %7.1f ms\n", a);
    std::printf("guarded apply of the git layer:     %7.1f ms  (review step / it: %.2f)\n", c, a / c);
    std::printf("git apply --cached alone:           %7.1f ms  (review step / it: %.2f, target <= 1.3)\n", b, a / b);
    return 0;
}
