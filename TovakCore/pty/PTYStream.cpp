/*
 * Performs the system calls behind a terminal stream: descriptor setup, peer identity, socket
 * addresses, and single reads and writes. Failed calls leave as POSIXError built by systemError,
 * except in the peer queries, which answer "unknown" or false. A read or write that would block or
 * was interrupted is an ordinary result, so the caller simply tries again later. The constructor
 * only stores the descriptor; configure is a separate step, and without it the reads and writes
 * here may block.
 */
#include "TovakCore/pty/PTYStream.h"

#include "TovakCore/pty/PTYProcess.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string.h>

namespace tovak {

POSIXError::POSIXError(int code) : LocalizedError(systemErrorText(code)), code_(code) {}

PTYStream::~PTYStream() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

POSIXError PTYStream::systemError(int code) {
    // glibc names every errno it knows; anything else is no POSIX code.
    if (code <= 0 || ::strerrorname_np(code) == nullptr) return POSIXError(EIO);
    return POSIXError(code);
}

void PTYStream::configure(int descriptor, bool socket) {
    if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) throw systemError(errno);
    if (::fcntl(descriptor, F_SETFL, O_NONBLOCK) != 0) throw systemError(errno);
    if (socket) {
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0) throw systemError(errno);
    }
}

namespace {
std::optional<ucred> peerCredentials(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    // The kernel writes back how much it filled in; a different length would mean the fields
    // cannot be relied on.
    if (length != sizeof credentials) return std::nullopt;
    return credentials;
}
} // namespace

bool PTYStream::isSameUser(int descriptor) {
    std::optional<ucred> credentials = peerCredentials(descriptor);
    // An unconnected socket reports the overflow user, never a real one.
    return credentials && credentials->pid > 0 && credentials->uid == ::geteuid();
}

std::optional<pid_t> PTYStream::peerPID() const {
    std::optional<ucred> credentials = peerCredentials(descriptor_);
    if (!credentials || credentials->pid <= 0) return std::nullopt;
    return credentials->pid;
}

bool PTYStream::peerSharesResourceCoalition() const {
    std::optional<pid_t> peer = peerPID();
    if (!peer) return false;
    // An unknown group on either side answers false, so two unknowns never count as equal.
    std::optional<std::uint64_t> mine = PTYProcess::resourceCoalition(::getpid());
    if (!mine) return false;
    std::optional<std::uint64_t> theirs = PTYProcess::resourceCoalition(*peer);
    if (!theirs) return false;
    return *mine == *theirs;
}

socklen_t PTYStream::fillAddress(std::string_view path, sockaddr_un& address) {
    size_t n = path.size() + 1; // with the terminating NUL
    // `n` includes the NUL: a 103-byte path gives 104 and passes, a 104-byte path gives 105 and
    // throws.
    if (n > maxSocketPathBytes + 1) throw systemError(ENAMETOOLONG);
    if (path.empty() || path.find('\0') != std::string_view::npos) throw systemError(EINVAL);
    // The zeroing also supplies the NUL that `n` counts, since the copy below takes only the
    // path's own bytes.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
}

std::optional<std::string> PTYStream::readAvailable() {
    // One buffer per thread: a read copies out only what arrived.
    thread_local char buffer[readChunk];
    ssize_t n = ::read(descriptor_, buffer, sizeof buffer);
    if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    if (n == 0) return std::string();
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return std::nullopt;
    // A pseudo-terminal master whose terminal side has closed reports EIO: that is its end.
    if (e == EIO) return std::string();
    throw systemError(e);
}

size_t PTYStream::writeAvailable(std::string_view bytes) {
    ssize_t n;
    // Starts at -1 (unknown), so the first write tries send(). ENOTSOCK means nothing was sent, so
    // the same bytes go through write() and later calls go straight there; any other outcome, an
    // error included, settles on send().
    if (isSocket_ != 0) {
        n = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            isSocket_ = 0;
            n = ::write(descriptor_, bytes.data(), bytes.size());
        } else {
            isSocket_ = 1;
        }
    } else {
        n = ::write(descriptor_, bytes.data(), bytes.size());
    }
    if (n >= 0) return static_cast<size_t>(n);
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return 0;
    throw systemError(e);
}

} // namespace tovak
