#pragma once
// A shell of a local terminal card: a child process on a pseudo-terminal of its own (forkpty),
// served on the owner's thread by notifiers on the terminal's master side and on a process
// descriptor of the child, so output and the child's end arrive as events, without a thread or a
// SIGCHLD handler. The child's end is reported after the output it left has been read.
#include "TovakCore/pty/PTYStream.h"

#include <QSocketNotifier>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct TerminalWindowSize;

class TerminalLocalProcess {
public:
    TerminalLocalProcess() = default;
    ~TerminalLocalProcess();
    TerminalLocalProcess(const TerminalLocalProcess&) = delete;
    TerminalLocalProcess& operator=(const TerminalLocalProcess&) = delete;

    // Starts `executable` with the arguments (argv[0] included) and the KEY=VALUE environment in
    // `directory`. False when the terminal or the process could not be made.
    bool start(const std::string& executable, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& directory,
               const TerminalWindowSize& size);

    bool running() const { return pid_ > 0 && !exited_; }
    pid_t pid() const { return pid_; }
    // The master side of the pseudo-terminal; -1 before start and after terminate.
    int descriptor() const { return master_ ? master_->descriptor() : -1; }

    void send(std::string_view bytes);
    void resize(const TerminalWindowSize& size);
    // SIGHUP to the child, the terminal closed, the child reaped in the background (at most 1.5 s).
    void terminate();

    std::function<void(std::string_view)> onOutput;
    // The raw wait status of the ended child.
    std::function<void(int status)> onExit;

private:
    void readOutput();
    void childEnded();
    void flush();

    std::shared_ptr<PTYStream> master_;
    pid_t pid_ = -1;
    int pidDescriptor_ = -1;
    bool exited_ = false;
    std::string outgoing_;
    std::unique_ptr<QSocketNotifier> reader_, writer_, exitWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tovak
