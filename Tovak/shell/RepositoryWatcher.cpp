/*
 * Turns raw inotify events into few, merged refresh calls. Data runs one way: readEvents drains
 * the descriptor and rebuilds absolute paths from folders_, streamPaths gathers them for the
 * latency, handleBatch filters them through classify, and schedule and deliver merge what is left
 * into one flag for the callback. Scanning and filtering share prunedComponents, so a subfolder
 * skipped by the scan is one whose changes would be dropped anyway. folders_ has to keep matching
 * the kernel's watches, which is why renames, removals and overflows touch it.
 */
#include "Tovak/shell/RepositoryWatcher.h"

#include "TovakCore/agent/TovakShared.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Text.h"

#include <QSocketNotifier>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>

namespace tovak {

namespace {

using namespace std::chrono_literals;

// Reads and opens are left out of the mask, so an owner that merely reads files while refreshing
// does not wake itself. IN_ONLYDIR is a condition, not an event: adding the watch fails if the
// path is not a folder.
constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                       IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;

// Matched against lower-cased components, so entries must be lower case: "deriveddata" also
// catches "DerivedData".
const std::set<std::string>& ignoredFolderNames() {
    static const std::set<std::string> names{"node_modules", ".build", "__pycache__", ".venv",   "venv",
                                             ".next",        ".nuxt",  ".cache",      ".gradle", "deriveddata"};
    return names;
}

const std::set<std::string>& ignoredGitInternals() {
    static const std::set<std::string> names{"objects", "logs", "hooks", "lfs"};
    return names;
}

// Components that make the path and everything below it noise (so folders matching them are not
// even watched): a dependency or build folder, git's object store and logs, the hook's per-turn
// snapshots.
bool prunedComponents(const std::vector<std::string_view>& parts) {
    for (std::string_view part : parts) {
        std::string lower = asciiLower(part);
        if (ignoredFolderNames().count(lower) || startsWith(lower, ".build")) return true;
    }
    // Finds the last component of that name and returns the one after it: .git/objects/ab gives
    // "objects". In the reversed range std::prev steps toward the end of the path; the rbegin test
    // stops a name that is itself last, which has no successor.
    auto after = [&](std::string_view name) -> std::optional<std::string_view> {
        auto it = std::find(parts.rbegin(), parts.rend(), name);
        if (it == parts.rend() || it == parts.rbegin()) return std::nullopt;
        return *std::prev(it);
    };
    if (auto next = after(".git"); next && ignoredGitInternals().count(std::string(*next))) return true;
    if (auto next = after("tovak"); next && *next == "batches") return true;
    return false;
}

bool relevantComponents(const std::vector<std::string_view>& parts) {
    if (!parts.empty() && endsWith(parts.back(), ".lock")) return false;
    if (prunedComponents(parts)) return false;
    if (parts.size() >= 2 && parts[parts.size() - 2] == "tovak" &&
        TovakShared::appWrittenFiles().count(std::string(parts.back()))) {
        return false;
    }
    return true;
}

// The parts are views into the given text, so that string must outlive them. Empty parts from
// leading or doubled slashes are dropped.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::string_view part : splitView(path, "/")) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Roots and events are compared as text, so both need one spelling; "/" alone keeps its slash.
std::string standardized(const std::string& path) {
    std::string result = normalizePath(path);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// The character after the root must be a slash, or "/repo-old" would count as lying under "/repo".
// "/" needs its own case because its slash is already part of the root.
bool isUnder(std::string_view path, std::string_view root) {
    if (root == "/") return startsWith(path, "/");
    return startsWith(path, root) && (path.size() == root.size() || path[root.size()] == '/');
}

} // namespace

std::unique_ptr<RepositoryWatcher> RepositoryWatcher::create(const std::vector<std::string>& roots,
                                                             Clock::Duration latency, Clock& clock,
                                                             OnChange onChange) {
    if (roots.empty()) return nullptr;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    std::vector<Root> list;
    for (size_t i = 0; i < roots.size(); ++i) {
        std::string path = standardized(roots[i]);
        bool duplicate = std::any_of(list.begin(), list.end(), [&](const Root& r) { return r.path == path; });
        if (!duplicate) list.push_back({path, i > 0});
    }
    // From here the watcher owns the descriptor, so the early return below closes it through the
    // destructor.
    std::unique_ptr<RepositoryWatcher> watcher(
        new RepositoryWatcher(fd, std::move(list), latency, clock, std::move(onChange)));
    for (const Root& root : watcher->roots_) watcher->watchTree(root.path);
    if (watcher->folders_.empty()) return nullptr;
    return watcher;
}

RepositoryWatcher::RepositoryWatcher(int fd, std::vector<Root> roots, Clock::Duration latency, Clock& clock,
                                     OnChange onChange)
    : fd_(fd), roots_(std::move(roots)), latency_(latency), clock_(clock), onChange_(std::move(onChange)) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

RepositoryWatcher::~RepositoryWatcher() {
    // The notifier must let go of the descriptor before it is closed.
    delete notifier_;
    ::close(fd_);
}

// With /repo and /repo/.git both as roots, /repo/.git/HEAD belongs to the longer one and is
// therefore read as ".git" plus "HEAD".
const RepositoryWatcher::Root* RepositoryWatcher::rootOf(std::string_view path) const {
    const Root* best = nullptr;
    for (const Root& root : roots_) {
        if (isUnder(path, root.path) && (!best || root.path.size() > best->path.size())) best = &root;
    }
    return best;
}

RepositoryWatcher::Verdict RepositoryWatcher::classify(std::string_view absolutePath) const {
    std::string path = standardized(std::string(absolutePath));
    const Root* root = rootOf(path);
    std::vector<std::string_view> parts;
    if (!root) {
        parts = components(path);
    } else {
        // Only what lies below the root counts: the folders above the repository are the user's
        // business. A git directory is read as a ".git" folder whatever its own name is.
        if (root->gitDirectory) parts.push_back(".git");
        std::string_view below = std::string_view(path).substr(std::min(path.size(), root->path.size()));
        for (std::string_view part : components(below)) parts.push_back(part);
    }
    Verdict verdict;
    verdict.relevant = relevantComponents(parts);
    verdict.gitMetadata = (root && root->gitDirectory) || std::find(parts.begin(), parts.end(), ".git") != parts.end();
    return verdict;
}

bool RepositoryWatcher::watchFolder(const std::string& folder) {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), folderEvents);
    if (wd < 0) {
        if (errno == ENOSPC) logMessage(LogLevel::error, "inotify watch limit reached; not watching " + folder);
        return false;
    }
    // The same folder reached twice (a git directory inside the work tree) keeps its first name.
    folders_.emplace(wd, folder);
    return true;
}

