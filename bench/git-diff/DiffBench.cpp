// The batched diff read of every changed file against a plain `git diff` of the same changes, and
// the hunk parser's throughput, on a generated repository of 50,000 files of which 1,000 changed
// (optionally with one long file changed throughout).
//
//   build/bench/diff_bench [changed=1000] [bigLines=0] [rounds=7] [files=50000]
#include "bench/BenchSupport.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/git/DiffRead.h"
#include "TovakCore/git/GitRepository.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tovak;
using namespace tovak::bench;

namespace {

// big.txt is written twice through here with the same mode, so its diff is a change of content and
// not of mode.
void write(const std::string& path, const std::string& text) { writeFileAtomically(path, text, 0644); }

// Puts the word on each line, so two calls with different words give texts of equal length in
// which no line matches: row 7 is "row 7 alpha" in one and "row 7 beta" in the other. The 24 bytes
// reserved per line are enough for both words: with a ten-digit index and "alpha" a line takes 4 +
// 10 + 1 + 5 + 1 = 21.
std::string bigFile(int lines, const char* word) {
    std::string s;
    s.reserve(static_cast<size_t>(lines) * 24);
    for (int i = 0; i < lines; ++i) s += "row " + std::to_string(i) + " " + word + "\n";
    return s;
}

} // namespace

// Commits a repository, modifies part of it without staging, then times the batched read and two
// git runs over the same changes. The diffs kept from the last round feed the parser measurement,
// so that part depends on the rounds having run.
int main(int argc, char** argv) {
    // A write to a child that has already exited then returns an error instead of ending the
    // benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    const int changed = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int bigLines = argc > 2 ? std::atoi(argv[2]) : 0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    // The loop that modifies files rewrites indexes 0 to changed - 1, so the repository must hold
    // at least that many: changed=60000 with the default of 50,000 generates 60,000 files.
    const int files = std::max(changed, argc > 4 ? std::atoi(argv[4]) : 50000);

    TemporaryDirectory dir("diff-bench-");
    const std::string repo = dir.path() + "/repo";
    std::printf("generating %d files, %d of them modified%s, in %s\n", files, changed,
                bigLines ? (" and one " + std::to_string(bigLines) + "-line change").c_str() : "", repo.c_str());
    makeManyFileRepository(repo, dir.path() + "/import", files, [](int i) { return sixtyLineFile(i, false); });
    // The long file is committed with one word and rewritten with the other, which leaves the
    // change in the working tree. The identity is given on the command line because the machine
    // may have none configured.
    if (bigLines) {
        write(repo + "/big.txt", bigFile(bigLines, "alpha"));
        shell("git -C " + repo + " add big.txt && git -C " + repo + " -c user.name=b -c user.email=b@b commit -qm big");
        write(repo + "/big.txt", bigFile(bigLines, "beta"));
    }
    for (int i = 0; i < changed; ++i) write(repo + "/" + manyFilePath(i), sixtyLineFile(i, true));
    // The index is refreshed once, as any status in a user's repository leaves it.
    shell("git -C " + repo + " status -s >/dev/null");

    // The snapshot is loaded once, outside the timings; its file list and fingerprint are passed
    // to the batched read in each round.
    GitRepository repository(repo);
    RepositorySnapshot snapshot = repository.load();
    GitProcess runner = repository.runner();
    std::printf("%zu changed paths\n", snapshot.files.size());

    // The paths go after "--", so that git cannot take one for an option or a revision. This run
    // shows what naming each path costs git by itself.
    std::vector<std::string> named = {"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--full-index",
                                      "--unified=3", "--raw", "-z", "--patch", "--"};
    for (const FileChange& c : snapshot.files) named.push_back(c.path);

    std::vector<double> ours, gits, namedGits, oursGit, oursParse;
    // Each report adds a sample of its own, so the two stage medians are taken over reports and
    // need not add up to the median of the whole read.
    GitRepository::ReadReport report = [&](GitRepository::ReadStage stage, std::chrono::steady_clock::duration d) {
        (stage == GitRepository::ReadStage::git ? oursGit : oursParse).push_back(std::chrono::duration<double, std::milli>(d).count());
    };
    size_t patchBytes = 0;
    std::map<std::string, FileDiff> last;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so neither side always runs with the warmer cache.
        auto runOurs = [&] {
            last.clear();  // the previous round's diffs are freed outside the measurement
            ours.push_back(timeIt([&] { last = repository.diffs(snapshot.files, ChangeArea::working, snapshot.fingerprint, report); }));
        };
        auto runGit = [&] {
            // The size is overwritten in each round; the table shows the one from the last.
            gits.push_back(timeIt([&] { patchBytes = runner.run({"diff"}).stdout_.size(); }));
            namedGits.push_back(timeIt([&] { runner.run(named); }));
        };
        if (r % 2) {
            runOurs();
            runGit();
        } else {
            runGit();
            runOurs();
        }
    }
    // Timings of a read that dropped files would not be comparable, so a differing count ends the
    // run before a table is printed. The diffs checked are those of the last round.
    if (last.size() != snapshot.files.size()) {
        std::fprintf(stderr, "batched read returned %zu of %zu diffs\n", last.size(), snapshot.files.size());
        return 1;
    }

    // Hunk parsing over every patch of the batch, as one text and file by file.
    std::string all;
    // The joined text supplies the byte count for the throughput below.
    for (const auto& [path, diff] : last) all += diff.rawPatch();
    std::vector<double> parse;
    size_t hunks = 0;
    for (int r = 0; r < rounds; ++r) {
        parse.push_back(timeIt([&] {
            // Reset inside the round, so that the total printed is that of one pass and not of all
            // rounds.
            hunks = 0;
            for (const auto& [path, diff] : last) hunks += parseHunks(diff.rawPatch()).size();
        }));
    }
    const double mb = static_cast<double>(all.size()) / 1e6;

    const double o = median(ours), g = median(gits), p = median(parse);
    std::printf("\n%-44s %10s\n", "measure (median of rounds)", "value");
    std::printf("%-44s %10.1f ms\n", "git diff (plain, the same changes)", g);
    std::printf("%-44s %10.1f ms\n", "git diff --raw -z --patch naming every path", median(namedGits));
    std::printf("%-44s %10.1f ms\n", "GitRepository::diffs (batched, all files)", o);
    std::printf("%-44s %10.1f ms\n", "  of which the batch git run", median(oursGit));
    std::printf("%-44s %10.1f ms\n", "  of which split, parse, fingerprint", median(oursParse));
    // The base is the plain git diff, not the run naming the paths: 130 ms against 100 ms gives
    // 1.30.
    std::printf("%-44s %10.2f x   (target <= 1.30)\n", "ratio", o / g);
    std::printf("%-44s %10.1f MB\n", "patch output of git", static_cast<double>(patchBytes) / 1e6);
    std::printf("%-44s %10.1f ms  (%zu hunks)\n", "parseHunks over every patch", p, hunks);
    // The median is in milliseconds, hence the division: 5 MB parsed in 20 ms is 5 / 0.02 = 250
    // MB/s.
    std::printf("%-44s %10.0f MB/s (target >= 200)\n", "parse throughput", mb / (p / 1000.0));
    return 0;
}
