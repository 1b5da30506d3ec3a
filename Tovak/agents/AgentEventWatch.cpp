/*
 * Keeps a single inotify watch on the log, its folder or the git directory, and turns its wake-ups
 * into a callback with the newest event. Nothing is watched until refresh(true) is called. From
 * then on fired() drains the descriptor and decides whether to choose the watch again or just
 * reread the log, and refresh() calls back only when the event differs from last_.
 */
#include "Tovak/agents/AgentEventWatch.h"

#include "TovakCore/base/FileIO.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

namespace tovak {
namespace {

// After any of these the watch is dead or its path no longer names the watched object, so it has
// to be set up again. The kernel sends IN_UNMOUNT and IN_IGNORED without being asked, which is why
// arm() does not list them.
constexpr uint32_t gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

} // namespace

AgentEventWatch::AgentEventWatch(std::string gitDir, OnChange onChange, QObject* parent)
    : QObject(parent), gitDir_(std::move(gitDir)), events_(AIEventStore::events(gitDir_)), onChange_(std::move(onChange)) {}

AgentEventWatch::~AgentEventWatch() { disarm(); }

void AgentEventWatch::disarm() {
    // The notifier goes first, so Qt never polls a closed descriptor or a reused number.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    watched_.clear();
}

void AgentEventWatch::arm() {
    disarm();
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    // Deepest first: the first path that accepts a watch wins, so the folders are used only while
    // the log cannot be watched.
    const std::string candidates[] = {events_, parentPath(events_), gitDir_};
    for (size_t i = 0; i < 3; ++i) {
        // The log: written or grown; a folder: an entry appeared or went.
        uint32_t mask = i == 0 ? IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF
                               : IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (::inotify_add_watch(fd, candidates[i].c_str(), mask | IN_DONT_FOLLOW) >= 0) {
            fd_ = fd;
            watched_ = candidates[i];
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            connect(notifier_.get(), &QSocketNotifier::activated, this, &AgentEventWatch::fired);
            return;
        }
    }
    ::close(fd);
}

bool AgentEventWatch::nextLevelExists() const {
    // Looks one level down only, but the arm() that follows starts from the log and can move down
    // two levels at once.
    return pathExists(watched_ == gitDir_ ? parentPath(events_) : events_);
}

void AgentEventWatch::fired() {
    uint32_t mask = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so an empty queue ends the loop. Records vary in length,
        // each being a header plus len bytes of name.
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            mask |= event->mask;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // Loss of the watched object is checked first, since it calls for a new watch at any level.
    // Other changes in a folder, while the next level is still missing, do nothing.
    if (mask & gone) refresh(true);
    else if (watched_ != events_ && nextLevelExists()) refresh(true);
    else if (watched_ == events_) refresh(false);
}

void AgentEventWatch::refresh(bool reset) {
    if (reset) arm();
    std::optional<AIEvent> newest = newestEvent(events_);
    // The log can appear after arm() settled on a folder but before it was read. Arming again
    // moves the watch onto the log, and the second read picks up what was written in between.
    if (reset && watched_ != events_ && newest) {
        arm();
        newest = newestEvent(events_);
    }
    if (newest == last_) return;
    last_ = newest;
    onChange_(newest);
}

std::optional<AIEvent> AgentEventWatch::newestEvent(const std::string& events) {
    int fd = ::open(events.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<AIEvent> newest;
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size >= 0) {
        // A log of 10,000 bytes is read from 5,904, a shorter one from its start.
        off_t n = std::min<off_t>(size, 4096);
        std::string data(static_cast<size_t>(n), '\0');
        ssize_t got = ::pread(fd, data.data(), data.size(), size - n);
        if (got > 0) {
            data.resize(static_cast<size_t>(got));
            auto parsed = AIEventStore::parse(data);
            if (!parsed.events.empty()) newest = parsed.events.back();
        }
    }
    ::close(fd);
    return newest;
}

} // namespace tovak
