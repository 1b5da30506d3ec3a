/*
 * Writes timing marks as tab-separated lines to the log file named in the options. Direct marks go
 * through record; timed ones pass recordElapsed, which applies focusOnly and may flush the tallies
 * of countBody and accumulate. A UI trace runs beginUITrace, tracePublished, traceViewed,
 * traceFrame and ends in frameShown; a project switch runs beginProjectSwitch, finishProjectSwitch
 * and projectSwitchShown. Both wait for a drawn frame through afterNextFrame, and ids and serials
 * let a late frame step notice that its trace or switch was replaced.
 */
#include "Tovak/layout/PerfLog.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tovak {

namespace {

constexpr std::array<std::string_view, 8> focusTimedNames = {
    "allChanges.open", "allChanges.refreshFrame", "history.open", "history.select",
    "history.filter",  "editor.keystroke",        "editor.highlight", "reader.update"};
// Consulted by wants(), not by record: a caller has to ask first, as a direct record is not
// filtered.
constexpr std::array<std::string_view, 4> focusAlwaysNames = {"error", "editor.fixture", "reader.fixture",
                                                              "reader.applyFailed"};
// Once one of these timed marks is written, the tallies are flushed under its name. None is in
// focusTimedNames, so with focusOnly set recordElapsed returns before any flush.
constexpr std::array<std::string_view, 5> flushTriggers = {"reader.host", "switch.diffFrame", "switch.refreshFrame",
                                                           "switch.largeProject", "switch.hugeProject"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Queued even when called on the main thread, so the body runs in a later turn. Without an
// application object the body is dropped.
void postToMainLoop(std::function<void()> body) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(body), Qt::QueuedConnection);
}

std::unique_ptr<PerfLog>& sharedSlot() {
    static std::unique_ptr<PerfLog> slot;
    return slot;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> processStartTime(int pid) {
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/stat" : "/proc/self/stat";
    BoundedRead stat = readFileBounded(path, 64 * 1024);
    if (!stat.ok()) return std::nullopt;
    // The command name may hold blanks and parentheses: fields are counted after the last ")".
    std::size_t close = stat.data.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string> fields = splitNonEmpty(std::string_view(stat.data).substr(close + 1), ' ');
    // After ")" come field 3 (state) onwards; starttime is field 22, in clock ticks after boot.
    if (fields.size() < 20) return std::nullopt;
    // The split list starts at field 3, so field 22 sits at index 22 - 3 = 19 and the list needs
    // at least 20 entries.
    auto ticks = parseInt(fields[19]);
    long hz = ::sysconf(_SC_CLK_TCK);
    timespec sinceBoot{};
    if (!ticks || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) return std::nullopt;
    // The age on the clock the start was counted on; the boot time of /proc/stat has whole
    // seconds only, which would put every mark up to a second off.
    const double age = double(sinceBoot.tv_sec) + double(sinceBoot.tv_nsec) / 1e9 - double(*ticks) / double(hz);
    // The age is taken off the wall clock: a start at 12345 ticks with 100 ticks a second is
    // 123.45 s after boot, so at 200 s since boot the process is 76.55 s old.
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(age));
}

// std::to_chars ignores the locale, so the decimal separator is a dot everywhere. A tiny negative
// such as -0.04 rounds to -0.0 and loses its sign; a number too long for the buffer becomes 0.0.
std::string formatMilliseconds(double milliseconds) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), milliseconds, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return "0.0";
    std::string text(buffer.data(), result.ptr);
    return text == "-0.0" ? "0.0" : text;
}

