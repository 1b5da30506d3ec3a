// Accepting one hunk of one file while 1,000 files are changed: the whole review step (index
// capture, the guarded partial staging, the state read after it, the undo push and the decision
// line) against `git apply --cached` of that hunk's patch run alone (target: within 1.3×), and
// against the git layer's guarded partial staging alone, which is what the review step adds to.
//
//   build/bench/review_accept_bench [changed=1000] [rounds=9]
#include "bench/BenchSupport.h"
#include "Tovak/review/ReviewFlow.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/Staging.h"

#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tovak;
using namespace tovak::bench;

namespace {

// The steps the guarded apply and the review step are made of, each timed on its own against the
// same repository, so a change of one of them shows where the total moved.
void breakdown(const std::string& repo, const std::string& target, const std::string& gitDir, int rounds) {
    shell("git -C " + repo + " reset -q");
    GitRepository repository(repo);
    GitProcess r = repository.runner();
    RepositorySnapshot snapshot = repository.load();
    FileChange change;
    for (const FileChange& c : snapshot.files)
        if (c.path == target) change = c;
    const IndexEntry entry = readIndexEntry(target, r);
    std::string text = r.run({"cat-file", "blob", entry.object}).stdout_;
    std::printf("step breakdown (medians of %d):\n", rounds);
    printMedianRow("git start (rev-parse --git-dir)", rounds, [&] { r.run({"rev-parse", "--git-dir"}); });
    printMedianRow("git status alone", rounds,
        [&] { r.run({"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all"}); });
    std::vector<double> whole, git;
    for (int i = 0; i < rounds; ++i) {
        whole.push_back(timeIt([&] { repository.currentState(); }));
        git.push_back(repository.lastStatusDuration() * 1000);
    }
    std::printf("  %-46s %7.2f ms  (of which git status %.2f ms)\n", "status read (currentState)", median(whole), median(git));
    printMedianRow("diff of one file", rounds, [&] {
        r.run({"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--full-index", "--unified=3", "--",
               target});
    });
    printMedianRow("currentDiff (status, diff, status)", rounds, [&] { repository.currentDiff(change, ChangeArea::working); });
    printMedianRow("ls-files -s (index entry)", rounds, [&] { readIndexEntry(target, r); });
    printMedianRow("cat-file blob", rounds, [&] { r.run({"cat-file", "blob", entry.object}); });
    printMedianRow("hash-object -w", rounds, [&] {
        GitRunOptions o;
        o.input = text;
        r.run({"hash-object", "-w", "--no-filters", "--stdin"}, o);
    });
    printMedianRow("update-index --cacheinfo", rounds,
        [&] { r.run({"update-index", "--cacheinfo", entry.mode + "," + entry.object + "," + target}); });
    UndoStep captured = repository.captureIndex({target});
    printMedianRow("index capture (review step)", rounds, [&] { repository.captureIndex({target}); });
    printMedianRow("recapture after (review step)", rounds, [&] { repository.recapture(captured); });
    UndoStacks stacks;
    printMedianRow("undo push", rounds, [&] { stacks.push(repo, "暂存 " + target, captured, captured); });
    DecisionLog log(gitDir, SystemClock::shared());
    std::vector<DiffLine> lines;
    for (int i = 0; i < 8; ++i) lines.emplace_back(i, "line", DiffLineKind::context);
    printMedianRow("decision line", rounds, [&] { log.record(ReviewDecision::Action::accept, ReviewDecision::Scope::hunk, target, lines); });
}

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
    breakdown(repo, target, dir.path() + "/gitdir", rounds);
    return 0;
}
