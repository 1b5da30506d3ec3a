/*
 * Connects a terminal emulator to one shell, which is either a local child process or a session
 * held by the background service. The constructor prepares the environment, command and start
 * folder once, then attaches, opens a service session or starts locally; an unavailable service
 * falls back to the local start with the same values. Output from both kinds of shell goes through
 * feed, while input and resizing leave through emulator callbacks set by startLocal or attach.
 * stopped_ marks a card that was closed or detached, and results that arrive later check it before
 * they change what the user sees.
 */
#include "Tovak/terminal/TerminalSession.h"

#include "Tovak/terminal/SelectedText.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/pty/PTYProcess.h"
#include "TovakCore/services/ServiceScanner.h"

#include <QPointer>

#include <pwd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace tovak {

namespace {

const char* const closedText = "终端已关闭";
const char* const failedText = "终端启动失败";
const char* const exitedText = "终端已退出";
const char* const lostText = "后台终端连接已断开";
const char* const displacedText = "终端已在另一个窗口接回";
const char* const missingRootText = "项目目录不存在，终端没有启动。";

// Compares whole path parts, so "a/../b" is caught while "a..b" is an ordinary name.
bool hasParentStep(const std::string& directory) {
    std::stringstream parts(directory);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..") return true;
    return false;
}

// Trailing slashes go first, so "/home/x/" gives the same name as "/home/x". A lone "/" is kept.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return lastPathComponent(trimmed);
}

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The foreground process group of a process's terminal (the tpgid of /proc/<pid>/stat).
std::int32_t terminalProcessGroup(std::int32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The process name stands in parentheses and may itself hold spaces or a ")", so the fields
    // are counted from the last one. In "42 (a) b) S 1 42 42 34816 57" the sixth field after it is
    // 57, the foreground group.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string state, ppid, group, session, tty;
    long tpgid = 0;
    if (!(fields >> state >> ppid >> group >> session >> tty >> tpgid)) return 0;
    // The kernel writes -1 for a process without a terminal; callers get 0 for that as for a
    // failed read.
    return tpgid > 0 ? static_cast<std::int32_t>(tpgid) : 0;
}

} // namespace

// Prefers zsh, then the login shell of the account, then bash, and takes each only if it can be
// executed. /bin/sh is the last resort and is not checked.
std::string TerminalSession::defaultShell() {
    if (executable("/bin/zsh")) return "/bin/zsh";
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && executable(entry->pw_shell))
        return entry->pw_shell;
    return executable("/bin/bash") ? "/bin/bash" : "/bin/sh";
}