void RepositoryWatcher::watchTree(const std::string& top) {
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        std::string folder = std::move(stack.back());
        stack.pop_back();
        // The watch comes before the listing: a subfolder made in between is reported as an event,
        // found by readdir, or both. The other order would leave a gap in which one could be
        // missed.
        if (!watchFolder(folder)) continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string child = joinPath(folder, name);
            bool directory = entry->d_type == DT_DIR;
            // Some file systems do not fill in d_type. lstat does not follow links, so a symbolic
            // link to a folder is not entered, which also keeps link cycles out.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                directory = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (!directory) continue;
            const Root* root = rootOf(child);
            std::vector<std::string_view> parts;
            std::string_view below = std::string_view(child).substr(root ? root->path.size() : 0);
            if (root && root->gitDirectory) parts.push_back(".git");
            for (std::string_view part : components(below)) parts.push_back(part);
            if (!prunedComponents(parts)) stack.push_back(std::move(child));
        }
        ::closedir(dir);
    }
}

void RepositoryWatcher::readEvents() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    std::vector<std::string> paths;
    bool overflow = false;
    // The descriptor is non-blocking: the loop reads until nothing is left, so one wake-up handles
    // everything queued.
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Records vary in length: len counts the name with its zero padding, and is 0 when the
            // event concerns the watched folder itself. The offset moves on first because several
            // branches below leave early.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            auto folder = folders_.find(event->wd);
            // Events still queued for a watch dropped further down arrive with a descriptor that
            // is no longer in the map.
            if (folder == folders_.end()) continue;
            // The kernel has ended this watch, for instance because the folder was deleted, so its
            // entry must go too.
            if (event->mask & IN_IGNORED) {
                folders_.erase(folder);
                continue;
            }
            std::string path = folder->second;
            if (event->len > 0 && event->name[0] != '\0') path = joinPath(path, event->name);
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM) {
                    // Its watches would report under the old name: drop them; a move back in
                    // (MOVED_TO) watches the folder under its new name.
                    for (auto it = folders_.begin(); it != folders_.end();) {
                        if (isUnder(it->second, path)) {
                            ::inotify_rm_watch(fd_, it->first);
                            it = folders_.erase(it);
                        } else {
                            ++it;
                        }
                    }
                } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // Files put into the new folder before its watch exists raise no event of
                    // their own; the folder's path, pushed below, still reports the change.
                    watchTree(path);
                }
            }
            paths.push_back(std::move(path));
        }
    }
    if (overflow) {
        // Events were lost, folders created meanwhile among them: watch whatever is there now.
        for (const Root& root : roots_) watchTree(root.path);
    }
    if (paths.empty() && !overflow) return;
    QStringList read;
    for (const auto& path : paths) read << QString::fromStdString(path);
    if (overflow) read << QString::fromStdString(roots_.front().path);
    streamPaths(std::move(paths), overflow);
    emit eventsRead(read);
}

