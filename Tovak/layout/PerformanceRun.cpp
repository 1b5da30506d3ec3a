#include "Tovak/layout/PerformanceRun.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/TovakModel.h"

namespace tovak {

PerformanceRun* PerformanceRun::start(TovakModel& model, PerfLog& log, std::function<void()> finished) {
    auto* run = new PerformanceRun(model, log, std::move(finished));
    run->next();
    return run;
}

PerformanceRun::PerformanceRun(TovakModel& model, PerfLog& log, std::function<void()> finished)
    : QObject(&model), model_(model), log_(log), finished_(std::move(finished)) {
    setObjectName("performance-run");
    // From here on the log holds the run's own lines; the app's start-up is over.
    log_.launchMarksStopped = true;
    TovakModel* m = &model_;
    steps_ = {
        {"switch", [this] { switchProject(); }},
        {"allChanges.open", [this, m] {
             traceLoad("allChanges.open", true, [m] {
                 m->changes.content = TovakContent::allChanges;
                 return m->peers().loadAllChanges(*m);
             });
         }},
        {"history.open", [this, m] {
             traceLoad("history.open", false, [m] {
                 m->changes.content = TovakContent::history;
                 return m->peers().loadHistory(*m, false);
             });
         }},
        {"restore", [this] { restore(); }},
    };
    originalRoot_ = model_.project.repositoryURL.get();
    originalContent_ = model_.changes.content.get();
}

void PerformanceRun::next() {
    const int serial = ++serial_;
    if (nextStep_ >= steps_.size()) {
        // Quitting while the model still reads the project would leave its background reads
        // running into a program that is being torn down.
        return whenQuiet(serial, [this] {
            log_.clearTraces();
            if (auto finished = std::exchange(finished_, {})) finished();
        });
    }
    const std::string name = steps_[nextStep_].first;
    Step step = steps_[nextStep_].second;
    ++nextStep_;
    QPointer<PerformanceRun> self(this);
    limit_ = model_.clock().schedule(stepLimit, [self, serial, name] {
        if (!self || self->serial_ != serial) return;
        QObject::disconnect(self->idle_);
        if (self->log_.wants("error")) self->log_.record("error", 0.0, "测量步骤超时：" + name);
        self->stepDone(serial);
    });
    whenQuiet(serial, std::move(step));
}

void PerformanceRun::whenQuiet(int serial, Step body) {
    // The model refuses a project switch or a page while it is busy (the end of the opening that
    // started the run, a status read), and a step measures best with the file tree read.
    auto quiet = [this] { return !model_.project.busy && !model_.settings.treeLoading; };
    if (quiet()) return body();
    QObject::disconnect(idle_);
    idle_ = connect(&model_, &TovakModel::propertyChanged, this, [this, serial, body, quiet](PropertyId id) {
        if ((id != PropertyId::busy && id != PropertyId::treeLoading) || serial_ != serial || !quiet()) return;
        QObject::disconnect(idle_);
        body();
    });
}

void PerformanceRun::stepDone(int serial) {
    if (serial != serial_) return;
    ++serial_;  // a late report of this step finds another serial
    limit_.cancel();
    QPointer<PerformanceRun> self(this);
    model_.runner().toMain([self] {
        if (self) self->next();
    });
}

void PerformanceRun::switchProject() {
    const int serial = serial_;
    const auto current = model_.project.repositoryURL.get();
    std::optional<std::string> target;
    for (const ProjectPreferences& project : model_.project.projects.get()) {
        if (project.rootPath == current) continue;
        target = project.rootPath;
        break;
    }
    if (!target) return stepDone(serial);
    const std::string root = *target;
    log_.beginProjectSwitch(root, "switch.largeProject");
    QPointer<PerformanceRun> self(this);
    model_.openProject(root, std::nullopt, [self, root, serial] {
        if (!self || self->serial_ != serial) return;
        // The change list now holds the project: the switch ends with the next frame.
        self->log_.finishProjectSwitch(root);
        self->log_.afterNextFrame([self, serial] {
            if (self) self->stepDone(serial);
        });
    });
}

void PerformanceRun::restore() {
    // The workspace is saved as the run leaves it: back to the project and page it started on.
    const int serial = serial_;
    model_.changes.content = originalContent_;
    if (!originalRoot_ || model_.project.repositoryURL.get() == originalRoot_) return stepDone(serial);
    QPointer<PerformanceRun> self(this);
    model_.openProject(*originalRoot_, std::nullopt, [self, serial] {
        if (self) self->stepDone(serial);
    });
}

void PerformanceRun::traceLoad(const std::string& name, bool heartbeat, std::function<Deferred<Done>()> load) {
    const int serial = serial_;
    if (!model_.project.hasSnapshot) return stepDone(serial);
    log_.clearTraces();
    const PerfLog::UITrace trace = log_.beginUITrace(name, heartbeat);
    QPointer<PerformanceRun> self(this);
    load().then([self, trace, serial](const Outcome<Done>&) {
        if (!self || self->serial_ != serial) return;
        self->log_.tracePublished(trace);
        // The page takes the published result up in the next turn and asks for the frame after it.
        self->model_.runner().toMain([self, name = trace.name, serial] {
            if (!self || self->serial_ != serial) return;
            self->log_.traceViewed(name);
            self->log_.traceFrame(name);
            self->log_.afterNextFrame([self, serial] {
                if (self) self->stepDone(serial);
            });
        });
    });
}

} // namespace tovak
