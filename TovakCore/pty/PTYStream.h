#pragma once
#include "TovakCore/base/Error.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// A failed system call of the terminal protocol code: the POSIX error value for errno.
class POSIXError : public LocalizedError {
public:
    explicit POSIXError(int code);
    int code() const { return code_; }

private:
    int code_;
};

// Owner of one non-blocking descriptor (a Unix-domain socket or a pseudo-terminal master) with
// the few non-blocking primitives both ends of the terminal service are built from. Shared by
// holding it in a std::shared_ptr; the descriptor is closed exactly once, when the stream goes.
class PTYStream {
public:
    // One read returns at most this many bytes.
    static constexpr size_t readChunk = 32'768;
    // A socket path may have at most this many bytes: with its NUL it fills the path field.
    static constexpr size_t maxSocketPathBytes = 103;

    explicit PTYStream(int descriptor) : descriptor_(descriptor) {}
    ~PTYStream();
    PTYStream(const PTYStream&) = delete;
    PTYStream& operator=(const PTYStream&) = delete;

    int descriptor() const { return descriptor_; }

    // Close-on-exec, then the status flags set to exactly O_NONBLOCK, then for a socket a check
    // that it is one (ENOTSOCK otherwise). Sockets never raise SIGPIPE here: every write to one
    // goes through send(MSG_NOSIGNAL). Throws POSIXError; steps already done stay done.
    static void configure(int descriptor, bool socket);

    // Whether the process at the other end of a connected Unix-domain socket runs as this
    // process's effective user (SO_PEERCRED); false when that cannot be read.
    static bool isSameUser(int descriptor);
    std::optional<pid_t> peerPID() const;
    // Whether the peer runs in this process's resource group (the cgroup of PTYProcess).
    bool peerSharesResourceCoalition() const;

    // Builds the Unix-domain address of `path` and calls body(const sockaddr*, socklen_t).
    // Throws POSIXError ENAMETOOLONG for a path over 103 bytes, and EINVAL for an empty path or
    // one holding NUL: on Linux those would name an abstract socket, which has no permissions.
    template <class Body>
    static auto withAddress(std::string_view path, Body&& body) {
        sockaddr_un address;
        socklen_t length = fillAddress(path, address);
        return body(reinterpret_cast<const sockaddr*>(&address), length);
    }

    // Bytes read (at most readChunk); an empty string at end of stream (also EIO on a
    // pseudo-terminal master whose terminal side has closed); nothing when no bytes are ready.
    // Throws POSIXError.
    std::optional<std::string> readAvailable();
    // Bytes taken by one write (0 when there is no room now). Throws POSIXError (EPIPE for a
    // peer that has gone, without a signal).
    size_t writeAvailable(std::string_view bytes);

    // The POSIX error for an errno value; a value that is no POSIX error code becomes EIO.
    static POSIXError systemError(int code);

private:
    static socklen_t fillAddress(std::string_view path, sockaddr_un& address);

    int descriptor_;
    // Learned on the first write: pseudo-terminal masters take write(), sockets send().
    signed char isSocket_ = -1;
};

} // namespace tovak
