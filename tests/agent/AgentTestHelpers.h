#pragma once
// Shared by the agent tests: a scripted fake agent, a recorder of what a connection delivers,
// and polling with generous deadlines.
#include "TovakCore/agent/ACPConnection.h"
#include "TovakCore/base/Json.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovak {
// Readable failure messages for JSON values.
inline void PrintTo(const Json& value, std::ostream* out) { *out << value.data(); }
} // namespace tovak

namespace tovak::test {

inline constexpr auto generousDeadline = std::chrono::seconds(20);

// Polls `done` until it holds or the deadline passes; returns its last answer.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds deadline = generousDeadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Notifications (and closes) a connection delivered, in order.
class Recorder {
public:
    void add(std::string method, Json params) {
        std::lock_guard lock(mutex_);
        items_.emplace_back(std::move(method), std::move(params));
        changed_.notify_all();
    }
    std::vector<std::pair<std::string, Json>> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, generousDeadline, [&] { return items_.size() >= count; });
    }
    ACPConnection::NotificationHandler handler() {
        return [this](const std::string& method, const Json& params) { add(method, params); };
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Json>> items_;
};

// The fake agent: runs the script given, one command per line (see AgentTestTool.cpp).
class FakeAgent {
public:
    explicit FakeAgent(const std::string& script) : script_(dir_ / "script"), log_(dir_ / "log") {
        writeFile(script_, script);
    }
    const std::string& folder() const { return dir_.path(); }
    std::string path(std::string_view name) const { return dir_ / name; }

    std::shared_ptr<ACPConnection> launch(ACPConnection::RequestHandler requests, ACPConnection::NotificationHandler notifications,
                                          std::map<std::string, std::string> environment = {{"PATH", "/usr/bin:/bin"}},
                                          std::string directory = {}) {
        return ACPConnection::launch(AGENT_TEST_TOOL, {"fake-agent", script_, log_}, directory.empty() ? folder() : directory,
                                     environment, std::move(requests), std::move(notifications));
    }

    // The lines the agent read from us, once there are at least `count`.
    std::vector<std::string> waitForLog(size_t count) const {
        eventually([&] { return fileLines(log_).size() >= count; });
        return fileLines(log_);
    }

private:
    TempDir dir_{"agent-"};
    std::string script_;
    std::string log_;
};

inline ACPConnection::RequestHandler nullRequests() {
    return [](const std::string&, const Json&) -> ACPConnection::Reply { return Json(); };
}

inline ACPConnection::NotificationHandler ignoreNotifications() {
    return [](const std::string&, const Json&) {};
}

// Whether a process is gone: no such process, or only its zombie left for its new parent.
inline bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

} // namespace tovak::test