void RepositoryWatcher::streamPaths(std::vector<std::string> paths, bool overflow) {
    streamBuffer_.insert(streamBuffer_.end(), std::make_move_iterator(paths.begin()),
                         std::make_move_iterator(paths.end()));
    streamOverflow_ = streamOverflow_ || overflow;
    if (flushCall_.pending()) return;
    auto now = clock_.now();
    // The first events after a quiet latency go through at once; later ones are gathered until
    // the latency since the last hand-over has passed.
    if (!lastFlush_ || now - *lastFlush_ >= latency_) {
        flushStream();
        return;
    }
    // With a latency of 300 ms and a flush at 0, an event at 100 waits 200 ms; one at 250 joins
    // the same flush at 300.
    auto wait = std::chrono::duration_cast<Clock::Duration>(*lastFlush_ + latency_ - now);
    flushCall_ = clock_.schedule(wait, [this] { flushStream(); });
}

void RepositoryWatcher::flushStream() {
    lastFlush_ = clock_.now();
    std::vector<std::string> paths = std::move(streamBuffer_);
    streamBuffer_.clear();
    bool overflow = std::exchange(streamOverflow_, false);
    handleBatch(paths, overflow);
}

void RepositoryWatcher::handleBatch(const std::vector<std::string>& paths, bool overflow) {
    // An overflow sets both flags without needing a path, since the lost events could have been
    // anything. A batch that is filtered out entirely schedules nothing and leaves the backoff as
    // it was.
    bool any = overflow;
    bool gitChange = overflow;
    for (const auto& path : paths) {
        Verdict verdict = classify(path);
        if (!verdict.relevant) continue;
        any = true;
        gitChange = gitChange || verdict.gitMetadata;
    }
    if (any) schedule(gitChange);
}

void RepositoryWatcher::schedule(bool gitChange) {
    // A delivery is already scheduled: merge the flag and keep its time, so steady changes cannot
    // put it off again and again.
    if (pendingGitChange_) {
        *pendingGitChange_ = *pendingGitChange_ || gitChange;
        return;
    }
    pendingGitChange_ = gitChange;
    auto now = clock_.now();
    if (lastDelivery_ && now - *lastDelivery_ < 2s) {
        // Changes that keep coming give delays of 0, 0.5, 1, 2 and then 3 s: doubling 0 stays 0
        // and is lifted to the minimum, and 4 is cut to 3.
        backoff_ = std::clamp<Clock::Duration>(backoff_ * 2, 500ms, 3s);
    } else {
        backoff_ = Clock::Duration(0);
    }
    deliveryCall_ = clock_.schedule(backoff_, [this] { deliver(); });
}

void RepositoryWatcher::deliver() {
    if (!pendingGitChange_) return;
    bool value = *pendingGitChange_;
    // Cleared before the callback, so a change noted while it runs starts a new delivery instead
    // of being merged into one already handed over.
    pendingGitChange_.reset();
    lastDelivery_ = clock_.now();
    if (onChange_) onChange_(value);
}

} // namespace tovak