PerfLog::PerfLog(const PerfOptions& options, Clock& clock,
                 std::optional<std::chrono::system_clock::time_point> processStart)
    : clock_(clock), runRequested_(options.runRequested) {
    if (options.logPath) {
        // Truncates what an earlier run left. A failed open gives -1, and the fd_ < 0 checks then
        // turn marks into no-ops.
        fd_ = ::open(options.logPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (processStart) {
        processStart_ = *processStart;
    } else if (auto kernel = processStartTime()) {
        processStart_ = *kernel;
    } else {
        processStart_ = clock.wallNow();
    }
}

PerfLog::~PerfLog() {
    // A queued frame step may still hold a heartbeat: stop it while the log it reports to exists.
    if (currentSample_ && currentSample_->heartbeat) currentSample_->heartbeat->stop();
    if (projectSwitch_) projectSwitch_->heartbeat->stop();
    if (fd_ >= 0) ::close(fd_);
}

PerfLog& PerfLog::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<PerfLog>(PerfOptions{}, SystemClock::shared());
    return *slot;
}

void PerfLog::configureShared(const PerfOptions& options, Clock& clock) {
    // Destroys the log that was there, so a reference taken from shared() before this call must
    // not be used after it.
    sharedSlot() = std::make_unique<PerfLog>(options, clock);
}

double PerfLog::milliseconds(Instant since) const {
    return std::chrono::duration<double, std::milli>(clock_.now() - since).count();
}

// Writes the mark as given, with no focusOnly filter and no escaping: a detail must hold no line
// break, or one mark would read as two.
void PerfLog::record(std::string_view name, double ms, std::string_view detail) {
    if (fd_ < 0) return;
    std::string line;
    line.reserve(name.size() + detail.size() + 16);
    line.append(name).append("\t").append(formatMilliseconds(ms)).append("\t").append(detail).append("\n");
    // A failed write (disk full, file gone) must never disturb the app: the mark is lost.
    (void)writeAll(fd_, line);
}

bool PerfLog::wants(std::string_view name) const {
    return fd_ >= 0 && (!focusOnly || listed(focusAlwaysNames, name));
}

void PerfLog::record(std::string_view name, Instant since, std::string_view detail) {
    if (fd_ < 0) return;
    recordElapsed(name, clock_.now() - since, detail);
}

void PerfLog::recordElapsed(std::string_view name, std::chrono::nanoseconds elapsed, std::string_view detail) {
    if (fd_ < 0) return;
    if (focusOnly && !listed(focusTimedNames, name)) return;
    record(name, std::chrono::duration<double, std::milli>(elapsed).count(), detail);
    if (listed(flushTriggers, name)) flushViewStats(name);
}

void PerfLog::countBody(const char* name) {
    if (fd_ < 0) return;
    auto it = bodyCounts_.find(std::string_view(name));
    if (it == bodyCounts_.end()) it = bodyCounts_.emplace(name, 0).first;
    ++it->second;
}

void PerfLog::accumulate(const char* name, Instant since) {
    if (fd_ < 0) return;
    accumulate(name, clock_.now() - since);
}

void PerfLog::accumulate(const char* name, std::chrono::nanoseconds elapsed) {
    if (fd_ < 0) return;
    auto it = spentTotals_.find(std::string_view(name));
    if (it == spentTotals_.end()) it = spentTotals_.emplace(name, 0.0).first;
    it->second += std::chrono::duration<double, std::milli>(elapsed).count();
}

void PerfLog::clearTallies() {
    bodyCounts_.clear();
    spentTotals_.clear();
}

// Writes the counts, largest first, and then the times, both led by the trigger's name. Counts of
// 12 and 3 for a and b give a detail ending in a×12 b×3 and a value of 15. The bodies mark is
// written even at zero, the spent mark only when there are entries; both tallies then restart.
void PerfLog::flushViewStats(std::string_view trigger) {
    std::vector<std::pair<std::string, long long>> bodies(bodyCounts_.begin(), bodyCounts_.end());
    std::stable_sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    long long total = 0;
    std::string detail(trigger);
    detail += ' ';
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (i) detail += ' ';
        detail += bodies[i].first + "\u00D7" + std::to_string(bodies[i].second);
        total += bodies[i].second;
    }
    record("bodies", static_cast<double>(total), detail);
    if (!spentTotals_.empty()) {
        std::vector<std::pair<std::string, double>> spent(spentTotals_.begin(), spentTotals_.end());
        std::stable_sort(spent.begin(), spent.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        double sum = 0;
        std::string line(trigger);
        line += ' ';
        for (std::size_t i = 0; i < spent.size(); ++i) {
            if (i) line += ' ';
            line += spent[i].first + " " + formatMilliseconds(spent[i].second) + "ms";
            sum += spent[i].second;
        }
        record("spent", sum, line);
    }
    clearTallies();
}

void PerfLog::launchMark(const std::string& name) {
    if (fd_ < 0) return;
    // Stopping affects names that start with "launch." and leaves the others; the check comes
    // before the insert, so a held-back name is not noted as written.
    if (launchMarksStopped && startsWith(name, "launch.")) return;
    if (!launchMarksWritten_.insert(name).second) return;
    record(name, std::chrono::duration<double, std::milli>(clock_.wallNow() - processStart_).count(), "");
}

void PerfLog::afterNextFrame(std::function<void()> body) {
    if (frameRequester_) {
        // Listed before the frame is asked for, so a requester that draws at once still finds the
        // body.
        waitingForFrame_.push_back(std::move(body));
        frameRequester_();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    postToMainLoop([alive, body = std::move(body)]() mutable {
        // The second turn is queued only when the first one runs, so the body comes after events
        // already waiting by then. The weak pointer skips it once the log is gone, since the
        // bodies passed in by this class capture this.
        postToMainLoop([alive, body = std::move(body)] {
            if (alive.lock()) body();
        });
    });
}

void PerfLog::setFrameRequester(std::function<void()> request) { frameRequester_ = std::move(request); }

void PerfLog::frameDrawn() {
    if (waitingForFrame_.empty()) return;
    // The paint hook runs before the backing store is flushed: the bodies run one turn later.
    std::vector<std::function<void()>> bodies = std::move(waitingForFrame_);
    waitingForFrame_.clear();
    std::weak_ptr<bool> alive = alive_;
    postToMainLoop([alive, bodies = std::move(bodies)] {
        if (!alive.lock()) return;
        for (const auto& body : bodies) body();
    });
}

// The callback holds a bare this, so a heartbeat must be stopped before the log goes; the
// destructor does that for the current sample and switch.
std::shared_ptr<MainThreadHeartbeat> PerfLog::newHeartbeat() {
    return std::make_shared<MainThreadHeartbeat>(clock_, [this](double interval) { noteGap(interval); });
}

// One sample is followed at a time: a new trace replaces the current one, and its fresh id makes a
// frame step queued for the old one return without marks.
PerfLog::UITrace PerfLog::beginUITrace(const std::string& name, bool heartbeat) {
    UITrace trace{name, ++nextTraceID_, clock_.now()};
    currentSample_ = Sample{trace, heartbeat ? newHeartbeat() : nullptr, std::nullopt, std::nullopt};
    framePending_ = false;
    return trace;
}

void PerfLog::writePhase(const Sample& sample, std::string_view phase, double ms) {
    record(sample.trace.name + ".phase." + std::string(phase), ms, "sample=" + std::to_string(sample.trace.id) + " ");
}

void PerfLog::tracePublished(const std::optional<UITrace>& trace) {
    if (!trace || !currentSample_ || currentSample_->trace.id != trace->id) return;
    if (currentSample_->publishedAt) return;
    currentSample_->publishedAt = clock_.now();
    writePhase(*currentSample_, "toPublish", milliseconds(currentSample_->trace.start));
}

void PerfLog::traceViewed(std::string_view name) {
    if (!currentSample_ || currentSample_->trace.name != name) return;
    if (currentSample_->viewAt || !currentSample_->publishedAt) return;
    currentSample_->viewAt = clock_.now();
    writePhase(*currentSample_, "publishToView", milliseconds(*currentSample_->publishedAt));
}

void PerfLog::traceFrame(std::string_view name) {
    if (!currentSample_ || currentSample_->trace.name != name || framePending_) return;
    framePending_ = true;
    const Instant requestedAt = clock_.now();
    // Copies, because the sample can be replaced or cleared before the frame arrives.
    UITrace trace = currentSample_->trace;
    std::shared_ptr<MainThreadHeartbeat> heartbeat = currentSample_->heartbeat;
    afterNextFrame([this, trace, heartbeat, requestedAt] { frameShown(trace, heartbeat, requestedAt); });
}

// Ends the trace. With the publish at 30 ms, the view at 42, the frame requested at 45 and shown
// at 60, it writes publishToFrame 30, viewToFrame 18, frameQueue 15 and the whole trace as 60.
void PerfLog::frameShown(const UITrace& trace, const std::shared_ptr<MainThreadHeartbeat>& heartbeat,
                         Instant requestedAt) {
    if (!currentSample_ || currentSample_->trace.id != trace.id) return;
    if (heartbeat) heartbeat->stop();
    const Sample& sample = *currentSample_;
    if (sample.publishedAt) writePhase(sample, "publishToFrame", milliseconds(*sample.publishedAt));
    if (sample.viewAt) writePhase(sample, "viewToFrame", milliseconds(*sample.viewAt));
    if (sample.publishedAt) writePhase(sample, "frameQueue", milliseconds(requestedAt));
    record(trace.name, trace.start, "sample=" + std::to_string(trace.id));
    if (heartbeat) {
        record("allChanges.stall", heartbeat->maximumIntervalMilliseconds(),
               trace.name + " sample=" + std::to_string(trace.id));
    }
    // Comes last: sample above refers into currentSample_ and dangles after the reset.
    currentSample_.reset();
    framePending_ = false;
}

// A frame step still queued finds no sample and returns. framePending_ is left alone, as
// beginUITrace resets it for the next trace.
void PerfLog::clearTraces() {
    if (currentSample_ && currentSample_->heartbeat) currentSample_->heartbeat->stop();
    currentSample_.reset();
    awaitedRevision.reset();
    editorProbe.reset();
    trackedEditor.reset();
    shownReader.reset();
}

void PerfLog::readerPainted(const std::string& path, std::size_t bytes, std::optional<Instant> switchStart,
                            std::optional<Instant> renderStart) {
    if (fd_ < 0) return;
    launchMark("launch.readerPainted");
    const std::string size = std::to_string(bytes) + "B";
    if (renderStart) record("reader.render", *renderStart, path + " " + size);
    // Path and start time must both match, so a paint from an earlier switch to the same file does
    // not end the current wait.
    if (pendingReader && pendingReader->path == path && switchStart && *switchStart == pendingReader->start) {
        PendingReader pending = std::move(*pendingReader);
        pendingReader.reset();
        record("switch.reader", pending.start, pending.label + " " + path + " " + size);
    }
}

// The awaited entry holds the revision to get away from: any other revision of that path counts as
// arrived, while a path that is absent or has no revision does not.
bool PerfLog::awaitedRevisionArrived(const RepositorySnapshot& snapshot) const {
    if (!currentSample_ || currentSample_->trace.name != "allChanges.refreshFrame" || !awaitedRevision) return false;
    for (const FileChange& file : snapshot.files) {
        if (file.path != awaitedRevision->path) continue;
        return file.revision && *file.revision != awaitedRevision->revision;
    }
    return false;
}

void PerfLog::ReadProbe::add(GitRepository::ReadStage stage, std::chrono::nanoseconds duration) {
    std::lock_guard guard(lock_);
    (stage == GitRepository::ReadStage::parse ? parse_ : git_) += duration;
}

std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> PerfLog::ReadProbe::totals() const {
    std::lock_guard guard(lock_);
    return {git_, parse_};
}

void PerfLog::noteGap(double interval) {
    if (!projectSwitch_ || !(interval > 100)) return;
    const double sinceStart = milliseconds(projectSwitch_->start);
    const bool active = applicationActive_ ? applicationActive_() : false;
    // A gap is noted when it ends, so its start is worked back: 250 ms noted at 900 ms after the
    // switch began gives 650.0–900.0ms.
    record("main.gap", interval,
           projectSwitch_->metric + " " + formatMilliseconds(sinceStart - interval) + "\u2013" +
               formatMilliseconds(sinceStart) + "ms active=" + (active ? "true" : "false"));
}

void PerfLog::beginProjectSwitch(const std::string& root, const std::string& name) {
    if (fd_ < 0) return;
    pendingReader.reset();
    if (projectSwitch_) projectSwitch_->heartbeat->stop();
    switchShown_ = false;
    projectSwitch_ = ProjectSwitch{root, name, clock_.now(), ++nextSwitchSerial_, nullptr};
    // Set after projectSwitch_ because noteGap, its callback, reads that field. Other methods use
    // the heartbeat unchecked, so a stored switch must have one.
    projectSwitch_->heartbeat = newHeartbeat();
    if (wants("project.switch.begin") && !focusOnly) record("project.switch.begin", 0, replaceAll(name, "\n", " "));
}

void PerfLog::finishProjectSwitch(const std::string& root) {
    if (!projectSwitch_ || projectSwitch_->root != root || switchShown_) return;
    switchShown_ = true;
    const int serial = projectSwitch_->serial;
    // The serial, not the root, is kept: switching away and back to the same root starts a new
    // switch that this frame must not end.
    afterNextFrame([this, serial] { projectSwitchShown(serial); });
}

void PerfLog::projectSwitchShown(int serial) {
    if (!projectSwitch_ || projectSwitch_->serial != serial) return;
    projectSwitch_->heartbeat->stop();
    // This mark passes through the focusOnly filter and can flush the tallies; the stall mark
    // below is written directly.
    record(projectSwitch_->metric, projectSwitch_->start, "");
    record(projectSwitch_->metric + ".stall", projectSwitch_->heartbeat->maximumIntervalMilliseconds(), "");
    projectSwitch_.reset();
    switchShown_ = false;
}

} // namespace tovak
