#pragma once
// Turns a "tovak://open" link (from the MCP tool show_in_tovak, a terminal path or the file
// manager) into visible state: the window comes forward, the link's repository becomes current
// (opened as a project first when needed) and, once it is loaded, the file is shown. A busy
// model is waited for by polling on the app's clock, for a bounded time. The model side is
// behind AppLinkTarget.
#include "Tovak/model/Clock.h"
#include "TovakCore/mcp/MCPServer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

class AppLinkTarget {
public:
    enum class GitState { unchecked, checking, ready, unusable };
    virtual ~AppLinkTarget() = default;
    virtual GitState gitState() const = 0;
    virtual void setPendingLink(const std::string& url) = 0;
    virtual void bringForward() = 0;
    virtual bool busy() const = 0;
    virtual std::optional<std::string> repositoryPath() const = 0;
    virtual bool hasSnapshot() const = 0;
    virtual std::vector<std::string> projectRoots() const = 0;
    virtual void openProject(const std::string& rootPath) = 0;
    // As the open-folder command does; refusals are reported by the model itself.
    virtual void openFolder(const std::string& path) = 0;
    virtual void openLinkedFile(const std::string& path, std::optional<std::int64_t> line, std::optional<std::int64_t> column,
                                bool inEditor) = 0;
    // errorMessage, the activity entry and the performance-log line.
    virtual void reportFailure(const std::string& title, const std::string& message) = 0;
};

class AppLinkHandler {
public:
    static constexpr Clock::Duration pollInterval{100};
    static constexpr int maxPolls = 150;

    AppLinkHandler(Clock& clock, AppLinkTarget& target) : clock_(clock), target_(target) {}

    void openLink(const std::string& url);
    void openLinkedFileIfCurrent(const std::string& repositoryKey, const MCPServer::Link& link);
    // The symlink-resolved path that identifies a link's repository.
    static std::string repositoryKey(const std::string& path);

    size_t waiting() const;

private:
    void whenIdle(std::function<void()> action);
    void poll(size_t slot, int polls);

    Clock& clock_;
    AppLinkTarget& target_;
    struct Wait {
        std::function<void()> action;
        ScheduledCall call;
    };
    std::vector<std::unique_ptr<Wait>> waits_;
};

} // namespace tovak
