// Call-graph build times over real code: about 5,000 JavaScript/TypeScript files from the packages
// the tests install (tests/peers/typescript) and the Python standard library. Prints one table:
// cold build, warm rebuild, rebuild after one changed file (a leaf, then the file of the
// most-called function), callers of the most-called function,
// and universal-ctags over the same files for scale.
//
//   build/bench/code_graph_bench [threads=8] [repeats=3] [node_modules folder]
#include "TovakCore/code/CallGraph.h"
#include "TovakCore/code/SourceLanguage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tovak;

namespace {

// The steady clock never runs backwards, so a change of the system time cannot spoil a
// measurement.
double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Lists the source files below root as relative paths, which lets the same list name the files in
// the original folder and in the copy.
std::vector<std::string> sourcesUnder(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code in place of exceptions, a folder that can't be opened gives the end
    // iterator, so a missing root yields an empty list.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // is_regular_file() follows links, so linked files need the second test to be kept out.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string rel = fs::relative(it->path(), root, ec).string();
        if (sourceLanguageOf(rel)) out.push_back(rel);
    }
    // Directory order is unspecified; sorting makes the choice of files in main() the same from
    // run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// Copies the chosen files (and the package.json files above them) into a private folder, so one
// of them can be changed.
std::vector<std::string> copyCorpus(const fs::path& from, const std::vector<std::string>& files, const fs::path& to) {
    // Returns the given files plus each package.json copied along, so the builds get those in
    // their file list too.
    std::vector<std::string> listed;
    for (const std::string& f : files) {
        fs::create_directories((to / f).parent_path());
        fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
        listed.push_back(f);
        // For "a/b/c.ts" this visits "a/b", then "a", and stops at the empty path, so a
        // package.json directly in the root is not looked at.
        for (fs::path dir = fs::path(f).parent_path(); !dir.empty(); dir = dir.parent_path()) {
            fs::path pkg = dir / "package.json";
            // Neighbouring files share their parent folders; the test on the target keeps a
            // package.json from being copied and listed twice.
            if (fs::exists(from / pkg) && !fs::exists(to / pkg)) {
                fs::copy_file(from / pkg, to / pkg);
                listed.push_back(pkg.string());
            }
        }
    }
    return listed;
}

// Times are in seconds and start at 1e9, so the first std::min() replaces them. hubChanged and
// callers keep that value when no function is called, and ctags stays at -1 when there is no time
// for it.
struct Row {
    std::string corpus;
    size_t files = 0;
    size_t symbols = 0;
    size_t edges = 0;
    double cold = 1e9, warm = 1e9, oneChanged = 1e9, hubChanged = 1e9, callers = 1e9, ctags = -1;
    int linked = 0, hubLinked = 0;  // files linked again after the change
};

// Returns the seconds of one ctags run over the source files, or -1 when ctags is not installed or
// exits with an error. The time includes starting the shell and the process.
double runCtags(const fs::path& root, const std::vector<std::string>& files) {
    if (std::system("command -v ctags >/dev/null 2>&1") != 0) return -1;
    fs::path list = root / ".ctags-files";
    {
        // The block closes the stream, so the whole list is on disk before ctags reads it.
        std::ofstream out(list);
        for (const auto& f : files)
            if (sourceLanguageOf(f)) out << (root / f).string() << "\n";
    }
    const std::string command = "ctags -f /dev/null -L '" + list.string() + "' 2>/dev/null";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double t = seconds(start);
    fs::remove(list);
    return status == 0 ? t : -1;
}

// Each repeat hands its cache on: cold starts from none, warm from cold's, the edited build from
// warm's and the hub build from the edited one's. So each rebuild differs from its cache by one
// step. The files under root are modified, which is why it must be a private copy.
Row measure(const std::string& name, const fs::path& root, const std::vector<std::string>& files, size_t threads,
            int repeats) {
    Row row;
    row.corpus = name;
    CallGraph::BuildOptions options;
    options.threads = threads;
    // Let the copied files' change times settle so the warm rebuild can trust their stamps.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first source file under 200,000 bytes takes the edit. Without one it falls back to the
    // first entry, so the list must not be empty.
    const std::string changed = [&] {
        for (const auto& f : files)
            if (sourceLanguageOf(f) && fs::file_size(root / f) < 200'000) return f;
        return files.front();
    }();
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        // Cold refers to the graph's cache, which is empty here. The files were copied shortly
        // before and may well still be in the system's page cache.
        auto [graph, cache] = CallGraph::build(root.string(), files, CallGraphCache(), options);
        row.cold = std::min(row.cold, seconds(start));
        row.files = static_cast<size_t>(graph.fileCount);
        row.symbols = graph.symbols.size();
        row.edges = graph.edges.size();

        start = std::chrono::steady_clock::now();
        auto [warm, warmCache] = CallGraph::build(root.string(), files, cache, options);
        row.warm = std::min(row.warm, seconds(start));

        {
            // The repeat number gives each added function a new name, benchAdded0, then
            // benchAdded1, so the file really changes every time. The block closes the stream
            // before the rebuild reads it.
            std::ofstream out(root / changed, std::ios::app);
            out << "\nfunction benchAdded" << r << "() { return " << r << "; }\n";
        }
        CallGraph::BuildOptions::Statistics stats;
        options.statistics = &stats;
        start = std::chrono::steady_clock::now();
        auto [after, afterCache] = CallGraph::build(root.string(), files, warmCache, options);
        row.oneChanged = std::min(row.oneChanged, seconds(start));
        row.linked = stats.filesLinked.load();
        // The statistics live only for this repeat while the options outlive it; without the
        // reset, the next cold build would write through a dangling pointer.
        options.statistics = nullptr;

        auto top = after.mostCalled(1);
        if (!top.empty()) {
            start = std::chrono::steady_clock::now();
            auto links = after.callers(top.front().symbol);
            row.callers = std::min(row.callers, seconds(start));
            // Once per corpus is enough, so later repeats don't print it again.
            if (r == 0)
                std::printf("  %s: most called %s (%d callers, %zu links)\n", name.c_str(), top.front().symbol.id().c_str(),
                            top.front().count, links.size());

            // The worst single edit: the file that holds the most-called function, read by many.
            {
                std::ofstream out(root / top.front().symbol.path, std::ios::app);
                out << "\nfunction benchHub" << r << "() { return " << r << "; }\n";
            }
            CallGraph::BuildOptions::Statistics hubStats;
            options.statistics = &hubStats;
            start = std::chrono::steady_clock::now();
            // Starts from afterCache, which already holds the first edit, so the hub file is the
            // only new change.
            auto hub = CallGraph::build(root.string(), files, afterCache, options);
            row.hubChanged = std::min(row.hubChanged, seconds(start));
            // Assigned, not minimised: the counts shown are those of the last repeat, while the
            // times are the best of all.
            row.hubLinked = hubStats.filesLinked.load();
            options.statistics = nullptr;
        }
    }
    row.ctags = runCtags(root, files);
    return row;
}

} // namespace

