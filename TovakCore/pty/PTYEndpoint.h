#pragma once
#include "TovakCore/pty/PTYPeer.h"
#include "TovakCore/pty/PTYProtocol.h"
#include "TovakCore/pty/PTYStream.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Where the per-user terminal service of one settings folder listens, and how to reach it or
// start it when nothing answers. Everything lies under R, the real path of the settings folder:
// R/run holds the socket, lock, log and locator; R/bin holds installed copies of tovak-pty.
class PTYEndpoint {
public:
    explicit PTYEndpoint(const std::string& settingsDirectory);

    // R/run, without a trailing slash.
    const std::string& runDirectory() const { return runDirectory_; }
    // "tovak-" + 12 hexadecimal digits of R's digest + ".sock": the socket's name when the run
    // folder's path is too long for a socket address.
    const std::string& fallbackName() const { return fallbackName_; }
    // R/run/pty.path.
    std::string locator() const;
    // The path to connect to, worked out afresh at every use; never fails.
    std::string socketPath() const;
    // The socket path handed to a service this endpoint starts.
    std::string defaultSocketPath() const;

    // Creates R/run (0700) and checks that it is a real folder of this user, then narrows it to
    // 0700. Throws FileError, POSIXError, or PTYProtocol::Failure::service.
    void prepareRunDirectory() const;

    // A connected stream, or nullptr when nothing listens. Throws POSIXError (EACCES when the
    // listener runs as another user).
    std::shared_ptr<PTYStream> connect() const;

    // A connected stream; when nothing listens, installs `helper` (a tovak-pty program) into
    // R/bin and starts the installed copy. Throws PTYProtocol::Failure ("找不到 tovak-pty",
    // timeout), FileError, POSIXError.
    std::shared_ptr<PTYStream> connectOrLaunch(const std::optional<std::string>& helper,
                                               std::optional<std::int64_t> idleMilliseconds = std::nullopt) const;

    // connectOrLaunch followed by hello. A service that was just ending when we reached it
    // drops the connection; then the launch is tried once more.
    struct Greeting {
        PTYPeer peer;
        PTYProtocol::Hello hello;
    };
    Greeting connectOrLaunchWithHello(const std::optional<std::string>& helper,
                                      std::optional<std::int64_t> idleMilliseconds = std::nullopt) const;

    // The copy of `helper` in R/bin, named by its content's digest. A copy is used only when its
    // content matches the helper's byte for byte (by SHA-256) and it lies in a private bin folder
    // of this user; otherwise it is installed again. Throws FileError, POSIXError.
    std::string installedHelper(const std::string& helper) const;

    // The arguments a started service gets (without the program path).
    std::vector<std::string> commandLine(std::optional<std::int64_t> idleMilliseconds) const;

    // tovak-pty beside the running program, when it is there and executable.
    static std::optional<std::string> bundledHelper();

    // The real path of a folder; a folder that does not exist yet is named through the real
    // path of its nearest existing ancestor.
    static std::string resolvedDirectory(const std::string& path);
    // 12 lower-case hexadecimal digits of the SHA-256 of the bytes.
    static std::string shortDigest(std::string_view bytes);
    // Connects to one socket path; nullptr when there is no socket file or no listener.
    static std::shared_ptr<PTYStream> connectSocket(const std::string& path);
    // Starts the executable in a new session with standard streams on /dev/null, this process's
    // environment and default signal handling. Throws POSIXError.
    static pid_t spawnService(const std::string& executable, const std::vector<std::string>& arguments);
    // KEY=VALUE for each entry.
    static std::vector<std::string> environmentCStrings(const std::map<std::string, std::string>& environment);
    // Reaps the child; its status is of no interest.
    static void waitForExit(pid_t pid);

private:
    std::string runDirectory_;
    std::string fallbackName_;
};

} // namespace tovak