TerminalSession::TerminalSession(Options options)
    : root_(options.root), name_(options.name), emulator_(options.rows, options.columns) {
    // An already opened session brings its own id, then comes an id given by the caller, and only
    // a new terminal gets a random one.
    id_ = options.opened ? options.opened->info.id : options.id ? *options.id : Uuid::random();
    // A demo card gets no service, which is what sends it to startLocal below.
    service_ = options.demo ? nullptr : options.service;
    demo_ = options.demo;
    folder_ = lastComponent(root_);
    if (!options.directory.empty() && !hasParentStep(options.directory)) folder_ = lastComponent(options.directory);

    std::optional<std::string> launchError;
    std::string shell = defaultShell();
    bool zsh = lastPathComponent(shell) == "zsh", bash = lastPathComponent(shell) == "bash";
    std::vector<std::string> arguments;
    if (!options.demo) {
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            // Splits at the first "=", so "A=b=c" keeps the value "b=c". Entries without one are
            // left out.
            size_t eq = entry.find('=');
            if (eq != std::string::npos) launchEnvironment_[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Applied after the inherited variables so that the caller's values win.
        for (const auto& [key, value] : options.environment) launchEnvironment_[key] = value;
        arguments = {"-l"};
    } else {
        std::string home;
        try {
            // Each demo card gets a new folder open only to the user, so cards share no files in
            // their home. stop removes it.
            home = joinPath(userRuntimeDirectory(), "Tovak-Terminal-" + Uuid::random().text());
            createDirectories(home, 0700);
        } catch (const std::exception& e) {
            // Kept instead of thrown, because the constructor must still finish; launchFailed
            // shows it in the card at the end.
            launchError = e.what();
        }
        // The demo environment starts empty rather than from environ. Of the caller's variables
        // only the git author and committer ones pass, so nothing else about the user's setup
        // reaches the demo shell this way.
        launchEnvironment_["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
        for (const auto& [key, value] : options.environment)
            if (key.rfind("GIT_AUTHOR_", 0) == 0 || key.rfind("GIT_COMMITTER_", 0) == 0) launchEnvironment_[key] = value;
        launchEnvironment_["HOME"] = home;
        launchEnvironment_["ZDOTDIR"] = home;
        launchEnvironment_["HISTFILE"] = "/dev/null";
        launchEnvironment_["SAVEHIST"] = "0";
        launchEnvironment_["GIT_CONFIG_NOSYSTEM"] = "1";
        launchEnvironment_["GIT_CONFIG_SYSTEM"] = "/dev/null";
        launchEnvironment_["GIT_CONFIG_GLOBAL"] = "/dev/null";
        launchEnvironment_["XDG_CONFIG_HOME"] = joinPath(home, "config");
        launchEnvironment_["XDG_CACHE_HOME"] = joinPath(home, "cache");
        launchEnvironment_["XDG_DATA_HOME"] = joinPath(home, "data");
        launchEnvironment_["PS1"] = "demo %1~ %# ";
        // Without zsh the same isolation: no start files, no history.
        arguments = zsh ? std::vector<std::string>{"-d", "-f"}
                        : bash ? std::vector<std::string>{"--noprofile", "--norc"} : std::vector<std::string>{};
        isolatedHome_ = home;
    }
    // A command given by the caller is used exactly as it is; the login or isolation arguments go
    // only with the default shell.
    shellCommand_ = options.shell ? *options.shell : std::vector<std::string>{shell};
    if (!options.shell) shellCommand_.insert(shellCommand_.end(), arguments.begin(), arguments.end());
    if (!isDirectory(root_)) launchError = missingRootText;

    startDirectory_ = root_;
    // The start folder must be relative and resolve to a folder below the root. The added "/" in
    // the prefix test keeps "/a/proj2" from passing as part of "/a/proj". Whatever fails a test
    // starts in the root.
    if (!options.directory.empty() && !hasParentStep(options.directory) && options.directory.front() != '/') {
        std::optional<std::string> candidate = resolvedPath(joinPath(root_, options.directory));
        std::optional<std::string> resolvedRoot = resolvedPath(root_);
        if (candidate && resolvedRoot && candidate->rfind(*resolvedRoot + "/", 0) == 0 && isDirectory(*candidate))
            startDirectory_ = *candidate;
    }
    // Set last, so neither inherited values nor the caller's can replace them and PWD agrees with
    // the chosen folder.
    launchEnvironment_["TERM"] = "xterm-256color";
    launchEnvironment_["TERM_PROGRAM"] = "Tovak";
    launchEnvironment_["COLORTERM"] = "truecolor";
    launchEnvironment_["PWD"] = startDirectory_;

    QPointer<TerminalSession> self(this);
    emulator_.onTitle = [self](const std::string& title) {
        // Titles set by programs are cut to titleLimit, and ignored once the card has stopped so
        // that they cannot replace the closed text.
        if (self && !self->stopped_) self->setTitle(graphemePrefix(title, titleLimit));
    };

    // An opened session or a given id passes over the launch error, because the shell is expected
    // to exist already and does not depend on this preparation.
    if (options.opened) {
        backgroundID_ = id_;
        setStatus("正在接回终端…");
        attach(std::move(*options.opened));
    } else if (launchError && !options.id) {
        launchFailed(*launchError);
    } else if (!service_) {
        startLocal();
    } else {
        openBackground(options.id.has_value());
    }
}

// The signal goes out while the object is still whole. The callbacks are then cleared so the
// emulator cannot call into a session that is being taken apart.
TerminalSession::~TerminalSession() {
    emit destroying();
    emulator_.onTitle = nullptr;
    emulator_.onInput = nullptr;
    emulator_.onResize = nullptr;
}

// Like the three setters below, it emits changed only when the value really differs, so callers
// may set the same value repeatedly without causing updates.
void TerminalSession::setTitle(const std::string& text) {
    if (title_ == text) return;
    title_ = text;
    emit changed();
}

void TerminalSession::setStatus(const std::optional<std::string>& text) {
    if (status_ == text) return;
    status_ = text;
    emit changed();
}

void TerminalSession::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    emit changed();
}

void TerminalSession::setName(const std::string& name) {
    if (name_ == name) return;
    name_ = name;
    emit changed();
}

TerminalWindowSize TerminalSession::windowSize() const {
    if (windowSizeProvider) return windowSizeProvider();
    TerminalWindowSize size;
    // Clamped before the cast, which would otherwise wrap: 70000 rows would become 4464. Zero
    // becomes 1.
    size.rows = static_cast<std::uint16_t>(std::clamp(emulator_.rows(), 1, 65535));
    size.columns = static_cast<std::uint16_t>(std::clamp(emulator_.columns(), 1, 65535));
    return size;
}

void TerminalSession::launchFailed(const std::string& description) {
    setTitle(failedText);
    setStatus(std::string(failedText));
    feed("终端无法启动：" + description + "\r\n");
}

// Every byte shown passes through here, from the local process, the service or our own messages.
// The observer sees the bytes after the emulator has taken them.
void TerminalSession::feed(std::string_view bytes) {
    emulator_.feed(bytes);
    if (outputObserver) outputObserver(bytes);
    refreshFolder(false);
}

// The callbacks are installed before the process starts, so its first output or a very early exit
// is not missed.
void TerminalSession::startLocal() {
    local_ = true;
    setStatus(std::nullopt);
    process_ = std::make_unique<TerminalLocalProcess>();
    TerminalLocalProcess* process = process_.get();
    emulator_.onInput = [process](std::string_view bytes) { process->send(bytes); };
    emulator_.onResize = [this, process](int, int) {
        if (process->running()) process->resize(windowSize());
    };
    process_->onOutput = [this](std::string_view bytes) { feed(bytes); };
    process_->onExit = [this](int status) {
        // Decodes a wait status. A shell ended by signal 9 has status 9 and gives 137, as shells
        // report it; status 0x0200 is a normal exit with code 2.
        std::int32_t code = (status & 0x7F) != 0 ? 128 + (status & 0x7F) : (status >> 8) & 0xFF;
        markExited(code, false);
    };
    // env changes to the start folder and then replaces itself with the shell, so the pid of the
    // process is the shell's own. The comparisons with the foreground group depend on that.
    std::vector<std::string> arguments{"/usr/bin/env", "-C", startDirectory_};
    arguments.insert(arguments.end(), shellCommand_.begin(), shellCommand_.end());
    std::vector<std::string> environment;
    for (const auto& [key, value] : launchEnvironment_) environment.push_back(key + "=" + value);
    bool started = process_->start("/usr/bin/env", arguments, environment, startDirectory_, windowSize());
    setRunning(started);
    if (!started) {
        setTitle(failedText);
        setStatus(std::string(failedText));
    }
}

void TerminalSession::markExited(std::optional<std::int32_t> code, bool showCode) {
    hasExited_ = true;
    exitCode_ = code;
    backgroundPID_ = 0;
    setRunning(false);
    // After stop the exit is still recorded, but the closed title and status stay. Local exits
    // come here without showing a code, service exits with it.
    if (stopped_) return;
    std::string text = showCode && code ? "已退出（退出码 " + std::to_string(*code) + "）" : std::string(exitedText);
    setTitle(text);
    setStatus(text);
}

void TerminalSession::refreshFolder(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - folderCheckedAt_ <= std::chrono::milliseconds(500)) return;
    // Stamped before the lookup, so a lookup that finds nothing also waits half a second before
    // the next try. The old folder name then stays.
    folderCheckedAt_ = now;
    std::optional<std::string> directory = currentDirectory();
    if (!directory) return;
    lastDirectory_ = directory;
    std::string name = lastComponent(*directory);
    if (name.empty()) name = "/";
    if (folder_ != name) {
        folder_ = name;
        emit changed();
    }
}

