#pragma once
// The app's timing instrument. With "--perf-log PATH" it writes one line per timing mark,
// "name TAB milliseconds TAB detail", straight to the file (no buffering, so a crash loses no
// mark); without it every operation returns after one check, so marks can stay in hot paths.
//
// It also measures user actions until their result is on screen (UI traces: publish, view,
// frame), watches the main thread with a heartbeat during traces and project switches, and
// counts view-body evaluations and time spent in hot paths between flush triggers.
//
// One instance per process (shared()), used on the main thread only; tests make their own over a
// manual clock. "After the next frame" means after the root window's next drawn frame once the
// window has installed its frame requester (setFrameRequester / frameDrawn); before that, two
// turns of the main event loop.
#include "Tovak/layout/MainThreadHeartbeat.h"
#include "Tovak/layout/PerfOptions.h"
#include "Tovak/model/Clock.h"
#include "TovakCore/git/GitRepository.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// When the process `pid` (0: this one) started, from the kernel's record of it; none when unreadable.
std::optional<std::chrono::system_clock::time_point> processStartTime(int pid = 0);

class PerfLog {
public:
    using Instant = std::chrono::steady_clock::time_point;

    struct UITrace {
        std::string name;
        int id = 0;
        Instant start;
    };

    // Measurement slots through which the measurement run and the views tell each other what is
    // being measured. Filled and read by their users; this class only keeps, compares and clears them.
    struct PendingReader {
        std::string path;
        std::string label;
        Instant start;
    };
    struct AwaitedRevision {
        std::string path;
        std::string revision;
    };
    struct ShownDocument {
        std::string root;
        std::string column;
        std::string path;
        friend bool operator==(const ShownDocument&, const ShownDocument&) = default;
    };
    struct EditorProbe {
        std::string path;
        Instant start;
    };
    std::optional<PendingReader> pendingReader;
    std::optional<AwaitedRevision> awaitedRevision;
    std::optional<ShownDocument> trackedEditor;
    std::optional<ShownDocument> shownReader;
    std::optional<EditorProbe> editorProbe;

    // Git and parse time of one measured repository read, added from the read's background
    // threads and read by the caller after the read; both under one lock.
    class ReadProbe {
    public:
        void add(GitRepository::ReadStage stage, std::chrono::nanoseconds duration);
        std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> totals() const;  // git, parse

    private:
        mutable std::mutex lock_;
        std::chrono::nanoseconds git_{0};
        std::chrono::nanoseconds parse_{0};
    };

    // Linux has no system signposter for the profiling tools: an interval only runs its body, so
    // call sites keep their shape. Any thread may call it.
    template <class Body>
    static auto interval(const char* /*name*/, Body&& body) {
        return std::forward<Body>(body)();
    }

    // Opens the log at options.logPath (replacing an old file) when given; a file that cannot be
    // made leaves the log off, silently. `processStart` is when the process began (wall clock);
    // none reads it from the kernel's process table.
    PerfLog(const PerfOptions& options, Clock& clock,
            std::optional<std::chrono::system_clock::time_point> processStart = std::nullopt);
    ~PerfLog();
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    // The process's log, configured once by the program's entry before first use; a log that was
    // never configured is off.
    static PerfLog& shared();
    static void configureShared(const PerfOptions& options, Clock& clock);

    bool isOpen() const { return fd_ >= 0; }
    bool runRequested() const { return runRequested_; }
    bool focusOnly = false;
    bool launchMarksStopped = false;

    // Marks.
    void record(std::string_view name, double milliseconds, std::string_view detail);
    bool wants(std::string_view name) const;
    void record(std::string_view name, Instant since, std::string_view detail);
    // As the mark since an instant, for a span the caller measured on its own clock.
    void recordElapsed(std::string_view name, std::chrono::nanoseconds elapsed, std::string_view detail);
    void countBody(const char* name);
    void accumulate(const char* name, Instant since);
    void accumulate(const char* name, std::chrono::nanoseconds elapsed);
    // Empties the view-body counts and spent-time totals without writing them: a new selection
    // starts its figures afresh.
    void clearTallies();
    void launchMark(const std::string& name);

    // Frames.
    void afterNextFrame(std::function<void()> body);
    // Called by the root window: `request` asks for a repaint; frameDrawn() after each flushed frame.
    void setFrameRequester(std::function<void()> request);
    void frameDrawn();

    // UI traces.
    UITrace beginUITrace(const std::string& name, bool heartbeat);
    void tracePublished(const std::optional<UITrace>& trace);
    void traceViewed(std::string_view name);
    void traceFrame(std::string_view name);
    // Ends the current trace without writing it and empties the measurement slots.
    void clearTraces();
    // The trace being measured now; nothing between traces.
    std::optional<UITrace> currentTrace() const {
        return currentSample_ ? std::optional<UITrace>(currentSample_->trace) : std::nullopt;
    }

    // The Markdown reader painted `path` (`bytes` of UTF-8); see the reader lines.
    void readerPainted(const std::string& path, std::size_t bytes, std::optional<Instant> switchStart,
                       std::optional<Instant> renderStart);
    // Whether the snapshot shows the awaited file at another revision than the recorded one.
    bool awaitedRevisionArrived(const RepositorySnapshot& snapshot) const;

    // Project switches.
    void beginProjectSwitch(const std::string& root, const std::string& name);
    void finishProjectSwitch(const std::string& root);
    // Whether the application is the active one, for gap lines; the shell sets it.
    void setApplicationActive(std::function<bool()> active) { applicationActive_ = std::move(active); }

    double milliseconds(Instant since) const;
    Clock& clock() const { return clock_; }

private:
    struct Sample {
        UITrace trace;
        std::shared_ptr<MainThreadHeartbeat> heartbeat;
        std::optional<Instant> publishedAt;
        std::optional<Instant> viewAt;
    };
    struct ProjectSwitch {
        std::string root;
        std::string metric;
        Instant start;
        int serial = 0;  // tells a newer switch from the one a queued end was made for
        std::shared_ptr<MainThreadHeartbeat> heartbeat;
    };

    void flushViewStats(std::string_view trigger);
    void writePhase(const Sample& sample, std::string_view phase, double ms);
    void frameShown(const UITrace& trace, const std::shared_ptr<MainThreadHeartbeat>& heartbeat, Instant requestedAt);
    void projectSwitchShown(int serial);
    void noteGap(double interval);
    std::shared_ptr<MainThreadHeartbeat> newHeartbeat();

    Clock& clock_;
    int fd_ = -1;
    bool runRequested_ = false;
    std::chrono::system_clock::time_point processStart_;
    std::set<std::string, std::less<>> launchMarksWritten_;
    std::map<std::string, long long, std::less<>> bodyCounts_;
    std::map<std::string, double, std::less<>> spentTotals_;

    std::function<void()> frameRequester_;
    std::vector<std::function<void()>> waitingForFrame_;

    std::optional<Sample> currentSample_;
    int nextTraceID_ = 0;
    bool framePending_ = false;
    std::optional<ProjectSwitch> projectSwitch_;
    bool switchShown_ = false;
    int nextSwitchSerial_ = 0;
    std::function<bool()> applicationActive_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "%.1f" without the locale: the log is read by scripts, never by people in another locale.
std::string formatMilliseconds(double milliseconds);

} // namespace tovak