int main(int argc, char** argv) {
    const size_t threads = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 8;
    // At least one repeat, so the cold, warm and edited times are always measured.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path modules = argc > 3 ? fs::path(argv[3]) : fs::path(TOVAK_SOURCE_DIR) / "tests/peers/typescript/node_modules";
    const fs::path python = "/usr/lib/python3.11";
    // Stops before the work folder is created; measure() also relies on a list that isn't empty.
    if (!fs::exists(modules) || sourcesUnder(modules).empty()) {
        std::fprintf(stderr, "no package sources: run `npm ci` in tests/peers/typescript first\n");
        return 1;
    }

    // About 5,000 files: every package but date-fns whole, then date-fns files in path order.
    std::vector<std::string> all = sourcesUnder(modules), chosen, dateFns;
    // rfind() with position 0 can only match at the start, so this tests for a prefix.
    for (const auto& f : all) (f.rfind("date-fns/", 0) == 0 ? dateFns : chosen).push_back(f);
    for (const auto& f : dateFns) {
        // If the other packages give 3,800 files, 1,200 from date-fns follow; if they give 5,000
        // or more, none do.
        if (chosen.size() >= 5000) break;
        chosen.push_back(f);
    }

    // The process id keeps runs at the same time out of each other's folders.
    const fs::path work = fs::temp_directory_path() / ("tovak-graph-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<Row> rows;
    // The copy is made while the arguments are evaluated, so it is finished before measure()
    // starts a clock.
    rows.push_back(measure("js/ts packages", work / "js", copyCorpus(modules, chosen, work / "js"), threads, repeats));
    if (fs::exists(python)) {
        std::vector<std::string> py = sourcesUnder(python);
        rows.push_back(measure("python3.11 stdlib", work / "py", copyCorpus(python, py, work / "py"), threads, repeats));
    }
    fs::remove_all(work);

    std::printf("\nthreads %zu, best of %d\n", threads, repeats);
    std::printf("%-18s %6s %8s %8s %8s %8s %10s %10s %10s %8s %7s\n", "corpus", "files", "symbols", "edges", "cold s",
                "warm s", "1-change s", "hub-edit s", "callers ms", "ctags s", "ratio");
    for (const Row& r : rows) {
        // The callers time goes from seconds to milliseconds. The ratio is cold build over ctags,
        // so 1.2 s against 0.8 s prints 1.50, and it prints 0.00 when ctags gave no time.
        std::printf("%-18s %6zu %8zu %8zu %8.3f %8.3f %10.3f %10.3f %10.3f %8.3f %7.2f\n", r.corpus.c_str(), r.files,
                    r.symbols, r.edges, r.cold, r.warm, r.oneChanged, r.hubChanged, r.callers * 1000, r.ctags,
                    r.ctags > 0 ? r.cold / r.ctags : 0.0);
    }
    std::printf("files linked again: ");
    for (const Row& r : rows) std::printf("%s %d after the edit, %d after the hub edit; ", r.corpus.c_str(), r.linked, r.hubLinked);
    std::printf("\n");
    return 0;
}
