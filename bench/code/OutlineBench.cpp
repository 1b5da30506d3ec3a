// Outline throughput over a large real corpus, single-threaded, side by side with universal-ctags
// producing tags for the same files in the same run.
//
// Corpus: the JavaScript and TypeScript sources shipped in tests/peers/typescript/node_modules
// (typescript, rxjs, three, date-fns, acorn; scripts/setup.sh installs them) and the Python
// standard library of /usr/lib/python3.11. Then single minified-looking inputs made of one shape
// repeated (curried and generic arrows, nested calls), at 100 KB, 400 KB and 1.6 MB: time must
// grow with the size, not with its square. Usage: outline_bench [--repeat N] [--ctags PATH]
#include "TovakCore/code/SourceOutline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The whole text is held in memory, so timing outline() involves no file reads, whereas ctags
// opens the files itself.
struct File {
    std::string path;
    std::string data;
};

// Loads either the Python files below root or those of all other known languages, sorted by path.
// A missing root gives an empty list, which main() reports and skips.
std::vector<File> collect(const fs::path& root, bool python) {
    std::vector<File> files;
    std::error_code ec;
    if (!fs::exists(root, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec)) continue;
        std::string path = it->path().string();
        auto language = tovak::sourceLanguageOf(path);
        // For a TypeScript file with python false, the comparison is false != false, so it is
        // kept; a Python file gives true != false and is passed over.
        if (!language || (*language == tovak::SourceLanguage::python) != python) continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        files.push_back({path, ss.str()});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return files;
}

// Both values are per pass over the files, not sums over the repeats.
struct Result {
    double seconds = 0;
    size_t definitions = 0;
};

// Adds up time and definitions over all passes and divides at the end, so repeat must be at least
// 1. A file without an outline adds nothing to the count, but its time is included.
Result runOutline(const std::vector<File>& files, int repeat) {
    Result r;
    auto start = Clock::now();
    for (int k = 0; k < repeat; ++k)
        for (const File& f : files)
            if (auto o = tovak::outline(f.path, f.data)) r.definitions += o->definitions.size();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count() / repeat;
    r.definitions /= repeat;
    return r;
}

// Returns the mean seconds of one ctags pass, process start included, or -1 when a pass doesn't
// end with a normal exit.
double runCtags(const std::string& ctags, const std::vector<File>& files, int repeat) {
    std::string list = fs::temp_directory_path() / ("outline-bench-" + std::to_string(::getpid()) + ".txt");
    {
        // The stream is closed at the end of the block, so ctags finds the complete list.
        std::ofstream out(list);
        for (const File& f : files) out << f.path << "\n";
    }
    // Adds the .mjs, .cjs, .mts and .cts endings to the ctags languages, so it covers those module
    // files as well.
    std::string command = ctags + " --langmap=JavaScript:+.mjs.cjs,TypeScript:+.mts.cts -f /dev/null -L " + list +
                          " 2>/dev/null";
    double best = 0;
    auto start = Clock::now();
    for (int k = 0; k < repeat; ++k) {
        int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status)) {
            fs::remove(list);
            return -1;
        }
    }
    // Despite its name, this is the mean over the repeats.
    best = std::chrono::duration<double>(Clock::now() - start).count() / repeat;
    fs::remove(list);
    return best;
}

// Megabytes are decimal. For example, 100 files of 5,000,000 bytes in 0.5 s print as 5.0 MB, 200
// files/s and 10.0 MB/s.
void row(const char* name, const std::vector<File>& files, size_t bytes, double seconds, const std::string& note) {
    std::printf("%-22s %8zu files %8.1f MB %8.3f s %10.0f files/s %8.1f MB/s  %s\n", name, files.size(), bytes / 1e6,
                seconds, files.size() / seconds, bytes / 1e6 / seconds, note.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    std::string ctags = "/usr/bin/ctags";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option needs a value after it; one standing last is ignored, like any unknown
        // argument. The lower bound of 1 protects the divisions by repeat.
        if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--ctags" && i + 1 < argc) ctags = argv[++i];
    }
    const fs::path modules = fs::path(TOVAK_SOURCE_DIR) / "tests/peers/typescript/node_modules";
    // Both corpora are read into memory here, before any timing starts.
    struct Corpus {
        const char* name;
        std::vector<File> files;
    } corpora[] = {
        {"JavaScript/TypeScript", collect(modules, false)},
        {"Python stdlib", collect("/usr/lib/python3.11", true)},
    };
    // Stays false when neither corpus has files, and the bench then exits with 1 even though the
    // shapes below still run.
    bool ran = false;
    for (auto& c : corpora) {
        if (c.files.empty()) {
            std::printf("%s: no files (run scripts/setup.sh for node_modules)\n", c.name);
            continue;
        }
        ran = true;
        size_t bytes = 0;
        for (const File& f : c.files) bytes += f.data.size();
        runOutline(c.files, 1); // warm caches and allocator
        Result r = runOutline(c.files, repeat);
        std::printf("\n%s\n", c.name);
        row("  outline()", c.files, bytes, r.seconds, std::to_string(r.definitions) + " definitions");
        double t = runCtags(ctags, c.files, repeat);
        if (t > 0) row("  universal-ctags", c.files, bytes, t, "tags to /dev/null, files read from page cache");
        else std::printf("  universal-ctags: not run (%s)\n", ctags.c_str());
        // The file count is the same on both sides and cancels out, leaving the times: 2.0 s for
        // ctags against 0.5 s gives 4.00, so above 1 outline() is faster.
        if (t > 0) std::printf("  outline() / ctags files per second: %.2f\n", t / r.seconds);
    }

    // One file of one shape repeated, as minified bundles hold them.
    struct Shape {
        const char* name;
        // Only a name handed to outline() along with the text; no such file is read from disk.
        const char* path;
        const char* prefix;
        const char* unit;
        const char* suffix;
    } shapes[] = {
        {"x=>x=>...", "min.js", "", "x=>", "x"},
        {"(a)=>(a)=>...", "min.js", "", "(a)=>", "a"},
        {"<T,>(x: T) => ...", "min.ts", "const f = ", "<T,>(x:T)=>", "1;"},
        {"f(x=>f(x=>...", "min.js", "", "f(x=>", "1"},
    };
    std::printf("\nminified shapes (outline() of one file; linear time keeps ms per 100 KB level)\n");
    std::printf("  %-20s %12s %12s %12s\n", "shape", "100 KB ms", "400 KB ms", "1.6 MB ms");
    for (const Shape& shape : shapes) {
        std::printf("  %-20s", shape.name);
        // Each size is four times the one before, so linear work might show 5, 20 and 80 ms where
        // quadratic work would show 5, 80 and 1,280.
        for (size_t size : {100'000u, 400'000u, 1'600'000u}) {
            // Whole units are added until the size is reached. The generic arrow has a prefix of
            // 10 characters and a unit of 11, so 9,090 units make exactly 100,000, and the suffix
            // brings it to 100,002.
            std::string text = shape.prefix;
            while (text.size() < size) text += shape.unit;
            text += shape.suffix;
            double best = 1e9;
            for (int r = 0; r < repeat; ++r) {
                auto start = Clock::now();
                auto o = tovak::outline(shape.path, text);
                best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
                // Marks a text that got no outline. Later rounds can't raise it, since std::min()
                // keeps the -1, and the table then shows -1000.0.
                if (!o) best = -1;
            }
            std::printf(" %12.1f", best * 1000);
        }
        std::printf("\n");
    }
    return ran ? 0 : 1;
}
