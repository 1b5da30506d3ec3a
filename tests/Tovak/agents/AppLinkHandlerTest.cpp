// App links against a recording model, with the idle wait on a manual clock.
#include "Tovak/agents/AppLinkHandler.h"
#include "tests/Tovak/support/ManualClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tovak::test {
namespace {

// Drives the link handler against a fake model that answers queries from plain fields and records
// each command as a string in calls. Tests compare calls to see which steps the handler took and
// in what order. Opening a project or folder also turns isBusy on until the test clears it, which
// puts the handler into its wait; moving the manual clock then makes it look again.
struct RecordingTarget final : AppLinkTarget {
    GitState git = GitState::ready;
    bool isBusy = false;
    std::optional<std::string> repository;
    bool snapshot = true;
    std::vector<std::string> roots;
    std::vector<std::string> calls;
    GitState gitState() const override { return git; }
    void setPendingLink(const std::string& url) override { calls.push_back("pending " + url); }
    void bringForward() override { calls.push_back("forward"); }
    bool busy() const override { return isBusy; }
    std::optional<std::string> repositoryPath() const override { return repository; }
    bool hasSnapshot() const override { return snapshot; }
    std::vector<std::string> projectRoots() const override { return roots; }
    void openProject(const std::string& root) override {
        calls.push_back("project " + root);
        isBusy = true;
    }
    void openFolder(const std::string& path) override {
        calls.push_back("folder " + path);
        isBusy = true;
    }
    void openLinkedFile(const std::string& path, std::optional<std::int64_t> line, std::optional<std::int64_t>,
                        bool inEditor) override {
        calls.push_back("file " + path + ":" + std::to_string(line.value_or(0)) + (inEditor ? " editor" : ""));
    }
    void reportFailure(const std::string& title, const std::string& message) override {
        calls.push_back(title + ": " + message);
    }
};

std::string linkTo(const std::string& repo, std::optional<std::string> path, bool editor = false) {
    return *MCPServer::link(repo, path, 7, 2, editor);
}

TEST(AppLinkHandler, OpensTheRepositoryThenTheFile) {
    TestRepo repo, other;
    TempDir outside;
    std::string linked = outside / "linked";
    ASSERT_EQ(::symlink(repo.path().c_str(), linked.c_str()), 0);
    ManualClock clock;
    RecordingTarget target;
    AppLinkHandler handler(clock, target);

    // Current repository reached through a link: the file at once.
    target.repository = repo.path();
    // The link names the symlink while the model reports repo.path(), so comparing the two as
    // plain text would miss that they are one repository.
    handler.openLink(linkTo(linked, "a.txt", true));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"forward", "file a.txt:7 editor"}));

    // A listed project: opened, then the file once it is idle and current.
    target.calls.clear();
    target.roots = {other.path()};
    handler.openLink(linkTo(other.path(), "b.txt"));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"forward", "project " + other.path()}));
    // Two seconds pass with isBusy still on, so the handler has to keep waiting; once idle on the
    // right repository, one 100 ms step is enough.
    clock.advance(std::chrono::milliseconds(2000));
    target.isBusy = false;
    target.repository = other.path();
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(target.calls.back(), "file b.txt:7");

    // Unlisted: opened as a folder; a project that turned out another repository shows nothing.
    target.calls.clear();
    target.roots.clear();
    // repository still names the other repository afterwards, so the wait ends idle but on a
    // mismatch: neither a file call nor a failure follows.
    handler.openLink(linkTo(repo.path(), "c.txt"));
    target.isBusy = false;
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"forward", "folder " + repo.path()}));

    target.calls.clear();
    handler.openLink(linkTo(outside.path(), std::nullopt));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"forward", "打开链接失败: 不是 Git 仓库：" + outside.path()}));

    target.calls.clear();
    // While Git is being checked, the link is handed over as pending without bringing the window
    // forward. The web address after it leaves no entry.
    target.git = AppLinkTarget::GitState::checking;
    handler.openLink(linkTo(repo.path(), std::nullopt));
    handler.openLink("https://example.com");
    EXPECT_EQ(target.calls, (std::vector<std::string>{"pending " + linkTo(repo.path(), std::nullopt)}));
}

TEST(AppLinkHandler, ABusyModelIsWaitedForFifteenSeconds) {
    TestRepo repo;
    ManualClock clock;
    RecordingTarget target;
    target.repository = repo.path();
    target.isBusy = true;
    AppLinkHandler handler(clock, target);
    handler.openLink(linkTo(repo.path(), "a.txt"));
    handler.openLink(linkTo(repo.path(), "b.txt"));
    EXPECT_EQ(handler.waiting(), 2u);
    clock.advance(std::chrono::milliseconds(2000));
    target.isBusy = false;
    clock.advance(std::chrono::milliseconds(100));
    // Each link brings the window forward on arrival, giving the first two entries. After the wait
    // they are served in arrival order, each bringing it forward again before its file.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"forward", "forward", "forward", "file a.txt:7", "forward", "file b.txt:7"}));

    target.calls.clear();
    target.isBusy = true;
    handler.openLink(linkTo(repo.path(), "a.txt"));
    // At 14.9 s calls holds just the entry from arrival; the next 100 ms reaches 15 s, where the
    // link is given up and leaves the queue.
    clock.advance(std::chrono::milliseconds(14900));
    EXPECT_EQ(target.calls.size(), 1u);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(target.calls.back(), "打开链接失败: 项目还在忙，请稍后再打开。");
    EXPECT_EQ(handler.waiting(), 0u);
}

} // namespace
} // namespace tovak::test
