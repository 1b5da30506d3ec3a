/*
 * Answers HTTP requests on the loopback address and builds release JSON to serve there. Each
 * answer takes `status` and `body` as they are when the request head is complete, so a test can
 * change them between requests. The sockets work through signals, so the thread's event loop must
 * run for an answer to go out.
 */
#include "tests/Tovak/support/LoopbackFeed.h"

#include <QTcpSocket>

#include <memory>

namespace tovak::test {

FeedServer::FeedServer() {
    // Port 0 lets the system pick a free port, which url() then reads back, so servers running
    // side by side do not collide.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // A head may arrive in several pieces; the shared buffer collects them across
            // readyRead signals, one buffer for each connection.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                head->append(socket->readAll());
                if (!head->contains("\r\n\r\n")) return;
                requests.push_back(head->toStdString());
                QByteArray reason = status == 200 ? "OK" : "Forbidden";
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" + QByteArray::fromStdString(body));
                // Closes only after the pending bytes are written; the disconnected signal then
                // frees the socket.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

std::string FeedServer::url() const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/repos/vemok/Tovak/releases?per_page=10";
}

// The arguments go into the JSON unescaped, and `extra` follows the assets array directly, so it
// must start with a comma, as in ,"draft":true.
std::string feedRelease(const std::string& tag, const std::string& archive, bool checksum, const std::string& extra) {
    std::string assets = "{\"name\":\"" + archive + "\",\"browser_download_url\":\"https://example.com/" + archive + "\"}";
    if (checksum) {
        assets += ",{\"name\":\"" + archive + ".sha256\",\"browser_download_url\":\"https://example.com/" + archive + ".sha256\"}";
    }
    return "{\"tag_name\":\"" + tag + "\",\"html_url\":\"https://example.com/r/" + tag + "\",\"assets\":[" + assets + "]" +
           extra + "}";
}

} // namespace tovak::test
