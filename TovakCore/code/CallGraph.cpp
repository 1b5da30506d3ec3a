/*
 * Lists a project's files with git, tells whether the last call graph still holds, and builds a
 * new one from whatever changed. Files are recognized as unchanged by a stamp of their attributes,
 * which `isCurrent` compares and `build` uses to reuse outlines and configuration data. `build`
 * reads and outlines the remaining files in parallel, then links them, starting from the previous
 * graph where it can. It returns the graph with a new cache to be passed to the next call, and
 * leaves the old cache untouched.
 */
#include "TovakCore/code/CallGraph.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/code/CallGraphFiles.h"
#include "TovakCore/code/Linker.h"
#include "TovakCore/code/SourceLanguage.h"
#include "TovakCore/code/SourceOutline.h"
#include "TovakCore/git/GitProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_set>

namespace tovak {

namespace {

// Serves both as the read limit and as the limit in `isOutlinable`.
constexpr size_t maxOutlinedBytes = 1'000'000;
constexpr size_t maxConfigBytes = 999'999;
constexpr long long listingOutputLimit = 64LL * 1024 * 1024;

struct Stamp {
    std::string text;
    // The file changed so shortly before the build looked that a later edit within the same tick
    // of the file-time clock could leave every attribute as it is now.
    bool racy = false;
};

// Uses the realtime clock because the result is compared with file change times, which count from
// the same epoch.
double nowRealtime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The stamp text of a file's attributes, written into `buffer`.
std::string_view stampText(const struct stat& st, char (&buffer)[160]) {
    // The change time catches an edit whose modification time was set back, and inode and device
    // catch a file replaced by another one. `build` and `isCurrent` both compare this exact text,
    // so a new format makes every cached stamp miss once.
    int n = std::snprintf(buffer, sizeof buffer, "%lld-%lld.%09ld-%lld.%09ld-%llu-%llu", static_cast<long long>(st.st_size),
                          static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec),
                          static_cast<long long>(st.st_ctim.tv_sec), static_cast<long>(st.st_ctim.tv_nsec),
                          static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_dev));
    // `snprintf` returns the length it wanted to write, which can exceed the buffer, so the view
    // is clamped to what was stored.
    return std::string_view(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Gives nothing for a missing file or anything but a regular file; `lstat` makes that include
// symbolic links. An `instant` of 0 turns the racy test off.
std::optional<Stamp> stampOf(const std::string& root, const std::string& path, double instant) {
    struct stat st {};
    if (::lstat(graphfiles::join(root, path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char buffer[160];
    Stamp stamp{std::string(stampText(st, buffer)), false};
    if (instant > 0) {
        // File times come from a clock that advances by the kernel's tick (whole seconds on file
        // systems without sub-second times), so only a change older than one tick is settled.
        const double margin = st.st_ctim.tv_nsec == 0 ? 1.05 : 0.05;
        const double changed = static_cast<double>(st.st_ctim.tv_sec) + static_cast<double>(st.st_ctim.tv_nsec) / 1e9;
        // With an instant of 100.00, a change at 99.97 is racy and one at 99.90 is settled. With
        // whole-second times the margin is 1.05, so a change at 99 is racy as well. Times later
        // than the instant also count as racy.
        stamp.racy = changed >= instant - margin;
    }
    return stamp;
}

// What the cache keeps for a stamp: a racy one is kept in a form that never matches again, so
// the next build reads the file once more.
std::string cachedStampText(const Stamp& stamp) { return stamp.racy ? stamp.text + "~" : stamp.text; }

// A slot with a null outline means the file was looked at but yields no outline. A file that could
// not be examined or read has no slot at all.
struct Slot {
    std::string stamp;
    SharedOutline outline;
};

// The shared object of the parallel step: one result slot per source file.
struct OutlineWork {
    // Guards both `results` and `cancelled`, which the workers share.
    std::mutex lock;
    std::vector<std::optional<Slot>> results;
    bool cancelled = false;
};

} // namespace

bool isOutlinable(std::string_view data) {
    if (data.size() > maxOutlinedBytes) return false;
    if (data.size() <= 500) return true;
    size_t lines = 0;
    for (char c : data)
        if (c == '\n') ++lines;
    return data.size() / std::max<size_t>(lines, 1) < 300;
}

bool isCallGraphConfigFile(std::string_view path) {
    std::string_view name = path;
    // Only the last path component is judged, so configuration files in any folder count.
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    return name == "package.json" || (startsWith(name, "tsconfig") && endsWith(name, ".json")) ||
           name == "jsconfig.json" || startsWith(name, "vite.config.") || startsWith(name, "webpack.config.") ||
           name == "vue.config.js" || startsWith(name, "vitest.config.");
}

std::optional<std::string> CallGraphCache::stamp(const std::string& root, const std::string& path) {
    auto s = stampOf(root, path, 0);
    if (!s) return std::nullopt;
    return s->text;
}

const CallGraph& CallGraph::empty() {
    static const CallGraph graph;
    return graph;
}

std::vector<std::string> CallGraph::splitListing(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        // Skips empty pieces, such as the one after the terminator that ends the listing: "a",
        // NUL, "b", NUL gives two paths.
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<std::string> CallGraph::projectFiles(const std::string& root) {
    GitProcess runner(root, {});
    GitRunOptions options;
    options.allowFailure = false;
    options.literalPathspecs = true;
    options.stdoutLimit = listingOutputLimit;
    options.timeout = 30;
    // Lists tracked files and untracked ones that are not ignored. With `-z` git separates paths
    // by NUL and does not quote them, so unusual names arrive as they are. A tracked file deleted
    // from disk is still listed, which is why later steps must cope with missing files.
    GitOutput output = runner.run({"ls-files", "-co", "--exclude-standard", "-z"}, options);
    return splitListing(output.text());
}

// Reads no file contents. Sources must appear in the same order as in the cached build, each with
// an equal stamp. A stamp cached as racy ends in "~" and so never equals a fresh one, which sends
// the project back to `build`.
bool CallGraph::isCurrent(const std::string& root, const std::vector<std::string>& files, const CallGraphCache& cache) {
    if (!cache.graph) return false;
    // The listing comes folder by folder: each file is looked at from its open folder, which
    // spares the kernel the walk down from the root for every one of them.
    std::string folderName;
    int folder = -1;
    // Holds a reference to `folder`, so whichever folder is open last gets closed on each of the
    // early returns.
    struct FolderCloser {
        int& fd;
        ~FolderCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{folder};
    // `currentStamp` returns a view into this buffer, so a stamp must be compared before the next
    // call overwrites it.
    char buffer[160];
    auto currentStamp = [&](const std::string& path) -> std::optional<std::string_view> {
        size_t slash = path.rfind('/');
        std::string_view parent = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
        // Testing `folder < 0` matters for files in the root: their parent is empty, just like the
        // initial `folderName`, yet nothing is open. Files "src/a", "src/b", "lib/c" need two
        // opens.
        if (folder < 0 || parent != folderName) {
            if (folder >= 0) ::close(folder);
            folderName = parent;
            folder = ::open(graphfiles::join(root, folderName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0) return std::nullopt;
        }
        struct stat st {};
        const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return stampText(st, buffer);
    };
    // A path listed twice makes the sequence differ from the cached one, so it simply goes to
    // a build, which counts it once.
    size_t sources = 0;
    size_t configs = 0;
    for (const std::string& p : files) {
        if (isCallGraphConfigFile(p)) {
            // A configuration file that cannot be looked at is passed over here; if the cache knew
            // it, the final count no longer matches.
            if (auto stamp = currentStamp(p)) {
                auto cached = cache.resolverConfigs.find(p);
                if (cached == cache.resolverConfigs.end() || cached->second != *stamp) return false;
                ++configs;
            }
        }
        // Configuration files also reach this test, because one whose path has a source language
        // must be checked in both roles.
        if (!sourceLanguageOf(p)) continue;
        if (sources == cache.resolverSources.size() || cache.resolverSources[sources] != p) return false;
        ++sources;
        auto stamp = currentStamp(p);
        auto cached = cache.entries.find(p);
        if (!stamp || cached == cache.entries.end() || cached->second.stamp != *stamp) return false;
    }
    // The counts catch files that disappeared from the end of the listing: with three cached
    // sources and only the first two listed, the loop finds no difference.
    return sources == cache.resolverSources.size() && sources == cache.entries.size() &&
           configs == cache.resolverConfigs.size();
}

// Throws `CancelledError` when cancelled, and then no partial cache gets out. The new cache takes
// in only files of this listing, so entries of removed files drop out.
std::pair<CallGraph, CallGraphCache> CallGraph::build(const std::string& root, const std::vector<std::string>& files,
                                                      const CallGraphCache& cache, const BuildOptions& options) {
    const auto cancelled = [&options] { return options.cancelled && options.cancelled(); };
    CallGraphCache next;

    // 1. Source files, in listing order; a path listed twice counts once.
    std::vector<std::string> sources;
    {
        // The set holds views into the strings of `files`, which stay in place during the loop.
        std::unordered_set<std::string_view> seen;
        for (const std::string& p : files)
            if (sourceLanguageOf(p) && seen.insert(p).second) sources.push_back(p);
    }
    const int fileCount = static_cast<int>(sources.size());
    // Taken once, before the first stamp, so a file changed during the build also counts as racy.
    const double instant = nowRealtime();

    // 2-3. Configuration files for the module resolver.
    std::map<std::string, std::string> configs;
    for (const std::string& p : files) {
        if (!isCallGraphConfigFile(p) || configs.count(p)) continue;
        auto stamp = stampOf(root, p, instant);
        if (!stamp) continue;
        auto cached = cache.configs.find(p);
        if (cached != cache.configs.end() && cached->second.stamp == stamp->text) {
            configs.emplace(p, cached->second.data);
            next.configs.emplace(p, cached->second);
            continue;
        }
        if (options.statistics) ++options.statistics->configsRead;
        graphfiles::Read read = graphfiles::readRegular(graphfiles::join(root, p), maxConfigBytes);
        // A file that is unreadable or too large enters neither map, so the resolver does without
        // it and the next build tries it again.
        if (read.status != graphfiles::Read::Status::ok) continue;
        next.configs.emplace(p, CallGraphCache::Config{cachedStampText(*stamp), read.data});
        configs.emplace(p, std::move(read.data));
    }

    // 4. Stamps, all taken before any file is read.
    std::vector<std::optional<Stamp>> stamps;
    stamps.reserve(sources.size());
    // If a file is edited between its stamp and its reading, new contents are kept under the old
    // stamp, and the next build notices the difference. Stamping after reading could tie old
    // contents to a new stamp and hide the edit.
    for (const std::string& p : sources) stamps.push_back(stampOf(root, p, instant));

    // 5. Outlining on every core.
    OutlineWork work;
    // Sized before the workers start, so an index leads to the same slot throughout and results
    // keep source order whatever order the workers finish in.
    work.results.resize(sources.size());
    concurrentPerform(
        sources.size(),
        [&](size_t i) {
            if (!stamps[i]) return;
            if (options.cancelled) {
                // The callback runs under the lock, so workers never call it at the same time.
                // Once it has returned true, the remaining items return without work.
                std::lock_guard<std::mutex> guard(work.lock);
                if (!work.cancelled && options.cancelled()) work.cancelled = true;
                if (work.cancelled) return;
            }
            const std::string& path = sources[i];
            const Stamp& stamp = *stamps[i];
            auto cached = cache.entries.find(path);
            if (cached != cache.entries.end() && cached->second.stamp == stamp.text) {
                std::lock_guard<std::mutex> guard(work.lock);
                // Hands on the same outline object, not a copy: the steps below recognize
                // unchanged files by comparing these pointers.
                work.results[i] = Slot{stamp.text, cached->second.outline};
                return;
            }
            if (options.statistics) ++options.statistics->sourcesRead;
            graphfiles::Read read = graphfiles::readRegular(graphfiles::join(root, path), maxOutlinedBytes);
            // A failed read leaves the slot empty, so nothing is cached for the file. One that is
            // too large or not outlinable gets a slot with a null outline instead, and with a
            // settled stamp it is not read again until it changes.
            if (read.status == graphfiles::Read::Status::failed) return;
            SharedOutline result;
            if (read.status == graphfiles::Read::Status::ok && isOutlinable(read.data)) {
                if (auto o = outline(path, read.data)) result = std::make_shared<const FileOutline>(std::move(*o));
            }
            // Reading and outlining happen before the lock is taken, so workers wait for each
            // other only while storing.
            std::lock_guard<std::mutex> guard(work.lock);
            work.results[i] = Slot{cachedStampText(stamp), std::move(result)};
        },
        options.threads);
    if (work.cancelled || cancelled()) throw CancelledError();

    // 6. Collect in source order.
    std::map<std::string, SharedOutline> outlines;
    int skipped = 0;
    bool allCached = cache.graph != nullptr;
    for (size_t i = 0; i < sources.size(); ++i) {
        std::optional<Slot>& slot = work.results[i];
        if (!slot) {
            allCached = false;
            continue;
        }
        if (allCached) {
            auto cached = cache.entries.find(sources[i]);
            // A file outlined again has a new object, so it counts as changed even if its contents
            // are the same.
            allCached = cached != cache.entries.end() && cached->second.stamp == slot->stamp &&
                        cached->second.outline == slot->outline;
        }
        if (slot->outline) outlines.emplace(sources[i], slot->outline);
        else ++skipped;
        // Must follow the insertion into `outlines`, since it moves the stamp and outline out of
        // the slot.
        next.entries.emplace(sources[i], CallGraphCache::Entry{std::move(slot->stamp), std::move(slot->outline)});
    }
    // Catches removed files: each remaining one may match while the old cache holds more entries.
    allCached = allCached && next.entries.size() == cache.entries.size();

    // 7-8. Resolver over every source path, then link.
    std::map<std::string, std::string> configStamps;
    for (const auto& [path, config] : next.configs) configStamps.emplace(path, config.stamp);
    std::shared_ptr<const ModuleResolver> resolver;
    // A new, removed or reordered source path, or a changed configuration stamp, calls for a new
    // resolver.
    const bool sameResolver = cache.resolver && cache.resolverSources == sources && cache.resolverConfigs == configStamps;
    if (sameResolver)
        resolver = cache.resolver;
    else
        resolver = std::make_shared<const ModuleResolver>(PathSet(sources), configs);
    next.resolver = resolver;
    next.resolverSources = sources;
    next.resolverConfigs = std::move(configStamps);
    if (allCached && sameResolver && cache.graph->fileCount == fileCount && cache.graph->skippedFiles == skipped) {
        next.graph = cache.graph;
        next.dependencies = cache.dependencies;
        return {*cache.graph, std::move(next)};
    }
    // Linked again from the last graph when the same files have outlines and only some changed.
    std::optional<Linker::Previous> previous;
    if (sameResolver && cache.graph && cache.dependencies && cache.graph->outlines.size() == outlines.size()) {
        previous.emplace();
        // These pointers borrow from `cache`, so it must stay alive until linking is done.
        previous->graph = cache.graph.get();
        previous->dependencies = cache.dependencies.get();
        auto before = cache.graph->outlines.begin();
        // Both sequences have equal length and are walked side by side. If a, b and c are the same
        // files and only b has a new outline object, `changed` is just b; the first differing path
        // discards `previous` and everything is linked afresh.
        for (auto now = outlines.begin(); now != outlines.end(); ++now, ++before) {
            if (now->first != before->first) {
                previous.reset();
                break;
            }
            if (now->second != before->second) previous->changed.insert(now->first);
        }
    }
    // Takes over `outlines` and `resolver`, so the comparison above and the copy in
    // `next.resolver` have to come first.
    Linker linker(std::move(outlines), std::move(resolver));
    CallGraph graph = previous ? linker.graph(fileCount, skipped, *previous, options.cancelled)
                               : linker.graph(fileCount, skipped, options.cancelled);
    if (options.statistics) options.statistics->filesLinked += linker.linkedFiles();
    next.dependencies = linker.dependencies();
    // The cache gets its own copy before the graph is moved out to the caller.
    next.graph = std::make_shared<const CallGraph>(graph);
    return {std::move(graph), std::move(next)};
}

} // namespace tovak
