/*
 * Lets one process per settings folder act as the running app and hands later launches over to it.
 * start takes a file lock, tries forward as a client, and takes over the socket through listenAt
 * if nobody answers there. A request is one line of JSON; the line "ok" confirms it, and a
 * connection closed without that counts as a refusal. Both ends compare the peer's user id with
 * their own before they use any data.
 */
#include "Tovak/shell/SingleInstance.h"

#include "Tovak/shell/ShellError.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Sha256.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tovak {

namespace {

// How much a connection may pile up without a newline before serve drops it: 1 << 20 is 1,048,576
// bytes.
constexpr size_t maxFrame = size_t(1) << 20;
// The longest socket path the design allows (the platform's address field less its terminator).
constexpr size_t maxSocketPath = 103;

// Closes the descriptor on every way out of a scope, thrown errors included. Copying is off
// because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Asks the kernel who holds the other end. An empty result compares unequal to any user id, so a
// failed query ends in a refusal on both sides.
std::optional<uid_t> peerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

std::string runDirectory(const std::string& settingsDirectory) { return joinPath(settingsDirectory, "run"); }

} // namespace

// The receiver cuts at the first newline, so the encoded text must not contain a raw one.
std::string InstanceRequest::encode() const {
    Json::Array words;
    for (const auto& word : arguments) words.emplace_back(word);
    return Json::object({{"arguments", Json(std::move(words))}, {"workingDirectory", workingDirectory}}).data();
}

// All or nothing: a single argument that is not a string rejects the request, while an empty
// argument list is valid.
std::optional<InstanceRequest> InstanceRequest::decode(std::string_view line) {
    auto json = Json::parse(line);
    if (!json || !json->isObject()) return std::nullopt;
    auto folder = json->stringAt("workingDirectory");
    const Json* words = json->find("arguments");
    if (!folder || !words || !words->arrayPtr()) return std::nullopt;
    InstanceRequest request;
    request.workingDirectory = *folder;
    for (const Json& word : *words->arrayPtr()) {
        auto text = word.string();
        if (!text) return std::nullopt;
        request.arguments.push_back(*text);
    }
    return request;
}

// Launches find each other because they derive the same name from the same text. "/run/app.sock"
// adds 13 characters, so a settings path of 90 gives 103 and still fits; from 91 on, 6 digest
// bytes become 12 hex digits in a short name elsewhere.
std::string SingleInstance::socketPath(const std::string& settingsDirectory) {
    std::string primary = joinPath(runDirectory(settingsDirectory), "app.sock");
    if (primary.size() <= maxSocketPath) return primary;
    Sha256::Digest digest = Sha256::digest(settingsDirectory);
    std::string name = "tovak-app-" + hexEncode(digest.data(), 6) + ".sock";
    return joinPath(userRuntimeDirectory(), name);
}

SingleInstance::Outcome SingleInstance::forward(const std::string& settingsDirectory, const InstanceRequest& request,
                                                int timeoutMs) {
    std::string path = socketPath(settingsDirectory);
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) throw ShellError("无法连接正在运行的 Tovak：" + systemErrorText(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return Outcome::nobodyListening;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // No socket file, or a file with no listener behind it: the caller may take over. Other
        // errors throw, since an instance could still be there.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) return Outcome::nobodyListening;
        throw ShellError("无法连接正在运行的 Tovak：" + systemErrorText(errno));
    }
    // The folder is private, but a socket answered by someone else must not get our arguments.
    if (peerUid(fd.get()) != ::geteuid()) throw ShellError("正在运行的 Tovak 属于另一个用户，没有转交。");
    std::string frame = request.encode() + "\n";
    // send may take just part of the frame. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of a SIGPIPE, which by default ends the process.
    for (size_t sent = 0; sent < frame.size();) {
        ssize_t n = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ShellError("无法把请求交给正在运行的 Tovak：" + systemErrorText(errno));
        sent += static_cast<size_t>(n);
    }
    // One deadline covers the whole answer, so a peer that sends byte by byte cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string answer;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw ShellError("正在运行的 Tovak 没有响应。");
        pollfd waiting{fd.get(), POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[64];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
        // The expected answer has 3 bytes; more than 16 without a newline cannot become it.
        if (answer.find('\n') != std::string::npos || answer.size() > 16) break;
    }
    if (answer != "ok\n") throw ShellError("正在运行的 Tovak 拒绝了这个请求。");
    return Outcome::forwarded;
}

SingleInstance::SingleInstance(std::string settingsDirectory, QObject* parent)
    : QObject(parent), settingsDirectory_(std::move(settingsDirectory)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::start(const InstanceRequest& request) {
    std::string run = runDirectory(settingsDirectory_);
    try {
        ensurePrivateDirectory(run);
    } catch (const std::exception& error) {
        throw ShellError(std::string("无法准备 Tovak 的运行目录：") + error.what());
    }
    // Held while deciding, so two launches at once cannot both take over a stale socket.
    Descriptor lock(::open(joinPath(run, "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) {
        throw ShellError("无法锁定 Tovak 的运行目录：" + systemErrorText(errno));
    }
    // Still under the lock. If forward throws, start ends without touching the socket; listenAt,
    // which removes the socket file, is reached when nobody was listening.
    if (forward(settingsDirectory_, request) == Outcome::forwarded) return Role::secondary;
    listenAt(socketPath(settingsDirectory_));
    return Role::primary;
}

void SingleInstance::listenAt(const std::string& path) {
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QString name = QString::fromStdString(path);
    QLocalServer::removeServer(name); // a stale socket of an instance that is gone
    if (!server_->listen(name)) {
        throw ShellError("无法监听 Tovak 的实例套接字：" + server_->errorString().toStdString());
    }
    listeningPath_ = path;
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
}

void SingleInstance::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto uid = peerUid(static_cast<int>(socket->socketDescriptor()));
    if (uid != ::geteuid()) {
        logMessage(LogLevel::error, "refused an instance request from uid " +
                                        (uid ? std::to_string(*uid) : std::string("unknown")));
        socket->abort();
        socket->deleteLater();
        emit peerRefused();
        return;
    }
    // One readyRead may bring just part of the line, so the bytes gather here; the lambda's copy
    // of the pointer keeps the buffer alive between calls.
    auto buffer = std::make_shared<std::string>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        QByteArray bytes = socket->readAll();
        buffer->append(bytes.constData(), static_cast<size_t>(bytes.size()));
        size_t end = buffer->find('\n');
        if (end == std::string::npos) {
            if (buffer->size() > maxFrame) socket->abort();
            return;
        }
        auto request = InstanceRequest::decode(std::string_view(*buffer).substr(0, end));
        if (!request) {
            socket->abort();
            return;
        }
        // Answered before handler_ runs, so the sender's timeout does not have to cover the
        // handler's work: "ok" means the request was understood, not carried out.
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        if (handler_) handler_(*request);
        emit requestHandled();
    });
}

} // namespace tovak
