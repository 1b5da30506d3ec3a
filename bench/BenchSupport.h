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

// Prints one row of a step breakdown: the median of `rounds` runs of `f`.
inline void printMedianRow(const char* name, int rounds, const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) t.push_back(timeIt(f));
    std::printf("  %-46s %7.2f ms\n", name, median(t));
}

// Runs a shell line for setting up a fixture; a failure ends the benchmark.
inline void shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

// The path of file `i` in a repository made by makeManyFileRepository.
inline std::string manyFilePath(int i) {
    return "d" + std::to_string(i % 100) + "/d" + std::to_string(i / 100 % 50) + "/f" + std::to_string(i) + ".txt";
}

// Makes `repo` a repository of `files` committed files in two folder levels ("d<a>/d<b>/f<i>.txt",
// 100 × 50 folders) with the content `content(i)`, built by one fast-import and checked out, so
// the index and the work tree are git's own.
inline void makeManyFileRepository(const std::string& repo, const std::string& scratch, int files,
                                   const std::function<std::string(int)>& content) {
    shell("git init -q " + repo);
    {
        std::FILE* in = std::fopen(scratch.c_str(), "w");
        if (!in) {
            std::fprintf(stderr, "cannot write %s\n", scratch.c_str());
            std::exit(1);
        }
        std::fputs("commit refs/heads/main\ncommitter Bench <b@b> 1700000000 +0000\ndata 4\ninit\n", in);
        for (int i = 0; i < files; ++i) {
            std::string text = content(i);
            std::fprintf(in, "M 100644 inline %s\ndata %zu\n", manyFilePath(i).c_str(), text.size());
            std::fwrite(text.data(), 1, text.size(), in);
            std::fputs("\n", in);
        }
        std::fclose(in);
    }
    shell("cd " + repo + " && git -c user.name=b -c user.email=b@b fast-import --quiet < " + scratch +
          " && git checkout -q -f main && rm " + scratch);
}

// A repository of `files` committed files (as above, three lines each) of which the first
// `changed` have a line appended in the work tree. Returns the repository's path inside `folder`.
inline std::string generateLargeRepository(const std::string& folder, int files, int changed) {
    std::string repo = folder + "/repo";
    std::printf("generating %d files (%d changed) in %s\n", files, changed, repo.c_str());
    makeManyFileRepository(repo, folder + "/import", files,
                           [](int i) { return "file " + std::to_string(i) + "\nline two\nline three\n"; });
    for (int i = 0; i < changed; ++i) {
        std::ofstream f(repo + "/" + manyFilePath(i), std::ios::app);
        f << "changed\n";
    }
    return repo;
}

// A 60-line source file `file`; with `changed`, lines 5 and 40 carry an edit (two hunks).
inline std::string sixtyLineFile(int file, bool changed) {
    std::string s;
    for (int line = 0; line < 60; ++line) {
        s += "file " + std::to_string(file) + " line " + std::to_string(line);
        if (changed && (line == 5 || line == 40)) s += " changed";
        s += "\n";
    }
    return s;
}

} // namespace tovak::bench
