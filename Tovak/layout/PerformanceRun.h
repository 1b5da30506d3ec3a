#pragma once
// The built-in measurement run ("--perf-run"): after the first project is installed it times, one
// after another, a switch to the next listed project (when there is one), opening the
// all-changes page (with the main-thread heartbeat) and opening the history, each until the frame
// after its result; then it goes back to the project and page it started on (the workspace is
// saved as the run leaves it) and hands back through `finished` (the program quits there). Every
// line goes through the performance log, so a run without "--perf-log" only drives the steps.
//
// The run stands in for the views that would report their own pick-up and frame (the change list
// for a finished switch, the pages for their trace): it marks the view and asks for the frame one
// turn after the model published the result. A step that does not finish within 30 seconds is
// written as an "error" line and the run goes on.
#include "Tovak/model/Clock.h"
#include "Tovak/model/Deferred.h"
#include "Tovak/model/ModelValues.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace tovak {

class PerfLog;
class TovakModel;

class PerformanceRun final : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration stepLimit{30000};

    // Starts the run over `model` (a child of it, gone with it); `finished` runs once at the end.
    static PerformanceRun* start(TovakModel& model, PerfLog& log, std::function<void()> finished);

private:
    PerformanceRun(TovakModel& model, PerfLog& log, std::function<void()> finished);

    using Step = std::function<void()>;
    void next();
    // Runs `body` for the step `serial` once the model is neither busy nor reading its file tree.
    void whenQuiet(int serial, Step body);
    // Ends the current step (once) and runs the next one a turn later.
    void stepDone(int serial);
    void switchProject();
    void restore();
    // Begins the trace, runs `load` (which shows the page and returns its load), publishes, views
    // and asks for the frame.
    void traceLoad(const std::string& name, bool heartbeat, std::function<Deferred<Done>()> load);

    TovakModel& model_;
    PerfLog& log_;
    std::function<void()> finished_;
    std::vector<std::pair<std::string, Step>> steps_;
    std::size_t nextStep_ = 0;
    int serial_ = 0;
    std::optional<std::string> originalRoot_;
    TovakContent originalContent_ = TovakContent::diff;
    ScheduledCall limit_;
    QMetaObject::Connection idle_;
};

} // namespace tovak
