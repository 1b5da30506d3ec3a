#pragma once
// Small pieces the benchmark programs share.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tovak::bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds one call of `f` takes.
inline double timeIt(const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs a shell line for setting up a fixture; a failure ends the benchmark.
inline void shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

// A repository of `files` committed files spread over 100 × 50 folders, of which the first
// `changed` have a line appended in the work tree. fast-import builds the tree in one go; checkout
// then writes the work tree and index. Returns the repository's path inside `folder`.
inline std::string generateLargeRepository(const std::string& folder, int files, int changed) {
    std::string repo = folder + "/repo";
    std::printf("generating %d files (%d changed) in %s\n", files, changed, repo.c_str());
    shell("git init -q " + repo);
    {
        std::ofstream in(folder + "/import");
        in << "commit refs/heads/main\ncommitter Bench <b@b> 1700000000 +0000\ndata 4\ninit\n";
        for (int i = 0; i < files; ++i) {
            std::string content = "file " + std::to_string(i) + "\nline two\nline three\n";
            in << "M 100644 inline d" << (i % 100) << "/d" << (i / 100 % 50) << "/f" << i << ".txt\ndata "
               << content.size() << "\n" << content << "\n";
        }
    }
    shell("cd " + repo + " && git -c user.name=b -c user.email=b@b fast-import --quiet < " + folder +
          "/import && git checkout -q -f main");
    for (int i = 0; i < changed; ++i) {
        std::ofstream f(repo + "/d" + std::to_string(i % 100) + "/d" + std::to_string(i / 100 % 50) + "/f" +
                        std::to_string(i) + ".txt", std::ios::app);
        f << "changed\n";
    }
    return repo;
}

} // namespace tovak::bench
