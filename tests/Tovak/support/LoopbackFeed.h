#pragma once
// A release feed served on loopback for the updater's tests: a tiny HTTP server that answers
// every request with the status and body set and keeps the request heads it received, and the
// JSON of one release as the code host lists it.
#include <QTcpServer>

#include <string>
#include <vector>

namespace tovak::test {

class FeedServer {
public:
    FeedServer();
    // The feed's address on this server.
    std::string url() const;

    int status = 200;
    std::string body = "[]";
    std::vector<std::string> requests;

private:
    QTcpServer server_;
};

// One release of the feed: its tag, page, the archive asset and (unless left out) its checksum.
std::string feedRelease(const std::string& tag, const std::string& archive = "Tovak-linux-x86_64.tar.gz",
                        bool checksum = true, const std::string& extra = "");

} // namespace tovak::test
