#pragma once
// Tells the owner (the workspace model) that files of the open repository changed, so that it
// refreshes without being asked. One inotify instance watches the work tree and the repository's
// git directories folder by folder (new folders are watched as they appear); the noise that would
// wake the model for nothing (build and dependency folders, git's object store and logs, lock
// files, the files the app writes itself next to the agent event log) is dropped, and the owner
// gets one debounced call per burst, carrying whether any change lay in git metadata.
//
// Timing comes from the injectable clock: a burst is gathered for the stream latency (the first
// event after a quiet latency goes through at once), then deliveries back off: at once when 2 s
// or more passed since the last one, else twice the previous delay, at least 0.5 s, at most 3 s.
// A queue overflow of the kernel means events were lost: it is read as "everything changed",
// metadata included.
//
// The ignore rules look only at the path below the root it was reported under (the work tree, or
// a git directory outside the work tree, which is read as if it were a ".git" folder), never at
// the folders above the repository: a repository kept inside ".cache" or "venv" is watched like
// any other. Main thread only; dropping the watcher stops it and cancels a pending delivery.
#include "Tovak/model/Clock.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace tovak {

class RepositoryWatcher final : public QObject {
    Q_OBJECT
public:
    using OnChange = std::function<void(bool gitMetadataChanged)>;

    // `roots`: the work-tree root first, then the repository's git directories. Nothing when the
    // kernel gives no inotify instance or none of the roots can be watched.
    static std::unique_ptr<RepositoryWatcher> create(const std::vector<std::string>& roots, Clock::Duration latency,
                                                     Clock& clock, OnChange onChange);
    ~RepositoryWatcher() override;

    // Whether a change of this absolute path would wake the owner (the filter used for every
    // event), and whether it counts as git metadata.
    struct Verdict {
        bool relevant = false;
        bool gitMetadata = false;
    };
    Verdict classify(std::string_view absolutePath) const;

    // Folders currently watched (for diagnostics and tests).
    std::size_t watchedFolderCount() const { return folders_.size(); }

signals:
    // After every read of the kernel's queue: the absolute paths read, before filtering (an
    // overflow reads as the work-tree root). Lets tests wait on real events instead of sleeping.
    void eventsRead(const QStringList& paths);

private:
    struct Root {
        std::string path;   // standardized, no trailing "/"
        bool gitDirectory;  // read as a ".git" folder when it lies outside the work tree
    };

    RepositoryWatcher(int fd, std::vector<Root> roots, Clock::Duration latency, Clock& clock, OnChange onChange);

    void readEvents();
    void watchTree(const std::string& folder);
    bool watchFolder(const std::string& folder);
    void streamPaths(std::vector<std::string> paths, bool overflow);
    void flushStream();
    void handleBatch(const std::vector<std::string>& paths, bool overflow);
    void schedule(bool gitChange);
    void deliver();
    // The root a path lies under (the longest), or nothing.
    const Root* rootOf(std::string_view path) const;

    int fd_;
    std::vector<Root> roots_;
    Clock::Duration latency_;
    Clock& clock_;
    OnChange onChange_;
    QSocketNotifier* notifier_ = nullptr;
    std::unordered_map<int, std::string> folders_; // watch descriptor → folder path

    // The stream stage: paths gathered for the latency.
    std::vector<std::string> streamBuffer_;
    bool streamOverflow_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastFlush_;
    ScheduledCall flushCall_;

    // The delivery stage.
    std::optional<bool> pendingGitChange_;
    Clock::Duration backoff_{0};
    std::optional<std::chrono::steady_clock::time_point> lastDelivery_;
    ScheduledCall deliveryCall_;
};

} // namespace tovak