std::int32_t TerminalSession::shellPid() const {
    if (local_) return process_ && process_->running() ? process_->pid() : 0;
    return backgroundPID_;
}

// A local shell is asked through its terminal descriptor. For a service shell this process holds
// no descriptor, so the group is read from /proc by pid. 0 means unknown or not running.
std::int32_t TerminalSession::foregroundProcessGroup() const {
    if (local_) {
        if (!isRunning_ || !process_ || process_->pid() < 1 || process_->descriptor() < 0) return 0;
        pid_t group = ::tcgetpgrp(process_->descriptor());
        return group > 0 ? group : 0;
    }
    if (backgroundPID_ < 1) return 0;
    return terminalProcessGroup(backgroundPID_);
}

bool TerminalSession::hasRunningProgram() const {
    std::int32_t group = foregroundProcessGroup();
    return group > 0 && group != shellPid();
}

// Names the program in front if there is one, otherwise a background job of the shell. An idle
// shell gives no name.
std::optional<std::string> TerminalSession::runningProgram() const {
    std::int32_t shell = shellPid();
    if (shell < 1) return std::nullopt;
    std::int32_t group = foregroundProcessGroup();
    if (group >= 1 && group != shell) return PTYProcess::name(group).value_or("程序");
    return PTYProcess::backgroundJob(shell);
}

