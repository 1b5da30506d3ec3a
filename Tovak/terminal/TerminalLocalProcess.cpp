/*
 * Runs one child on a pseudo-terminal and carries bytes both ways through Qt notifiers. start
 * forks and sets up the reading and exit notifiers; readOutput hands output to onOutput, and send
 * queues input that flush writes as the terminal accepts it. childEnded collects the status and
 * calls onExit. The callbacks may destroy the object, so the code that goes on after onOutput
 * first checks a weak pointer to alive_.
 */
#include "Tovak/terminal/TerminalLocalProcess.h"

#include "Tovak/terminal/RetiredNotifier.h"

#include "Tovak/terminal/TerminalEmulator.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tovak {

namespace {

winsize toWinsize(const TerminalWindowSize& size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.columns;
    ws.ws_xpixel = size.pixelWidth;
    ws.ws_ypixel = size.pixelHeight;
    return ws;
}

} // namespace

TerminalLocalProcess::~TerminalLocalProcess() {
    *alive_ = false;
    // A child that has already been collected must not be signalled, so then only the notifiers
    // and the descriptor are released.
    if (running()) terminate();
    retireNotifier(reader_);
    retireNotifier(writer_);
    retireNotifier(exitWatch_);
    if (pidDescriptor_ >= 0) ::close(pidDescriptor_);
}

bool TerminalLocalProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, const std::string& directory,
                                 const TerminalWindowSize& size) {
    // pid_ keeps its value after the child ends, so an object starts one child at most.
    if (pid_ > 0) return false;
    // Everything the child needs is built before the fork: after it only exec-safe calls run.
    std::vector<char*> argv, envp;
    // The pointers refer to the caller's strings, which stay in place until the child has called
    // execve.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    winsize ws = toWinsize(size);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
        // A blocked signal mask and ignored signals survive execve, so without this reset the
        // shell would inherit those of the application.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
            ::signal(s, SIG_DFL);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) _exit(127);
        ::execve(executable.c_str(), argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and buffered output copied
        // from the parent; start has still returned true there, and the failure shows as exit code
        // 127.
        _exit(127);
    }
    pid_ = pid;
    try {
        PTYStream::configure(master, false);
    } catch (...) {
    }
    master_ = std::make_shared<PTYStream>(master);
    // A process descriptor becomes readable when its process ends, which lets a notifier report
    // the exit.
    pidDescriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    reader_ = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    QObject::connect(reader_.get(), &QSocketNotifier::activated, [this] { readOutput(); });
    if (pidDescriptor_ >= 0) {
        ::fcntl(pidDescriptor_, F_SETFD, FD_CLOEXEC);
        exitWatch_ = std::make_unique<QSocketNotifier>(pidDescriptor_, QSocketNotifier::Read);
        QObject::connect(exitWatch_.get(), &QSocketNotifier::activated, [this] { childEnded(); });
    }
    return true;
}

void TerminalLocalProcess::readOutput() {
    std::weak_ptr<bool> alive = alive_;
    // The limit of 32 rounds lets the event loop run during heavy output; the notifier fires again
    // for what is left. master_ is tested each round because onOutput may call terminate.
    for (int round = 0; round < 32 && master_; ++round) {
        std::optional<std::string> bytes;
        try {
            bytes = master_->readAvailable();
        } catch (...) {
            bytes = std::string();
        }
        if (!bytes) return;
        if (bytes->empty()) {
            // Every holder of the terminal side has closed it; the end of the child follows.
            if (reader_) reader_->setEnabled(false);
            return;
        }
        if (onOutput) onOutput(*bytes);
        if (alive.expired()) return;
    }
}

void TerminalLocalProcess::childEnded() {
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == 0) return;
    // The descriptor stays readable after the exit, so a notifier left in place would keep firing.
    retireNotifier(exitWatch_);
    // Set before any callback runs, so that running() is false there and terminate does not signal
    // a process id already collected.
    exited_ = true;
    std::weak_ptr<bool> alive = alive_;
    // What the shell wrote just before it ended is shown before its end is reported.
    if (reader_ && reader_->isEnabled()) readOutput();
    if (alive.expired()) return;
    if (onExit) onExit(got == pid_ ? status : 0);
}

void TerminalLocalProcess::send(std::string_view bytes) {
    if (!master_ || exited_) return;
    // New bytes go behind those still waiting, which keeps the input in order.
    outgoing_.append(bytes);
    flush();
}

void TerminalLocalProcess::flush() {
    try {
        // The terminal may take only part: of 10 bytes with 4 accepted, the last 6 wait for the
        // write notifier.
        if (!outgoing_.empty()) outgoing_.erase(0, master_->writeAvailable(outgoing_));
    } catch (...) {
        outgoing_.clear();
    }
    if (outgoing_.empty()) {
        // A terminal with room is writable nearly all the time, so the notifier exists only while
        // bytes are waiting.
        retireNotifier(writer_);
        return;
    }
    if (writer_) return;
    writer_ = std::make_unique<QSocketNotifier>(master_->descriptor(), QSocketNotifier::Write);
    QObject::connect(writer_.get(), &QSocketNotifier::activated, [this] {
        if (master_) flush();
    });
}

void TerminalLocalProcess::resize(const TerminalWindowSize& size) {
    if (!master_ || !running()) return;
    // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes.
    winsize ws = toWinsize(size);
    ::ioctl(master_->descriptor(), TIOCSWINSZ, &ws);
}

void TerminalLocalProcess::terminate() {
    // The notifiers go first because they watch a descriptor that belongs to the stream released
    // next.
    retireNotifier(reader_);
    retireNotifier(writer_);
    retireNotifier(exitWatch_);
    master_.reset();
    if (pid_ > 0 && !exited_) {
        pid_t pid = pid_;
        ::kill(pid, SIGHUP);
        // From here running() is false and a second call sends no signal; with exitWatch_ gone,
        // onExit is not called for this ending.
        exited_ = true;
        // The reaper touches nothing of this object.
        std::thread([pid] {
            for (int round = 0; round < 30; ++round) {
                pid_t got = ::waitpid(pid, nullptr, WNOHANG);
                // -1 means there is no such child left to wait for, so further rounds would be
                // pointless.
                if (got == pid || got == -1) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }).detach();
    }
}

} // namespace tovak
