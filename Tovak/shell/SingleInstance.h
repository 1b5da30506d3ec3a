#pragma once
// One app per user and settings folder. The first launch listens on a local socket in the
// settings folder's run/ (a private folder, the socket owner-only, and every peer's uid checked
// with SO_PEERCRED, so another user can neither reach nor impersonate it); a later launch, the
// terminal command and the desktop's links connect, hand over their arguments and working
// folder, and exit. A stale socket left by a crashed instance is replaced under a lock, so two
// launches at once still end with one listener.
//
// Frames: the client sends one compact JSON object and a line feed ({"arguments": [...],
// "workingDirectory": "..."}, at most 1 MiB); the server answers "ok" and a line feed once the
// request was taken, or closes the connection without a word when it refuses the peer.
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tovak {

struct InstanceRequest {
    std::vector<std::string> arguments; // without the program path
    std::string workingDirectory;
    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;

    std::string encode() const;
    static std::optional<InstanceRequest> decode(std::string_view line);
};

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const InstanceRequest&)>;

    // The socket of a settings folder: run/app.sock, or a digest-named socket in the user's
    // private temporary folder when that path is too long for a socket address.
    static std::string socketPath(const std::string& settingsDirectory);

    enum class Outcome { forwarded, nobodyListening };
    // Hands `request` to the running instance and waits for its answer. Blocking; for a process
    // that is about to exit (a second launch, the terminal command). Throws ShellError when an
    // instance is there but refuses or does not answer within `timeoutMs`.
    static Outcome forward(const std::string& settingsDirectory, const InstanceRequest& request,
                           int timeoutMs = 5000);

    explicit SingleInstance(std::string settingsDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the listening instance unless one already runs, in which case `request` is
    // forwarded to it. Throws ShellError (run folder unusable, socket not listenable, a running
    // instance that does not answer).
    enum class Role { primary, secondary };
    Role start(const InstanceRequest& request);

    // Called on the main thread for each request a peer of this user hands over.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Listens on an explicit path (no lock, no forwarding); for tests of the peer check.
    void listenAt(const std::string& path);
    const std::string& listeningPath() const { return listeningPath_; }

signals:
    void requestHandled();
    void peerRefused();

private:
    void accept();
    void serve(QLocalSocket* socket);

    std::string settingsDirectory_;
    std::string listeningPath_;
    QLocalServer* server_ = nullptr;
    Handler handler_;
};

} // namespace tovak