std::optional<std::string> TerminalSession::currentDirectory() const {
    if (!isRunning_) return std::nullopt;
    std::int32_t group = foregroundProcessGroup();
    // The program in front may work in another folder than the shell, so it is asked first; the
    // shell answers if that folder cannot be read.
    if (group > 0)
        if (std::optional<std::string> path = ServiceScanner::workingDirectory(group)) return path;
    std::int32_t shell = shellPid();
    if (shell > 0) return ServiceScanner::workingDirectory(shell);
    return std::nullopt;
}

// A status outranks everything but keeps the user's name before it, as in "build · 终端已退出". After
// that come the name, the program's title and the folder.
std::string TerminalSession::displayTitle() const {
    if (status_) return name_.empty() ? *status_ : name_ + " · " + *status_;
    if (!name_.empty()) return name_;
    if (!title_.empty()) return title_;
    return folder_ + " · zsh";
}

// Returns false and sends nothing when the program has not switched bracketed paste on, leaving
// the caller to choose another way. Control characters are removed because an end mark inside the
// text would close the paste early.
bool TerminalSession::pasteBracketed(const std::string& text) {
    if (!isRunning_ || !emulator_.bracketedPaste()) return false;
    emulator_.sendData("\x1b[200~");
    emulator_.sendText(removingControlCharacters(text));
    emulator_.sendData("\x1b[201~");
    return true;
}

void TerminalSession::dropConnection() {
    if (!connection_) return;
    connection_->close();
    connection_.reset();
}

// stopped_ is set before anything is closed, so callbacks set off by the closing cannot replace
// the closed text. With kill false no kill request is sent, which suits callers that have already
// ended the session.
void TerminalSession::stop(bool kill) {
    if (stopped_) return;
    stopped_ = true;
    setRunning(false);
    setTitle(closedText);
    setStatus(std::string(closedText));
    if (backgroundID_) {
        if (kill && service_) {
            // Copied because backgroundID_ is cleared below and the queued call needs the value.
            Uuid id = *backgroundID_;
            const TerminalService* service = service_;
            try {
                service->queue().run([service, id] { service->kill({id}); });
            } catch (...) {
                // The card is closed whatever the service says.
            }
        }
        backgroundID_.reset();
    }
    dropConnection();
    if (process_) process_->terminate();
    if (isolatedHome_) removeTree(*isolatedHome_);
}

// Lets go of a service session without ending it. A local shell has nobody to take it over, so it
// is stopped instead.
void TerminalSession::detach() {
    if (!backgroundID_) {
        stop(true);
        return;
    }
    stopped_ = true;
    // The detach frame must be sent before dropConnection closes the stream it travels on.
    if (connection_) connection_->send(PTYProtocol::Frame::json(PTYProtocol::Kind::detach, id_));
    dropConnection();
}

PTYProtocol::Create TerminalSession::createRequest() const {
    PTYProtocol::Create request;
    request.id = id_;
    request.projectRoot = root_;
    request.cwd = startDirectory_;
    request.env = launchEnvironment_;
    request.argv = shellCommand_;
    TerminalWindowSize size = windowSize();
    request.cols = size.columns;
    request.rows = size.rows;
    return request;
}

void TerminalSession::openBackground(bool reattach) {
    // Set before the answer arrives, so a stop with kill during the opening can still name the
    // session to the service.
    backgroundID_ = id_;
    setStatus(reattach ? "正在接回终端…" : "正在启动终端…");
    service_->open(createRequest(), reattach, this,
                   [this](TerminalService::OpenResult result) { finishOpening(std::move(result)); });
}

void TerminalSession::finishOpening(TerminalService::OpenResult result) {
    // The card was closed while the service was answering; attaching now would bring it back to
    // life.
    if (stopped_) return;
    if (auto* opened = std::get_if<TerminalService::Opened>(&result)) {
        // Reported first, because attach takes the opened stream over by move.
        if (onServiceStatus) onServiceStatus(ServiceStatus(opened->stream->peerSharesResourceCoalition()));
        attach(std::move(*opened));
        return;
    }
    TerminalService::OpenFailure failure = std::get<TerminalService::OpenFailure>(std::move(result));
    switch (failure.kind) {
    case TerminalService::OpenFailure::Kind::unavailable:
        // The shell will now be local, so the id goes first; otherwise stop would send the service
        // a kill for it.
        backgroundID_.reset();
        if (onServiceStatus) onServiceStatus(ServiceStatus(failure));
        startLocal();
        break;
    case TerminalService::OpenFailure::Kind::rejected:
        launchFailed(failure.description);
        // An incompatible service keeps the background id, so the card still counts as one of its
        // terminals. For any other rejection the id is cleared.
        if (failure.isIncompatible()) {
            if (onServiceStatus) onServiceStatus(ServiceStatus(failure));
        } else {
            backgroundID_.reset();
        }
        break;
    case TerminalService::OpenFailure::Kind::uncertain:
        // The background id stays and no local shell is started, so a later stop with kill still
        // sends a request for that session.
        launchFailed(failure.description);
        if (onServiceStatus) onServiceStatus(ServiceStatus(failure));
        break;
    }
}

// Handlers are set before the attach frame goes out, so the answer finds them in place. isRunning_
// stays as it is until the replay arrives.
void TerminalSession::attach(TerminalService::Opened opened) {
    backgroundPID_ = opened.info.exitCode ? 0 : opened.info.shellPid;
    connection_ = std::make_unique<TerminalConnection>(opened.stream);
    connection_->onFrame = [this](const PTYProtocol::Frame& frame) { handleFrame(frame); };
    connection_->onDisconnect = [this](std::exception_ptr) { connectionLost(lostText); };
    emulator_.onInput = [this](std::string_view bytes) { sendInput(bytes); };
    emulator_.onResize = [this](int, int) { sendResize(); };
    connection_->send(PTYProtocol::Frame::json(PTYProtocol::Kind::attach, id_));
}

void TerminalSession::handleFrame(const PTYProtocol::Frame& frame) {
    using Kind = PTYProtocol::Kind;
    switch (frame.kind) {
    case Kind::replay:
    case Kind::output: {
        // These payloads begin with a 16 byte session id. Shorter ones, and those for another
        // session, are ignored.
        if (frame.payload.size() < 16) return;
        auto [session, data] = frame.bytes();
        if (session != id_) return;
        if (frame.kind == Kind::output) {
            feed(data);
            return;
        }
        // The replay holds the earlier output, so the screen is emptied first or the text would
        // appear twice.
        emulator_.reset();
        feed(data);
        setStatus(std::nullopt);
        setRunning(backgroundPID_ > 0);
        // Forced because feed above has just stamped the time while the session did not yet count
        // as running. This and sendResize must come after setRunning, since both need a running
        // session.
        refreshFolder(true);
        sendResize();
        return;
    }
    case Kind::exited: {
        PTYProtocol::Exit exit;
        try {
            exit = frame.decode<PTYProtocol::Exit>();
        } catch (...) {
            return;
        }
        if (exit.id != id_) return;
        markExited(exit.exitCode, true);
        dropConnection();
        return;
    }
    case Kind::failure: {
        // Used when the payload cannot be decoded, so the card still shows a reason.
        std::string message = lostText;
        try {
            message = frame.decode<std::string>();
        } catch (...) {
        }
        connectionLost(message);
        return;
    }
    case Kind::displaced: connectionLost(displacedText); return;
    default: return;
    }
}

// Only the link is gone: the background id stays and no exit is recorded, since the shell's fate
// is not known here.
void TerminalSession::connectionLost(const std::string& text) {
    dropConnection();
    backgroundPID_ = 0;
    setRunning(false);
    if (!stopped_) setStatus(text);
}

// Cuts input into frames of at most inputChunk bytes, the last one shorter; two and a half chunks
// make three frames. Input that comes while nothing runs is dropped.
void TerminalSession::sendInput(std::string_view bytes) {
    // A send that fails ends the connection (and drops it) before the next chunk.
    for (size_t at = 0; at < bytes.size() && isRunning_ && connection_; at += inputChunk)
        connection_->send(PTYProtocol::Frame::bytes(PTYProtocol::Kind::input, id_, bytes.substr(at, inputChunk)));
}

void TerminalSession::sendResize() {
    if (!isRunning_ || !connection_) return;
    TerminalWindowSize size = windowSize();
    PTYProtocol::Resize resize;
    resize.id = id_;
    // windowSize clamps only the emulator's numbers, not those of windowSizeProvider, so a zero
    // from a view without a size is raised to 1 here.
    resize.cols = std::max<std::uint16_t>(size.columns, 1);
    resize.rows = std::max<std::uint16_t>(size.rows, 1);
    connection_->send(PTYProtocol::Frame::json(PTYProtocol::Kind::resize, resize));
}

} // namespace tovak
